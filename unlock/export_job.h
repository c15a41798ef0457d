#pragma once
// Writes a container's files into the export folder; run by the unlock dialog, the tests and
// `rux extract`.

#include "rux/job_ui.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rux {

struct ExportRequest {
    std::string container_path;
    std::vector<std::string> file_names; // as stored
    std::vector<std::int32_t> file_sizes;
    std::string export_folder; // the export folder box's text, as it stands
};

enum class ExportOutcome {
    done,     // "Export done.": the caller remembers the export folder
    canceled, // the folder was not created or not chosen
    invalid,  // the container ends inside its header
    aborted,  // the user stopped at a corruption question
    failed,   // a file or folder could not be made, written or read
};

struct ExportResult {
    ExportOutcome outcome = ExportOutcome::failed;
    // Files that were refused, kept or not completed: the command line exits 2 when any.
    int files_not_written = 0;
};

ExportResult run_export_job(const ExportRequest& request, JobUi& ui);

} // namespace rux

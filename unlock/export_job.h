#pragma once
// Writes a container's files into the export folder; run by the unlock dialog, the tests and
// `rux extract`.
//
// Untrusted input: a stored name becomes a path only after is_safe_stored_name accepted it, so
// nothing is ever written outside the export folder. Files are created exclusively, never
// through a link, with owner-only permissions (0600): they are plain copies of what the
// container hid. A file that cannot be completed is removed again, except when the user stops
// at a corruption question: then the part written so far stays, as it was asked for.

#include "rux/job_ui.h"
#include "rux/readers.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rux {

// The contents are copied in pieces of at most this many bytes; memory stays within one.
inline constexpr std::size_t export_chunk_size = 100000;

struct ExportRequest {
    std::string container_path;
    ContainerListing listing;  // the names and sizes as stored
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

// The message the job shows when the export folder is empty or not a full path.
inline constexpr const char* choose_export_folder_text =
    "Choose a folder to export into: the export folder must be a full path.";

ExportResult run_export_job(const ExportRequest& request, JobUi& ui);

} // namespace rux

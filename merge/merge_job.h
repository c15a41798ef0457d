#pragma once
// Writes a container from the merge queue; run by the merge dialog, the tests and `rux merge`.

#include "rux/job_ui.h"
#include "rux/queue_entry.h"

#include <string>
#include <string_view>

namespace rux {

struct MergeRequest {
    std::string name;     // UTF-8, already validated
    std::string password; // UTF-8, already validated
    bool hide_name = false;
    bool hide_count = false;
    bool hide_names = false;
    bool hide_sizes = false;
    std::string target_path; // as typed
    Queue entries;           // in the order of adding
    // Yes to "exists; overwrite?" given beforehand (rux merge --overwrite); false: ask.
    bool assume_overwrite = false;
};

enum class MergeOutcome {
    success,      // container written; the dialog closes
    stopped,      // refused or failed; the dialog stays open
    close_dialog, // nothing written; the dialog closes (target listed, nothing to merge)
};

MergeOutcome run_merge_job(const MergeRequest& request, JobUi& ui);

// A queue entry's text as the listing takes it: its folder without a trailing "/" ("" for
// the root) and the name pattern after it.
struct SplitEntry {
    std::string folder;
    std::string pattern;
};
SplitEntry split_entry(std::string_view text);

// The temporary file's name for a counter: "t_" + the target's file name + the counter, in
// the target's folder.
std::string temporary_path(std::string_view target_path, unsigned counter);

} // namespace rux

#pragma once
// What `rux merge` and `rux add` share: the entries named on the command line as the merge
// queue holds them, the answer to the merge job's question about a refused admin file, and
// the warnings of a merge that stored the container.

#include "command_line.h"
#include "merge_job.h"
#include "rux/queue_entry.h"
#include "terminal.h"

#include <optional>
#include <string>

namespace rux::cli {

/// Absolute and lexically tidied; links and ".." against the disk are left alone.
std::string absolute_path(const std::string& path);

/// The entry as the queue holds it (a folder stands for every file in it), or the reason a
/// file or folder named is not there to be merged. A pattern's folder must exist; the pattern
/// itself may match nothing, as a folder may be empty. A hidden file named is refused unless
/// hidden files are merged (--hidden).
std::optional<QueueEntry> queue_entry(const std::string& text, bool recursive, bool hidden,
                                      std::string& problem);

/// The entries named after the command's first operand (OUTPUT, or the container), in the
/// order given, operands and -r alike; false when one is not there to be merged, told.
bool entries_after_first_operand(const ParsedCommand& command, Queue& entries);

/// rux answers the merge's question about a refused admin file itself: the container is
/// sealed without the slot, and that is said (exit status 4).
class MergeUi final : public TerminalUi {
protected:
    bool answer(const Question& question) override;
};

/// Warns of what the stored container holds otherwise than asked: names stored twice, hidden
/// files left behind, no admin slot. True when any of these counts as left out (exit status
/// 4). A rewritten container's words say what changed from the old one.
bool report_merge_warnings(const MergeOutcome& outcome, const std::string& container,
                           bool rewritten);

} // namespace rux::cli

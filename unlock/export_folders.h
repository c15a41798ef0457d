#pragma once
// The folders the export writes into: the export folder, opened once by its path and held,
// and below it the folder of each file, reached from it one real folder at a time and held
// while its files are made. A folder swapped for a link while the job runs changes nothing,
// since no path is opened again, and a link on the way is never followed: it could lead
// anywhere.
//
// Folders made for a file read ahead of its turn are noted, so that they can be removed again
// (when still empty) if the run ends before that turn, as the job on one thread would not
// have made them.

#include "rux/failure.h"
#include "rux/unique_fd.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace rux {

/// A folder the job holds open; shared, since a writer may still create in it after the job's
/// thread has moved on to the next folder.
using HeldFolder = std::shared_ptr<const UniqueFd>;

/// The folder name in parent_fd opened as itself: a link in its place is never followed. -1
/// with errno, ELOOP for a link.
int open_folder_as_itself(int parent_fd, const char* name);

/// Whether name in folder_fd is a folder itself (not a link to one).
bool is_folder_itself(int folder_fd, const std::string& name);

/// Paths (below the export folder) of the files reached ahead of their turn.
using PathsAhead = std::unordered_multiset<std::string_view>;

/// The folder of a file: held, refused (a link on the way), not to be reached yet, or failed.
struct FolderOutcome {
    enum class Kind { held, link, wait, failed } kind = Kind::held;
    Failure failure;
};

class ExportFolders {
public:
    /// The export folder as shown in messages, with its trailing "/".
    explicit ExportFolders(std::string shown_export_folder)
        : shown_(std::move(shown_export_folder)) {}

    void hold_export_folder(UniqueFd folder);

    /// Holds the folder of the file at relative (below the export folder, "/" between
    /// folders), making what is missing outermost first. For a file whose turn has not come
    /// (ahead_of_turn names it) what is made is noted, and a folder is not reached where a
    /// file in ahead, reached earlier, is still to go: wait.
    FolderOutcome hold_folder_of(const std::string& relative,
                                 std::optional<std::size_t> ahead_of_turn, const PathsAhead& ahead);
    /// The folder held last.
    const HeldFolder& current() const { return current_; }
    /// Counts the folders held in turn: files of one folder share a writer's lane.
    std::size_t serial() const { return serial_; }

    /// File k's turn came: the folders made ahead for it and for earlier files are theirs now,
    /// as if made at their turns.
    void turn_came(std::size_t k);
    /// The run ends: folders made for files whose turn did not come go again, innermost first
    /// (when still empty).
    void remove_made_ahead();

private:
    struct MadeAhead {
        HeldFolder parent;
        std::string name;
        std::size_t for_file;
    };
    void hold(HeldFolder folder, std::string relative);

    std::string shown_;
    HeldFolder root_;
    HeldFolder current_;
    std::string current_path_; // relative path of current_
    std::size_t serial_ = 0;
    std::deque<MadeAhead> made_ahead_;
    std::optional<std::size_t> turn_; // the file whose turn came last
};

} // namespace rux

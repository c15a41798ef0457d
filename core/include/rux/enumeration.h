#pragma once
// Turns a folder and a name pattern into the files they cover.

#include "rux/unique_fd.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rux {

/// Something the listing met but could not examine: a folder that exists but cannot be
/// opened or read, or an entry whose kind and size cannot be had.
struct UnreadablePath {
    std::string path;
    int error_number = 0;
    bool operator==(const UnreadablePath&) const = default;
};

/// Hidden entries (a leading ".") a listing passed over: counted, the first few named, so
/// that nothing is left behind without a word.
struct HiddenEntries {
    static constexpr std::size_t named = 5;
    std::size_t files = 0;          ///< files the pattern matched
    std::size_t folders = 0;        ///< folders a recursive walk did not enter
    std::vector<std::string> first; ///< up to named paths, a folder's with a trailing "/"
    void add(std::string path, bool folder);
    void add(const HiddenEntries& more);
    bool empty() const { return files == 0 && folders == 0; }
};

/// found_files as the merge job reads it: paths from index 1, with each file's length when it
/// was listed beside it (index 0 of both is a placeholder), and what could not be read.
struct FoundFiles {
    std::vector<std::string> paths{std::string()};
    std::vector<std::int64_t> sizes{0};
    std::vector<UnreadablePath> unreadable;
    HiddenEntries hidden;
    void reset();
    std::size_t count() const { return paths.size() - 1; }
};

/// "*" any run of characters, "?" exactly one; case-sensitive.
bool wildcard_match(std::string_view pattern, std::string_view name);

/// Files only: regular files and links to them, sorted by name in byte order; hidden ones (a
/// leading ".") only with include_hidden, else they go to found_files.hidden. A folder that
/// does not exist adds nothing; one that exists but cannot be read, and a matching entry that
/// cannot be examined, go to found_files.unreadable. folder has no trailing "/"; the root is
/// the empty text. Paths may pass PATH_MAX: every folder is opened from its parent's
/// descriptor.
void list_files(FoundFiles& found_files, std::string folder, std::string pattern,
                bool include_hidden = false);
/// Depth-first, pre-order; on_file_found runs once per file found, before it is appended, and
/// the walk ends early when it gives false. Links to folders are not entered, nor is a folder
/// reached twice, nor a hidden one without include_hidden; there is no limit on the number of
/// sub-folders.
void list_files_recursive(FoundFiles& found_files, std::string folder, std::string pattern,
                          const std::function<bool()>& on_file_found = {},
                          bool include_hidden = false);

/// Opens a path the listing gave, however long: beyond PATH_MAX it is reached in steps from
/// each step's folder. O_CLOEXEC is added to flags; errno tells why when it is not open.
UniqueFd open_listed_path(const std::string& path, int flags);

} // namespace rux

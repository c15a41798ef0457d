#pragma once
// Turns a folder and a name pattern into the files they cover.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rux {

// found_files as the merge job reads it: paths from index 1, with each file's length when it
// was listed beside it (index 0 of both is a placeholder).
struct FoundFiles {
    std::vector<std::string> paths{std::string()};
    std::vector<std::int64_t> sizes{0};
    void reset();
    std::size_t count() const { return paths.size() - 1; }
};

// "*" any run of characters, "?" exactly one; case-sensitive.
bool wildcard_match(std::string_view pattern, std::string_view name);

// Files only: regular files and links to them, never hidden ones (a leading "."), sorted by
// name in byte order. A folder that cannot be listed adds nothing.
// folder has no trailing "/"; the root is the empty text.
void list_files(FoundFiles& found_files, std::string folder, std::string pattern);
// Depth-first, pre-order; on_file_found runs once per file found, before it is appended, and
// the walk ends early when it gives false. Hidden folders and links to folders are not
// entered, nor is a folder reached twice; there is no limit on the number of sub-folders.
void list_files_recursive(FoundFiles& found_files, std::string folder, std::string pattern,
                          const std::function<bool()>& on_file_found = {});

} // namespace rux

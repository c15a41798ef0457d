#include "rux/enumeration.h"

#include "rux/utf8.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace rux {

namespace {

struct ListedFile {
    std::string name;
    std::int64_t size = 0;
    bool operator<(const ListedFile& other) const { return name < other.name; }
};

// What one folder holds, each part sorted by name in byte order.
struct FolderContents {
    std::vector<ListedFile> files;
    std::vector<std::string> folders;
};

enum class EntryKind { other, file, folder };

struct Entry {
    EntryKind kind = EntryKind::other;
    std::int64_t size = 0;
};

bool is_hidden(const char* name) {
    return name[0] == '.';
}

// A link counts as what it points to when that is a regular file; a link to a folder is not
// a folder here, so a walk never leaves its tree nor loops.
Entry classify(int folder_fd, const dirent& entry, bool wants_file) {
    struct stat info {};
    if (entry.d_type == DT_DIR)
        return {EntryKind::folder, 0};
    if (entry.d_type == DT_UNKNOWN) {
        if (::fstatat(folder_fd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return {};
        if (S_ISDIR(info.st_mode))
            return {EntryKind::folder, 0};
        if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
            return {};
    } else if (entry.d_type != DT_REG && entry.d_type != DT_LNK) {
        return {};
    }
    if (!wants_file || ::fstatat(folder_fd, entry.d_name, &info, 0) != 0 || !S_ISREG(info.st_mode))
        return {};
    return {EntryKind::file, static_cast<std::int64_t>(info.st_size)};
}

// A folder that cannot be opened holds nothing.
FolderContents read_folder(const std::string& folder, std::string_view pattern, bool with_folders) {
    FolderContents contents;
    DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
    if (!dir)
        return contents;
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (is_hidden(entry->d_name))
            continue;
        const bool matches = wildcard_match(pattern, entry->d_name);
        if (!matches && !with_folders)
            continue;
        const Entry what = classify(fd, *entry, matches);
        if (what.kind == EntryKind::file)
            contents.files.push_back({entry->d_name, what.size});
        else if (what.kind == EntryKind::folder && with_folders)
            contents.folders.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(contents.files.begin(), contents.files.end());
    std::sort(contents.folders.begin(), contents.folders.end());
    return contents;
}

void append_files(FoundFiles& found_files, const std::string& folder,
                  const std::vector<ListedFile>& files,
                  const std::function<void()>& on_file_found) {
    for (const ListedFile& file : files) {
        if (on_file_found)
            on_file_found();
        found_files.paths.push_back(folder + "/" + file.name);
        found_files.sizes.push_back(file.size);
    }
}

// The identity of a folder, so that one reached twice (through a bind mount) is walked once.
// Nothing when the folder cannot be examined, and so cannot be listed either.
std::optional<std::pair<dev_t, ino_t>> identity_of(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.empty() ? "/" : folder.c_str(), &info) != 0)
        return std::nullopt;
    return std::pair(info.st_dev, info.st_ino);
}

} // namespace

void FoundFiles::reset() {
    paths.resize(1);
    paths[0].clear();
    sizes.assign(1, 0);
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_name = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = ++p;
            star_name = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n += detail::character_length(name.substr(n));
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            // Let the last star take one more character and try again from just after it.
            p = star;
            star_name += detail::character_length(name.substr(star_name));
            n = star_name;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

void list_files(FoundFiles& found_files, std::string folder, std::string pattern) {
    const FolderContents contents = read_folder(folder, pattern, false);
    append_files(found_files, folder, contents.files, {});
}

void list_files_recursive(FoundFiles& found_files, std::string folder, std::string pattern,
                          const std::function<void()>& on_file_found) {
    // An explicit stack instead of recursion: a deep tree cannot exhaust the call stack.
    // Sub-folders go on in reverse so that they come off in name order (pre-order walk).
    std::vector<std::string> pending{std::move(folder)};
    std::set<std::pair<dev_t, ino_t>> walked;
    while (!pending.empty()) {
        const std::string current = std::move(pending.back());
        pending.pop_back();
        const auto identity = identity_of(current);
        if (!identity || !walked.insert(*identity).second)
            continue;
        FolderContents contents = read_folder(current, pattern, true);
        append_files(found_files, current, contents.files, on_file_found);
        for (auto it = contents.folders.rbegin(); it != contents.folders.rend(); ++it)
            pending.push_back(current + "/" + *it);
    }
}

} // namespace rux

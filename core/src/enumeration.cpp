#include "rux/enumeration.h"

#include "rux/utf8.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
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

enum class EntryKind { other, file, folder, unreadable };

struct Entry {
    EntryKind kind = EntryKind::other;
    std::int64_t size = 0;
    int error_number = 0;
};

bool is_hidden(const char* name) {
    return name[0] == '.';
}

// Gone since it was listed, or a link that leads nowhere: nothing to report.
bool is_missing(int error_number) {
    return error_number == ENOENT || error_number == ENOTDIR || error_number == ELOOP;
}

Entry unreadable_or_nothing(int error_number) {
    if (is_missing(error_number))
        return {};
    return {EntryKind::unreadable, 0, error_number};
}

// A link counts as what it points to when that is a regular file; a link to a folder is not
// a folder here, so a walk never leaves its tree nor loops.
Entry classify(int folder_fd, const dirent& entry, bool wants_file) {
    struct stat info {};
    if (entry.d_type == DT_DIR)
        return {EntryKind::folder};
    if (entry.d_type == DT_UNKNOWN) {
        if (::fstatat(folder_fd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return wants_file ? unreadable_or_nothing(errno) : Entry{};
        if (S_ISDIR(info.st_mode))
            return {EntryKind::folder};
        if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
            return {};
    } else if (entry.d_type != DT_REG && entry.d_type != DT_LNK) {
        return {};
    }
    if (!wants_file)
        return {};
    if (::fstatat(folder_fd, entry.d_name, &info, 0) != 0)
        return unreadable_or_nothing(errno);
    if (!S_ISREG(info.st_mode))
        return {};
    return {EntryKind::file, static_cast<std::int64_t>(info.st_size)};
}

std::string path_in(const std::string& folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path += folder;
    path += '/';
    path += name;
    return path;
}

// What a folder's reading gathers beside its contents.
struct Passed {
    std::vector<UnreadablePath>& unreadable;
    HiddenEntries& hidden;
    bool include_hidden;
};

// Reads the open folder at path; what cannot be read goes to unreadable, hidden entries that
// would have been taken to hidden (unless they are included).
FolderContents read_folder(int folder_fd, const std::string& path, std::string_view pattern,
                           bool with_folders, Passed passed) {
    std::vector<UnreadablePath>& unreadable = passed.unreadable;
    FolderContents contents;
    // The listing takes a descriptor of its own, so that folder_fd stays open for the
    // sub-folders.
    DIR* dir = ::fdopendir(::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0));
    if (!dir) {
        unreadable.push_back({path.empty() ? "/" : path, errno});
        return contents;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                unreadable.push_back({path.empty() ? "/" : path, errno});
            break;
        }
        const bool hidden = is_hidden(entry->d_name);
        if (hidden &&
            (std::string_view(entry->d_name) == "." || std::string_view(entry->d_name) == ".."))
            continue;
        const bool matches = wildcard_match(pattern, entry->d_name);
        if (!matches && !with_folders)
            continue;
        const Entry what = classify(folder_fd, *entry, matches);
        if (hidden && !passed.include_hidden) {
            if (what.kind == EntryKind::file || (what.kind == EntryKind::folder && with_folders))
                passed.hidden.add(path_in(path, entry->d_name), what.kind == EntryKind::folder);
            continue;
        }
        if (what.kind == EntryKind::file)
            contents.files.push_back({entry->d_name, what.size});
        else if (what.kind == EntryKind::folder && with_folders)
            contents.folders.emplace_back(entry->d_name);
        else if (what.kind == EntryKind::unreadable)
            unreadable.push_back({path_in(path, entry->d_name), what.error_number});
    }
    ::closedir(dir);
    std::sort(contents.files.begin(), contents.files.end());
    std::sort(contents.folders.begin(), contents.folders.end());
    return contents;
}

// False when on_file_found asked to end the walk.
bool append_files(FoundFiles& found_files, const std::string& folder,
                  const std::vector<ListedFile>& files,
                  const std::function<bool()>& on_file_found) {
    for (const ListedFile& file : files) {
        if (on_file_found && !on_file_found())
            return false;
        found_files.paths.push_back(path_in(folder, file.name));
        found_files.sizes.push_back(file.size);
    }
    return true;
}

constexpr int folder_flags = O_RDONLY | O_DIRECTORY;

// The folder an entry names, as the user gave it (a link to a folder is followed there). A
// folder that does not exist is no failure.
UniqueFd open_entry_folder(const std::string& folder, std::vector<UnreadablePath>& unreadable) {
    UniqueFd fd = open_listed_path(folder.empty() ? "/" : folder, folder_flags);
    if (!fd && !is_missing(errno))
        unreadable.push_back({folder.empty() ? "/" : folder, errno});
    return fd;
}

// A folder waiting in the walk, with its parent's descriptor held until it is opened: a deep
// chain needs no more descriptors than its widest branching.
struct PendingFolder {
    std::shared_ptr<const UniqueFd> parent;
    std::string path;
    std::size_t name_start = 0;
};

} // namespace

void HiddenEntries::add(std::string path, bool folder) {
    ++(folder ? folders : files);
    if (first.size() < named)
        first.push_back(folder ? std::move(path) + "/" : std::move(path));
}

void HiddenEntries::add(const HiddenEntries& more) {
    files += more.files;
    folders += more.folders;
    for (const std::string& path : more.first) {
        if (first.size() < named)
            first.push_back(path);
    }
}

void FoundFiles::reset() {
    paths.resize(1);
    paths[0].clear();
    sizes.assign(1, 0);
    unreadable.clear();
    hidden = {};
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

void list_files(FoundFiles& found_files, std::string folder, std::string pattern,
                bool include_hidden) {
    const UniqueFd fd = open_entry_folder(folder, found_files.unreadable);
    if (!fd)
        return;
    const FolderContents contents =
        read_folder(fd.get(), folder, pattern, false,
                    {found_files.unreadable, found_files.hidden, include_hidden});
    (void)append_files(found_files, folder, contents.files, {});
}

void list_files_recursive(FoundFiles& found_files, std::string folder, std::string pattern,
                          const std::function<bool()>& on_file_found, bool include_hidden) {
    // An explicit stack instead of recursion: a deep tree cannot exhaust the call stack.
    // Sub-folders go on in reverse so that they come off in name order (pre-order walk).
    std::vector<PendingFolder> pending;
    pending.push_back({nullptr, std::move(folder), 0});
    std::set<std::pair<dev_t, ino_t>> walked;
    while (!pending.empty()) {
        PendingFolder current = std::move(pending.back());
        pending.pop_back();
        UniqueFd fd;
        if (current.parent) {
            // Never through a link: one put in place of a listed folder is not entered.
            const char* name = current.path.c_str() + current.name_start;
            fd.reset(::openat(current.parent->get(), name, folder_flags | O_NOFOLLOW | O_CLOEXEC));
            if (!fd && !is_missing(errno))
                found_files.unreadable.push_back({current.path, errno});
            current.parent.reset();
        } else {
            fd = open_entry_folder(current.path, found_files.unreadable);
        }
        struct stat info {};
        if (!fd)
            continue;
        if (::fstat(fd.get(), &info) != 0) {
            found_files.unreadable.push_back({current.path, errno});
            continue;
        }
        if (!walked.insert({info.st_dev, info.st_ino}).second)
            continue;
        FolderContents contents =
            read_folder(fd.get(), current.path, pattern, true,
                        {found_files.unreadable, found_files.hidden, include_hidden});
        if (!append_files(found_files, current.path, contents.files, on_file_found))
            return;
        if (contents.folders.empty())
            continue;
        const auto shared = std::make_shared<const UniqueFd>(std::move(fd));
        const std::size_t name_start = current.path.size() + 1;
        for (auto it = contents.folders.rbegin(); it != contents.folders.rend(); ++it)
            pending.push_back({shared, path_in(current.path, *it), name_start});
    }
}

UniqueFd open_listed_path(const std::string& path, int flags) {
    flags |= O_CLOEXEC;
    if (path.size() < PATH_MAX)
        return UniqueFd(::open(path.c_str(), flags));
    // Steps shorter than PATH_MAX, each ending before a "/", each from the folder before it.
    UniqueFd folder;
    std::size_t start = 0;
    while (path.size() - start >= PATH_MAX) {
        const std::size_t cut = path.rfind('/', start + PATH_MAX - 1);
        if (cut == std::string::npos || cut <= start) {
            errno = ENAMETOOLONG;
            return {};
        }
        const std::string step = path.substr(start, cut - start);
        UniqueFd next(::openat(folder ? folder.get() : AT_FDCWD, step.c_str(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!next)
            return {};
        folder = std::move(next);
        start = cut + 1;
    }
    return UniqueFd(::openat(folder ? folder.get() : AT_FDCWD, path.c_str() + start, flags));
}

} // namespace rux

#include "source_removal.h"

#include "rux/enumeration.h"
#include "rux/open_container.h"
#include "rux/paths.h"
#include "rux/unique_fd.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace rux {
namespace {

constexpr std::size_t read_back_chunk = 256 * 1024;

UniqueFd open_below(int folder_fd, const std::string& name) {
    return UniqueFd(
        ::openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The folder a packed file lies in, reached from the folder its entry named (as given, links
// and all) one real folder at a time; the last one reached is kept for the next file.
class FolderCursor {
public:
    // -1 with errno when a folder on the way cannot be opened or is a link.
    int reach(const std::string& entry_folder, std::string_view relative_folder) {
        const std::string wanted = entry_folder + '\0' + std::string(relative_folder);
        if (fd_ && wanted == reached_)
            return fd_.get();
        fd_.reset();
        reached_.clear();
        UniqueFd folder =
            open_listed_path(entry_folder.empty() ? "/" : entry_folder, O_RDONLY | O_DIRECTORY);
        std::size_t begin = 0;
        while (folder && begin < relative_folder.size()) {
            const std::size_t end =
                std::min(relative_folder.find('/', begin), relative_folder.size());
            folder =
                open_below(folder.get(), std::string(relative_folder.substr(begin, end - begin)));
            begin = end + 1;
        }
        if (!folder)
            return -1;
        fd_ = std::move(folder);
        reached_ = wanted;
        return fd_.get();
    }

private:
    UniqueFd fd_;
    std::string reached_;
};

// Subfolders of an open folder, by name: links are not folders here.
std::vector<std::string> subfolders_of(int folder_fd, bool include_hidden) {
    std::vector<std::string> names;
    DIR* dir = ::fdopendir(::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0));
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || (!include_hidden && name.front() == '.'))
            continue;
        bool folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            folder = ::fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                     S_ISDIR(info.st_mode);
        }
        if (folder)
            names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

} // namespace

Failure verify_container(const std::string& path, std::string_view password,
                         const std::vector<PackedSource>& packed,
                         const std::function<Failure()>& pause) {
    ContainerFailure failure;
    const std::unique_ptr<LockedContainer> locked = LockedContainer::open(path, failure);
    std::unique_ptr<UnlockedContainer> contents;
    if (locked && !(failure = locked->unlock(password)))
        failure = locked->open_contents(contents);
    if (failure)
        return Failure(failure.message());
    const StoredFiles& files = contents->files();
    if (files.count() != packed.size())
        return Failure(path + " holds " + std::to_string(files.count()) + " files, not the " +
                       std::to_string(packed.size()) + " packed");
    ContainerBody* body = nullptr;
    if (const ContainerFailure opened = contents->open_body(body, BodyUse::check_only))
        return Failure(opened.message());
    std::vector<std::uint8_t> buffer(read_back_chunk);
    sealed::ContentHash hash;
    for (std::size_t i = 0; i < packed.size(); ++i) {
        const PackedSource& source = packed[i];
        if (files.name(i) != source.stored_name ||
            files.size(i) != static_cast<std::uint64_t>(source.identity.size))
            return Failure(path + " does not list " + source.path + " as it was packed");
        for (std::uint64_t left = files.size(i); left > 0;) {
            if (Failure stop = pause())
                return stop;
            const auto length =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
            const BodyRead read = body->read({buffer.data(), length});
            if (!read.is_whole())
                return Failure(path + " does not read back whole at " + source.path +
                               (read.failure ? ": " + read.failure.message() : ""));
            hash.add({buffer.data(), length});
            left -= length;
        }
        if (hash.finish() != source.digest)
            return Failure(path + " does not hold " + source.path + " as it was packed");
    }
    if (const BodyRead end = body->finish(); !end.is_whole())
        return Failure(path + " does not read back whole: " + end.failure.message());
    return {};
}

std::vector<KeptSource> remove_sources(const std::vector<PackedSource>& packed,
                                       const std::function<bool()>& stop_requested) {
    std::vector<KeptSource> kept;
    FolderCursor cursor;
    for (std::size_t i = 0; i < packed.size(); ++i) {
        const PackedSource& source = packed[i];
        if (stop_requested()) {
            for (std::size_t rest = i; rest < packed.size(); ++rest)
                kept.push_back({packed[rest].path, "the removal was stopped"});
            break;
        }
        const std::string entry_folder = source.path.substr(0, source.folder_end);
        const std::string_view relative =
            std::string_view(source.path).substr(source.folder_end + 1);
        const std::size_t slash = relative.rfind('/');
        const std::string_view relative_folder =
            slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
        const std::string name(slash == std::string_view::npos ? relative
                                                               : relative.substr(slash + 1));
        const int folder = cursor.reach(entry_folder, relative_folder);
        if (folder < 0) {
            kept.push_back({source.path, errno == ELOOP || errno == ENOTDIR
                                             ? "a folder on its way is no longer a folder"
                                             : system_reason(errno)});
            continue;
        }
        struct stat info {};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            kept.push_back({source.path, errno == ENOENT ? "it is gone" : system_reason(errno)});
            continue;
        }
        if (S_ISLNK(info.st_mode)) {
            kept.push_back({source.path, "it is a link; the file it leads to was packed"});
            continue;
        }
        if (!S_ISREG(info.st_mode) || identity_of(info) != source.identity) {
            kept.push_back({source.path, "it changed after it was packed"});
            continue;
        }
        if (::unlinkat(folder, name.c_str(), 0) != 0)
            kept.push_back({source.path, system_reason(errno)});
    }
    return kept;
}

void remove_empty_folders(const std::string& folder, bool recursive, bool include_hidden) {
    const std::string path = folder.empty() ? "/" : folder;
    if (recursive) {
        // Deepest first, one descriptor a level: a frame is a folder and its subfolders.
        struct Frame {
            UniqueFd fd;
            std::string name;
            std::vector<std::string> subfolders;
            std::size_t next = 0;
        };
        std::vector<Frame> frames;
        if (UniqueFd top = open_listed_path(path, O_RDONLY | O_DIRECTORY)) {
            std::vector<std::string> subfolders = subfolders_of(top.get(), include_hidden);
            frames.push_back({std::move(top), {}, std::move(subfolders)});
        }
        while (!frames.empty()) {
            Frame& frame = frames.back();
            if (frame.next < frame.subfolders.size()) {
                const std::string name = frame.subfolders[frame.next++];
                if (UniqueFd child = open_below(frame.fd.get(), name)) {
                    std::vector<std::string> subfolders =
                        subfolders_of(child.get(), include_hidden);
                    frames.push_back({std::move(child), name, std::move(subfolders)});
                }
                continue;
            }
            const std::string name = std::move(frame.name);
            frames.pop_back();
            if (!frames.empty())
                ::unlinkat(frames.back().fd.get(), name.c_str(), AT_REMOVEDIR);
        }
    }
    // The folder itself, through its parent; a link in its place is not a folder and stays.
    if (path == "/")
        return;
    if (const UniqueFd parent = open_listed_path(parent_of(path), O_RDONLY | O_DIRECTORY))
        ::unlinkat(parent.get(), last_component(path).c_str(), AT_REMOVEDIR);
}

} // namespace rux

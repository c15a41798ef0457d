#include "export_folders.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rux {
namespace {

bool is_link(int folder_fd, const char* name) {
    struct stat status {};
    return ::fstatat(folder_fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

} // namespace

int open_folder_as_itself(int parent_fd, const char* name) {
    const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOTDIR && is_link(parent_fd, name))
        errno = ELOOP;
    return fd;
}

bool is_folder_itself(int folder_fd, const std::string& name) {
    struct stat status {};
    return ::fstatat(folder_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(status.st_mode);
}

void ExportFolders::hold_export_folder(UniqueFd folder) {
    root_ = std::make_shared<const UniqueFd>(std::move(folder));
    hold(root_, {});
}

void ExportFolders::hold(HeldFolder folder, std::string relative) {
    current_ = std::move(folder);
    current_path_ = std::move(relative);
    ++serial_;
}

FolderOutcome ExportFolders::hold_folder_of(const std::string& relative,
                                            std::optional<std::size_t> ahead_of_turn,
                                            const PathsAhead& ahead) {
    const std::size_t slash = relative.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : relative.substr(0, slash);
    if (current_ && current_path_ == folder)
        return {};
    current_.reset();
    HeldFolder held = root_;
    std::size_t begin = 0;
    while (begin < folder.size()) {
        const std::size_t end = std::min(folder.find('/', begin), folder.size());
        const std::string step = folder.substr(begin, end - begin);
        // A file still to take its turn may be made where this folder is, or replace what
        // stands there: what this folder is must wait for it.
        if (ahead_of_turn && !ahead.empty() &&
            ahead.contains(std::string_view(folder).substr(0, end)))
            return {FolderOutcome::Kind::wait, {}};
        const int parent = held->get();
        UniqueFd next(open_folder_as_itself(parent, step.c_str()));
        if (!next && errno == ENOENT) {
            if (::mkdirat(parent, step.c_str(), 0700) == 0) {
                if (ahead_of_turn)
                    made_ahead_.push_back({held, step, *ahead_of_turn});
                next.reset(open_folder_as_itself(parent, step.c_str()));
            } else if (errno == EEXIST) {
                next.reset(open_folder_as_itself(parent, step.c_str()));
            }
        }
        if (!next && errno == ELOOP)
            return {FolderOutcome::Kind::link, {}};
        if (!next)
            return {FolderOutcome::Kind::failed,
                    Failure::system("Cannot create folder " + shown_ + folder.substr(0, end) + "/",
                                    errno)};
        held = std::make_shared<const UniqueFd>(std::move(next));
        begin = end + 1;
    }
    hold(std::move(held), folder);
    return {};
}

void ExportFolders::turn_came(std::size_t k) {
    turn_ = k;
    while (!made_ahead_.empty() && made_ahead_.front().for_file <= k)
        made_ahead_.pop_front();
}

void ExportFolders::remove_made_ahead() {
    for (auto folder = made_ahead_.rbegin(); folder != made_ahead_.rend(); ++folder) {
        if (!turn_ || folder->for_file > *turn_)
            ::unlinkat(folder->parent->get(), folder->name.c_str(), AT_REMOVEDIR);
    }
    made_ahead_.clear();
}

} // namespace rux

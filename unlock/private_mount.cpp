/*
 * Serves an unlocked container as a FUSE folder below XDG_RUNTIME_DIR. start() opens the
 * container, makes a new folder, mounts there and starts the serving thread; path_of() then gives
 * paths below that folder, and end() unmounts, lets go of the thread and removes the folder. The
 * thread and the object share one State, so the container outlives end() while the thread still
 * serves it. A set state_ is what marks the mount as active.
 */
#include "private_mount.h"

#include "container_mount.h"
#include "rux/paths.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace rux {

struct PrivateMount::State {
    explicit State(std::unique_ptr<UnlockedContainer> opened)
        : container(std::move(opened)), mount(*container) {}
    // Declared before mount, which is built on it: members are destroyed in reverse order, so the
    // mount goes before its container.
    std::unique_ptr<UnlockedContainer> container;
    ContainerMount mount;
};

PrivateMount::~PrivateMount() {
    end();
}

Failure PrivateMount::parent_folder(std::string& folder) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/')
        return Failure("XDG_RUNTIME_DIR names no folder, so there is no private place for it");
    folder = join_path(runtime, "rux-files-merger");
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return Failure::system("cannot create " + folder, errno);
    // Never a link, never another user's, never open to others.
    struct stat info {};
    // lstat() looks at the link itself, so a link to a folder fails the S_ISDIR test below.
    if (::lstat(folder.c_str(), &info) != 0)
        return Failure::system("cannot examine " + folder, errno);
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return Failure(folder + " is not a folder of this user's");
    // Any right for group or others counts: 0755 & 077 is 055, so such a folder is set to 0700.
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return Failure::system("cannot make " + folder + " private", errno);
    return {};
}

Failure PrivateMount::start(const std::string& container_path, const ContainerKey& key) {
    if (state_)
        return {};
    if (Failure unavailable = mounting_available())
        return Failure("FUSE cannot be used here: " + unavailable.message());
    ContainerFailure failure;
    std::unique_ptr<UnlockedContainer> opened = open_unlocked(container_path, key, failure);
    if (!opened)
        return Failure(failure.message());
    if (opened->record_reader() == nullptr)
        return Failure(container_path +
                       " can only be read from its start to its end, so its files cannot be "
                       "opened in place; export them instead");
    std::string parent;
    if (Failure no_parent = parent_folder(parent))
        return no_parent;
    // mkdtemp() writes the name it chose over the X's, so it needs a writable buffer that ends in
    // a null byte.
    std::vector<char> name(parent.begin(), parent.end());
    const std::string pattern = "/XXXXXX";
    name.insert(name.end(), pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr)
        return Failure::system("cannot create a folder in " + parent, errno);
    const std::string folder = name.data();
    auto state = std::make_shared<State>(std::move(opened));
    if (Failure not_mounted = state->mount.mount(folder)) {
        ::rmdir(folder.c_str());
        return not_mounted;
    }
    // The thread copies the shared pointer, so this must come before state is moved away below.
    serving_ = std::thread([state] { (void)state->mount.serve(); });
    state_ = std::move(state);
    folder_ = folder;
    return {};
}

Failure PrivateMount::path_of(const std::string& stored_name, std::string& path) const {
    if (!is_safe_stored_name(stored_name))
        return Failure(stored_name + " is not a safe file name, so it is not in the folder");
    path = join_path(folder_, stored_name_to_relative_path(stored_name));
    return {};
}

namespace {

// Whether something is still mounted at folder: it lies on another device than its parent.
bool still_mounted(const std::string& folder) {
    // A failed stat() counts as not mounted.
    struct stat at {};
    struct stat parent {};
    return ::stat(folder.c_str(), &at) == 0 && ::stat(parent_of(folder).c_str(), &parent) == 0 &&
           at.st_dev != parent.st_dev;
}

} // namespace

bool PrivateMount::end() {
    if (!state_)
        return false;
    bool detached = state_->mount.end();
    // A program that holds a file still reads through the serving thread, which then owns
    // what it serves and ends once that program lets go. A mount that could not be ended at
    // all (fusermount3 gone meanwhile) never holds the window up either.
    if (!detached && still_mounted(folder_))
        detached = true;
    // Joining a detached mount's thread would block until the other program closes its file.
    if (detached)
        serving_.detach();
    else if (serving_.joinable())
        serving_.join();
    // Drops this object's share only: a detached thread keeps the container open through its own.
    state_.reset();
    ::rmdir(folder_.c_str());
    folder_.clear();
    return detached;
}

} // namespace rux

#include "small_disk.h"

#include "rux/posix_file.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rux::test {

namespace {

// What the holder reports back: the step that failed and its errno.
struct Reply {
    int step = 0;
    int error = 0;
};

enum Step { done = 0, namespaces, mapping, private_tree, mounting, remounting };

const char* step_text(int step) {
    switch (step) {
    case namespaces:
        return "cannot make a mount namespace";
    case mapping:
        return "cannot map the user into a user namespace";
    case mounting:
        return "cannot mount a tmpfs";
    default:
        return "cannot remount the tmpfs read-only";
    }
}

bool write_all(int descriptor, const void* data, std::size_t size) {
    return !rux::write_fully(descriptor, static_cast<const std::uint8_t*>(data), size);
}

bool read_all(int descriptor, void* data, std::size_t size) {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = ::read(descriptor, bytes, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool write_file(const char* path, const char* text) {
    const int descriptor = ::open(path, O_WRONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool written = write_all(descriptor, text, std::strlen(text));
    ::close(descriptor);
    return written;
}

// A mount point as /proc/self/mountinfo writes it, with its octal escapes undone.
std::string unescaped(const std::string& field) {
    std::string text;
    for (std::size_t at = 0; at < field.size(); ++at) {
        if (field[at] == '\\' && at + 3 < field.size()) {
            text += static_cast<char>(std::stoi(field.substr(at + 1, 3), nullptr, 8));
            at += 3;
        } else {
            text += field[at];
        }
    }
    return text;
}

// The deepest mount point at or above the folder, as this process sees mount points.
std::string mount_point_holding(const std::string& path) {
    std::error_code error;
    const std::string folder = std::filesystem::canonical(path, error).string();
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    std::string best = "/";
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mount_point;
        if (!(fields >> id >> parent >> device >> root >> mount_point))
            continue;
        const std::string point = unescaped(mount_point);
        const bool holds = point == "/" || folder == point ||
                           (folder.starts_with(point) && folder[point.size()] == '/');
        if (holds && point.size() > best.size())
            best = point;
    }
    return best;
}

// Everything the holder needs, prepared before fork: after it only system calls are made.
struct HolderPlan {
    const char* folder;
    const char* folders_mount; // the mount point of the file system holding the folder
    char options[64];
    char user_map[64];
    char group_map[64];
    int requests;
    int replies;
};

// The forked helper: enters its namespaces, mounts, then serves remount requests until the
// test closes its end of the pipe. Never returns.
[[noreturn]] void hold_disk(const HolderPlan& plan) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Every descriptor of the test but our two ends: a pipe end kept here would hold off
    // its reader's end of file (ours included) for as long as the disk lives.
    const unsigned low = static_cast<unsigned>(std::min(plan.requests, plan.replies));
    const unsigned high = static_cast<unsigned>(std::max(plan.requests, plan.replies));
    if (low > 3)
        ::close_range(3, low - 1, 0);
    if (high > low + 1)
        ::close_range(low + 1, high - 1, 0);
    ::close_range(high + 1, ~0U, 0);
    auto reply = [&](int step, int error) {
        const Reply answer{step, error};
        write_all(plan.replies, &answer, sizeof answer);
    };
    auto fail = [&](int step) {
        reply(step, errno);
        ::_exit(1);
    };
    if (::unshare(CLONE_NEWNS) != 0) {
        // Without mount rights here: a user namespace of our own gives them there.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            fail(namespaces);
        if (!write_file("/proc/self/setgroups", "deny") ||
            !write_file("/proc/self/uid_map", plan.user_map) ||
            !write_file("/proc/self/gid_map", plan.group_map))
            fail(mapping);
    }
    // Nothing mounted here may reach the namespace the test runs in. The mount that holds the
    // folder is the one to cut off: "/" need not be a mount point (a chroot).
    if (::mount(nullptr, plan.folders_mount, nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        fail(private_tree);
    const unsigned long flags = MS_NOSUID | MS_NODEV;
    if (::mount("tmpfs", plan.folder, "tmpfs", flags, plan.options) != 0)
        fail(mounting);
    reply(done, 0);
    char request = 0;
    while (read_all(plan.requests, &request, 1)) {
        if (::mount(nullptr, plan.folder, nullptr, MS_REMOUNT | MS_RDONLY | flags, nullptr) != 0)
            reply(remounting, errno);
        else
            reply(done, 0);
    }
    ::_exit(0);
}

} // namespace

SmallDisk::SmallDisk(const std::string& folder, std::size_t bytes) : folder_(folder) {
    int to_holder[2] = {-1, -1};
    int from_holder[2] = {-1, -1};
    const bool piped = ::pipe2(to_holder, O_CLOEXEC) == 0 && ::pipe2(from_holder, O_CLOEXEC) == 0;
    const std::string folders_mount = mount_point_holding(folder_);
    HolderPlan plan{folder_.c_str(), folders_mount.c_str(), {}, {}, {},
                    to_holder[0],    from_holder[1]};
    std::snprintf(plan.options, sizeof plan.options, "size=%zu,mode=0700", bytes);
    std::snprintf(plan.user_map, sizeof plan.user_map, "0 %u 1", ::geteuid());
    std::snprintf(plan.group_map, sizeof plan.group_map, "0 %u 1", ::getegid());

    holder_ = piped ? ::fork() : -1;
    if (holder_ == 0)
        hold_disk(plan);
    const int error = errno;
    for (int end : {to_holder[0], from_holder[1]}) {
        if (end >= 0)
            ::close(end);
    }
    requests_ = to_holder[1];
    replies_ = from_holder[0];
    if (holder_ < 0) {
        failure_ = std::string("cannot start the disk's holder: ") + std::strerror(error);
        stop_holder();
        return;
    }
    Reply reply;
    if (!read_all(replies_, &reply, sizeof reply))
        failure_ = "the disk's holder ended without a word";
    else if (reply.step == private_tree)
        failure_ = "cannot keep a tmpfs out of the other mount namespaces: " + folders_mount +
                   (reply.error == EINVAL ? " is not a mount point here (a chroot whose temporary "
                                            "folder has no file system of its own)"
                                          : std::string(": ") + std::strerror(reply.error));
    else if (reply.step != done)
        failure_ = std::string(step_text(reply.step)) + ": " + std::strerror(reply.error);
    if (!failure_.empty())
        stop_holder();
}

SmallDisk::~SmallDisk() {
    stop_holder();
}

std::string SmallDisk::path(const std::string& relative) const {
    const std::string root = "/proc/" + std::to_string(holder_) + "/root" + folder_;
    return relative.empty() ? root : root + "/" + relative;
}

std::string SmallDisk::make_read_only() {
    if (!mounted())
        return failure_;
    Reply reply;
    const char request = 'r';
    if (!write_all(requests_, &request, 1) || !read_all(replies_, &reply, sizeof reply))
        return "the disk's holder ended without a word";
    if (reply.step != done)
        return std::string(step_text(reply.step)) + ": " + std::strerror(reply.error);
    return "";
}

void SmallDisk::stop_holder() {
    if (requests_ >= 0)
        ::close(requests_);
    if (replies_ >= 0)
        ::close(replies_);
    requests_ = replies_ = -1;
    if (holder_ > 0) {
        int status = 0;
        while (::waitpid(holder_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    holder_ = -1;
}

} // namespace rux::test

/*
 * Mounts a tmpfs over a folder in a separate mount namespace, then empties it for each use. Both
 * steps report by text, where an empty string means success.
 */
#include "private_folder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sched.h>
#include <sys/mount.h>

namespace rux::test {
namespace {

namespace fs = std::filesystem;

std::string failed(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::string mount_private(const std::string& folder) {
    // This needs privileges, and it must come before the mounts, which would otherwise land in the
    // machine's namespace.
    if (::unshare(CLONE_NEWNS) != 0)
        return failed("no mount namespace of its own (unshare)");
    // Nothing mounted from here on reaches the machine's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failed("cannot make the mounts private");
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return "cannot make " + folder + ": " + error.message();
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755,size=4m") != 0)
        return failed("cannot mount a tmpfs over " + folder);
    return {};
}

} // namespace

std::string use_private_folder(const std::string& folder) {
    // Runs on the first call only, and its failure is kept too, so the removal below is not
    // reached when the mount failed.
    static const std::string problem = mount_private(folder);
    if (!problem.empty())
        return problem;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        fs::remove_all(entry.path(), error);
    return error ? "cannot empty " + folder + ": " + error.message() : std::string();
}

} // namespace rux::test

/*
 * Mounts an empty tmpfs over a system folder inside a mount namespace of the process's own, and
 * can make that folder look missing for a while. The first use_private_folder call does the
 * mounting and keeps its outcome; every call then empties the folder. FolderGone relies on that
 * namespace being in place already, since its own tmpfs and overlay are mounted without a new
 * unshare.
 */
#include "private_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace rux::test {
namespace {

namespace fs = std::filesystem;

std::string failed(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// The order matters: a new namespace starts with the propagation settings of the old one, so the
// mounts are made private before the tmpfs is mounted. An empty result means success.
std::string mount_private(const std::string& folder) {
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
    // The static runs mount_private once, with the first caller's folder; a failure is kept too
    // and returned by every later call without another try.
    static const std::string problem = mount_private(folder);
    if (!problem.empty())
        return problem;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        fs::remove_all(entry.path(), error);
    return error ? "cannot empty " + folder + ": " + error.message() : std::string();
}

FolderGone::FolderGone(const std::string& folder)
    : above_(fs::path(folder).parent_path().string()) {
    std::string pattern = (fs::temp_directory_path() / "rux-overlay.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        problem_ = failed("no scratch folder");
        return;
    }
    // Set before the mount, so that the destructor removes the scratch folder even when a later
    // step fails.
    scratch_ = pattern;
    // The overlay's changes go to a tmpfs: its upper folder may not lie on an overlay itself.
    if (::mount("tmpfs", scratch_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m") != 0) {
        problem_ = failed("cannot mount a tmpfs over " + scratch_);
        return;
    }
    std::error_code error;
    fs::create_directory(scratch_ + "/upper", error);
    fs::create_directory(scratch_ + "/work", error);
    // The lower folder is also the place mounted over, so the overlay shows what it covers. An
    // overlay needs its upper and work folders on one file system, here the scratch tmpfs.
    const std::string layers =
        "lowerdir=" + above_ + ",upperdir=" + scratch_ + "/upper,workdir=" + scratch_ + "/work";
    if (::mount("overlay", above_.c_str(), "overlay", 0, layers.c_str()) != 0) {
        problem_ = failed("cannot mount an overlay over " + above_);
        return;
    }
    // Set before the removal, so the overlay is taken down even if that fails.
    overlaid_ = true;
    fs::remove_all(folder, error);
    if (error)
        problem_ = "cannot remove " + folder + " in the overlay: " + error.message();
}

FolderGone::~FolderGone() {
    // The overlay goes first, as it keeps its changes in the scratch tmpfs.
    if (overlaid_)
        ::umount2(above_.c_str(), MNT_DETACH);
    if (!scratch_.empty()) {
        ::umount2(scratch_.c_str(), MNT_DETACH);
        ::rmdir(scratch_.c_str());
    }
}

} // namespace rux::test

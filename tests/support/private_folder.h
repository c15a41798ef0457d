#pragma once
// A system folder (the admin password file's) that a test may write: an empty tmpfs over it,
// in a mount namespace of this process's own, so the machine's own folder is never changed.

#include <string>

namespace rux::test {

/// Gives this thread (and the programs it starts) a private, empty folder at this absolute
/// path: made once per process, emptied on every later call. When the folder is missing it
/// is made (empty, on the machine itself) to have something to mount over. The reason when
/// this cannot be done (not root, no mount namespaces): the caller skips with it.
std::string use_private_folder(const std::string& folder);

/// While it lives, a folder that use_private_folder made private is missing, so that a
/// program may make it afresh: the folder above it is covered by an overlay of itself with
/// the folder removed, its other contents as they are. problem() says why this could not be
/// done (no overlay file system); the caller skips with it.
class FolderGone {
public:
    explicit FolderGone(const std::string& folder);
    ~FolderGone();
    FolderGone(const FolderGone&) = delete;
    FolderGone& operator=(const FolderGone&) = delete;

    const std::string& problem() const { return problem_; }

private:
    std::string above_;
    std::string scratch_; // a tmpfs holding the overlay's changes
    bool overlaid_ = false;
    std::string problem_;
};

} // namespace rux::test

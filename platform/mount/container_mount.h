#pragma once
// A container's files as a read-only folder, through FUSE: `rux mount`, and the unlock
// dialog's Open, which hands a file to the desktop's default application without a plain copy
// on the disk. Only the user who mounted it may enter it (no allow_other); files are 0400 and
// folders 0500; every byte given was read (a sealed container: verified) at that moment, and
// a read that touches damage fails with EIO, the rest staying readable.

#include "rux/failure.h"
#include "rux/open_container.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct fuse;

namespace rux {

class ContainerMount {
public:
    /// The container's files in their folders, made from the stored names. A name that is not
    /// safe as a path, with a part longer than a file name may be, or that an earlier file
    /// (or folder) already holds, is left out: left_out() says which. The container stays the
    /// caller's; mount() refuses one that cannot be read by offset.
    explicit ContainerMount(const UnlockedContainer& container);
    ~ContainerMount();
    ContainerMount(const ContainerMount&) = delete;
    ContainerMount& operator=(const ContainerMount&) = delete;

    /// Messages about the files left out, as the export words them.
    const std::vector<std::string>& left_out() const { return left_out_; }

    /// Mounts read-only at folder, an existing empty folder of this user's.
    Failure mount(const std::string& folder);
    /// Goes on in the background as other FUSE programs do once mounted: the caller's parent
    /// returns (the process forks), standard streams go to /dev/null.
    Failure go_to_background();
    /// Serves requests on this thread until the mount ends: unmounted from outside
    /// (fusermount3 -u), by end(), or by end_from_signal(). Then it is unmounted.
    Failure serve();
    /// From another thread: unmounts, lazily when a program still holds a file open (the
    /// folder is detached at once and goes when that program lets go); true then.
    bool end();
    /// From a signal handler: the serving ends at once (async-signal-safe).
    void end_from_signal();

    /// The folder it is mounted at.
    const std::string& folder() const { return folder_; }

    struct Node;

private:
    friend struct Operations;
    void add(std::size_t record, const std::string& stored_name,
             std::map<std::pair<std::uint32_t, std::string>, std::uint32_t>& placed);
    const Node* find(const char* path) const;

    const UnlockedContainer& container_;
    const RecordReader* records_;
    std::vector<Node> nodes_;
    std::vector<std::string> left_out_;
    std::int64_t modified_seconds_ = 0;
    std::string folder_;
    fuse* fuse_ = nullptr;
    std::atomic<bool> ending_{false};
    bool mounted_ = false;
};

/// Whether this machine can mount: /dev/fuse and fusermount3 are there. The reason when not.
Failure mounting_available();

} // namespace rux

#pragma once
// A small file system of its own for cases about a full or read-only disk.

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace rux::test {

/// A tmpfs of a few bytes mounted over a folder inside a mount namespace that only a helper
/// process holds, so that nothing else on the machine sees it and it goes away with the
/// helper, even when the test dies. The test and the programs it starts reach it through
/// path(), the folder as seen from that namespace. Root mounts it in a private mount
/// namespace; another user, where the system lets it, in a user namespace of its own.
class SmallDisk {
public:
    SmallDisk(const std::string& folder, std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return failure_.empty(); }
    /// Why no disk could be mounted here (for the skip message), or "".
    const std::string& failure() const { return failure_; }
    /// The folder on the small disk, or a path inside it.
    std::string path(const std::string& relative = {}) const;
    /// Remounts the disk read-only; "" or the system's reason.
    std::string make_read_only();

private:
    void stop_holder();

    std::string folder_;
    std::string failure_;
    pid_t holder_ = -1;
    int requests_ = -1; // to the holder; closing it ends the holder
    int replies_ = -1;  // from the holder: one errno per request, 0 for done
};

} // namespace rux::test

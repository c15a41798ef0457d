#pragma once
// What the jobs do to the disk when they write a file: the merge's container and the export's
// files. Every such step goes through a DiskInterface, so that a test can make any one of them
// fail, or see in which order they came; real_disk() does them on the disk.

#include "rux/failure.h"
#include "rux/unique_fd.h"

#include <cstdint>
#include <span>
#include <string>
#include <sys/types.h>

namespace rux {

class DiskInterface {
public:
    virtual ~DiskInterface() = default;

    /// Creates name in the folder folder_fd and opens it for writing (and reading, with
    /// read_too): exclusively, owner-only (0600), never through a link, so a file, folder or
    /// link of that name gives EEXIST and is left alone. The system's reason when it fails.
    virtual Failure create_exclusive(int folder_fd, const std::string& name, bool read_too,
                                     UniqueFd& file) = 0;
    /// Creates a file with no name yet in the folder folder_fd, for writing, owner-only (0600):
    /// it vanishes when it is closed before link_unnamed() named it, or when the process ends,
    /// however. name is the name it is to get (for a test's double). A file system that cannot
    /// make one gives EOPNOTSUPP (or EISDIR, EINVAL).
    virtual Failure create_unnamed(int folder_fd, const std::string& name, UniqueFd& file) = 0;
    /// Gives the unnamed file its name in folder_fd; an existing file, folder or link of that
    /// name gives EEXIST and is left alone.
    virtual Failure link_unnamed(const UniqueFd& file, int folder_fd, const std::string& name) = 0;
    /// Whether anything (a file, folder or link, itself) stands at name in folder_fd.
    virtual Failure name_taken(int folder_fd, const std::string& name, bool& taken) = 0;
    /// Every byte written where the file stands (EIO for a write of nothing).
    virtual Failure write(int fd, std::span<const std::uint8_t> bytes) = 0;
    /// Every byte written from offset on; where the file stands does not move.
    virtual Failure write_at(int fd, std::span<const std::uint8_t> bytes, off_t offset) = 0;
    /// Starts handing length bytes from offset on to the disk without waiting for them: a
    /// hint, so it never fails; flush() still decides.
    virtual void start_writeback(int fd, off_t offset, off_t length) = 0;
    /// Waits until what was written to fd (a file or a folder) is on the disk.
    virtual Failure flush(int fd) = 0;
    /// Closes the file now and says how: some file systems report a late write failure only
    /// here. The descriptor is released either way.
    virtual Failure close(UniqueFd& file) = 0;
    /// Renames from to to, both in the folder folder_fd. Without replace an existing to gives
    /// EEXIST and is left alone; a file system that cannot tell gives EINVAL or ENOSYS.
    virtual Failure rename(int folder_fd, const std::string& from, const std::string& to,
                           bool replace) = 0;
    /// Removes the file or link name from the folder folder_fd.
    virtual Failure remove(int folder_fd, const std::string& name) = 0;
};

/// The disk itself, through POSIX calls: shared by every thread.
DiskInterface& real_disk();

} // namespace rux

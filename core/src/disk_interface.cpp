#include "rux/disk_interface.h"

#include "rux/posix_file.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace rux {
namespace {

Failure from_errno(int result) {
    return result == 0 ? Failure() : Failure::errno_value(errno);
}

class RealDisk final : public DiskInterface {
public:
    Failure create_exclusive(int folder_fd, const std::string& name, bool read_too,
                             UniqueFd& file) override {
        const int access = read_too ? O_RDWR : O_WRONLY;
        file.reset(::openat(folder_fd, name.c_str(),
                            O_CREAT | O_EXCL | access | O_NOFOLLOW | O_CLOEXEC, 0600));
        return file ? Failure() : Failure::errno_value(errno);
    }

    Failure create_unnamed(int folder_fd, const std::string&, UniqueFd& file) override {
        file.reset(::openat(folder_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        return file ? Failure() : Failure::errno_value(errno);
    }

    // Through /proc: linkat's own way (AT_EMPTY_PATH) needs a privilege users lack.
    Failure link_unnamed(const UniqueFd& file, int folder_fd, const std::string& name) override {
        const std::string self = "/proc/self/fd/" + std::to_string(file.get());
        return from_errno(
            ::linkat(AT_FDCWD, self.c_str(), folder_fd, name.c_str(), AT_SYMLINK_FOLLOW));
    }

    Failure name_taken(int folder_fd, const std::string& name, bool& taken) override {
        struct stat info {};
        taken = ::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
        if (!taken && errno != ENOENT)
            return Failure::errno_value(errno);
        return {};
    }

    Failure write(int fd, std::span<const std::uint8_t> bytes) override {
        return write_fully(fd, bytes.data(), bytes.size());
    }

    Failure write_at(int fd, std::span<const std::uint8_t> bytes, off_t offset) override {
        return write_fully_at(fd, bytes.data(), bytes.size(), offset);
    }

    void start_writeback(int fd, off_t offset, off_t length) override {
        // A file system that refuses it just flushes everything later.
        ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
    }

    Failure flush(int fd) override { return from_errno(::fsync(fd)); }

    Failure close(UniqueFd& file) override { return file.close(); }

    Failure rename(int folder_fd, const std::string& from, const std::string& to,
                   bool replace) override {
        if (replace)
            return from_errno(::renameat(folder_fd, from.c_str(), folder_fd, to.c_str()));
        return from_errno(
            ::renameat2(folder_fd, from.c_str(), folder_fd, to.c_str(), RENAME_NOREPLACE));
    }

    Failure remove(int folder_fd, const std::string& name) override {
        return from_errno(::unlinkat(folder_fd, name.c_str(), 0));
    }
};

} // namespace

DiskInterface& real_disk() {
    static RealDisk disk;
    return disk;
}

} // namespace rux

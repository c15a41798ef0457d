#include "container_output.h"

#include "merge_job.h"
#include "rux/paths.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace rux {
namespace {

constexpr unsigned max_temporary_counter = 1000000;
// Copying an already scrambled body from one temporary file to another.
constexpr std::size_t copy_chunk_size = 1 << 20;
// The disk is handed each run of this many bytes as soon as it is written, so that the flush
// before the rename waits only for the last run instead of the whole container.
constexpr off_t writeback_run = 8 << 20;

Failure system_failure(const std::string& action, const std::string& path, int error) {
    return Failure::system(action + " " + path, error);
}

} // namespace

TargetFolder::TargetFolder(std::string target)
    : target_(std::move(target)), name_(last_component(target_)) {}

Failure TargetFolder::open() {
    if (fd_)
        return {};
    const std::string folder = parent_of(target_);
    fd_.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd_)
        return system_failure("cannot open the folder", folder, errno);
    return {};
}

Failure TargetFolder::target_exists(bool& exists) {
    exists = false;
    if (Failure failure = open()) {
        const int error = failure.error_number();
        return error == ENOENT || error == ENOTDIR ? Failure() : failure;
    }
    struct stat info {};
    exists = ::fstatat(fd(), name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT)
        return system_failure("cannot examine", target_, errno);
    return {};
}

Failure TargetFolder::check_replaceable() const {
    struct stat info {};
    if (::fstatat(fd(), name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Failure() : system_failure("cannot examine", target_, errno);
    if (S_ISLNK(info.st_mode)) // the link is replaced, never what it points to
        return {};
    if (S_ISDIR(info.st_mode))
        return system_failure("cannot replace", target_, EISDIR);
    if ((info.st_mode & S_IWUSR) == 0)
        return system_failure("cannot replace", target_, EACCES);
    if (::faccessat(fd(), name_.c_str(), W_OK, AT_EACCESS) != 0)
        return system_failure("cannot replace", target_, errno);
    return {};
}

// One temporary file in the target's folder; removed when dropped unless it was renamed.
class TemporaryFileOutput::File {
public:
    File(TargetFolder& folder, DiskInterface& disk) : folder_(folder), disk_(disk) {}
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() {
        fd_.reset();
        if (!name_.empty())
            (void)disk_.remove(folder_.fd(), name_);
    }

    Failure create() {
        if (Failure failure = folder_.open())
            return failure;
        for (unsigned counter = 0; counter < max_temporary_counter; ++counter) {
            std::string candidate = "t_" + folder_.name() + std::to_string(counter);
            const Failure failure = disk_.create_exclusive(folder_.fd(), candidate, true, fd_);
            if (!failure) {
                name_ = std::move(candidate);
                path_ = temporary_path(folder_.target(), counter);
                return {};
            }
            if (failure.error_number() != EEXIST)
                return failure.about("cannot create " + temporary_path(folder_.target(), counter));
        }
        return system_failure("cannot create a temporary file beside", folder_.target(), EEXIST);
    }
    int fd() const { return fd_.get(); }
    const std::string& path() const { return path_; }

    Failure write(std::span<const std::uint8_t> bytes) {
        if (const Failure failure = disk_.write(fd(), bytes))
            return failure.about("cannot write " + path_);
        written_ += static_cast<off_t>(bytes.size());
        if (written_ - handed_to_disk_ >= writeback_run) {
            // Only a start: the flush before the rename still decides success.
            disk_.start_writeback(fd(), handed_to_disk_, written_ - handed_to_disk_);
            handed_to_disk_ = written_;
        }
        return {};
    }

    Failure write_at_start(std::span<const std::uint8_t> bytes) {
        if (const Failure failure = disk_.write_at(fd(), bytes, 0))
            return failure.about("cannot write " + path_);
        return {};
    }

    // Flushed to the disk, then renamed to the target, then the folder flushed, so a reported
    // success survives a power cut.
    Failure become_target(bool replace) {
        if (const Failure failure = disk_.flush(fd()))
            return failure.about("cannot write " + path_);
        if (const Failure failure = disk_.close(fd_))
            return failure.about("cannot write " + path_);
        if (Failure failure = replace ? rename_replacing() : rename_without_replacing())
            return failure;
        name_.clear();
        // The container is complete under its name already; a folder that cannot be flushed
        // (some file systems refuse) changes nothing the user could act on.
        (void)disk_.flush(folder_.fd());
        return {};
    }

private:
    Failure rename_replacing() const {
        return disk_.rename(folder_.fd(), name_, folder_.name(), true)
            .about("cannot replace " + folder_.target());
    }
    Failure rename_without_replacing() const {
        Failure failure = disk_.rename(folder_.fd(), name_, folder_.name(), false);
        const int error = failure.error_number();
        // File systems without the flag: the target was checked at the start.
        if (error == EINVAL || error == ENOSYS)
            failure = disk_.rename(folder_.fd(), name_, folder_.name(), true);
        return failure.about("cannot create " + folder_.target());
    }

    TargetFolder& folder_;
    DiskInterface& disk_;
    std::string name_; // in the folder; empty once it is the container
    std::string path_; // for messages
    UniqueFd fd_;
    off_t written_ = 0;        // appended so far
    off_t handed_to_disk_ = 0; // the bytes before this have been handed to the disk
};

TemporaryFileOutput::TemporaryFileOutput(TargetFolder& folder, bool replace_target,
                                         DiskInterface& disk)
    : folder_(folder), disk_(disk), replace_target_(replace_target),
      file_(std::make_unique<File>(folder, disk)) {}

TemporaryFileOutput::~TemporaryFileOutput() = default;

Failure TemporaryFileOutput::create() {
    return file_->create();
}

const std::string& TemporaryFileOutput::path() const {
    return file_->path();
}

Failure TemporaryFileOutput::write(std::span<const std::uint8_t> bytes) {
    return file_->write(bytes);
}

Failure TemporaryFileOutput::replace_start(std::size_t old_length,
                                           std::span<const std::uint8_t> bytes,
                                           const Pause& pause) {
    if (bytes.size() == old_length)
        return file_->write_at_start(bytes);
    // Another length: the rest moves into a second temporary file behind the new start.
    auto moved = std::make_unique<File>(folder_, disk_);
    if (Failure failure = moved->create())
        return failure;
    if (Failure failure = moved->write(bytes))
        return failure;
    auto buffer = std::make_unique<std::uint8_t[]>(copy_chunk_size);
    auto offset = static_cast<off_t>(old_length);
    for (;;) {
        const ssize_t got = ::pread(file_->fd(), buffer.get(), copy_chunk_size, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return system_failure("cannot read", file_->path(), errno);
        if (got == 0)
            break;
        if (Failure failure = moved->write({buffer.get(), static_cast<std::size_t>(got)}))
            return failure;
        offset += got;
        if (Failure failure = pause())
            return failure;
    }
    file_ = std::move(moved);
    return {};
}

Failure TemporaryFileOutput::finish() {
    return file_->become_target(replace_target_);
}

Failure DescriptorOutput::write(std::span<const std::uint8_t> bytes) {
    return disk_.write(fd_, bytes).about("cannot write " + name_);
}

Failure DescriptorOutput::replace_start(std::size_t, std::span<const std::uint8_t>, const Pause&) {
    return system_failure("cannot rewrite", name_, ESPIPE);
}

Failure DescriptorOutput::finish() {
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    const Failure failure = disk_.flush(fd_);
    if (failure.error_number() == EINVAL)
        return {};
    return failure.about("cannot write " + name_);
}

} // namespace rux

#include "container_output.h"

#include "merge_job.h"
#include "rux/paths.h"
#include "rux/posix_file.h"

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
    explicit File(TargetFolder& folder) : folder_(folder) {}
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() {
        fd_.reset();
        if (!name_.empty())
            ::unlinkat(folder_.fd(), name_.c_str(), 0);
    }

    Failure create() {
        if (Failure failure = folder_.open())
            return failure;
        for (unsigned counter = 0; counter < max_temporary_counter; ++counter) {
            std::string candidate = "t_" + folder_.name() + std::to_string(counter);
            fd_.reset(::openat(folder_.fd(), candidate.c_str(),
                               O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600));
            if (fd_) {
                name_ = std::move(candidate);
                path_ = temporary_path(folder_.target(), counter);
                return {};
            }
            if (errno != EEXIST)
                return system_failure("cannot create", temporary_path(folder_.target(), counter),
                                      errno);
        }
        return system_failure("cannot create a temporary file beside", folder_.target(), EEXIST);
    }
    int fd() const { return fd_.get(); }
    const std::string& path() const { return path_; }

    Failure write(std::span<const std::uint8_t> bytes) {
        if (const Failure failure = write_fully(fd(), bytes.data(), bytes.size()))
            return failure.about("cannot write " + path_);
        written_ += static_cast<off_t>(bytes.size());
        if (written_ - handed_to_disk_ >= writeback_run) {
            // Only a start: the flush before the rename still decides success. A file system
            // that refuses it just flushes everything then.
            ::sync_file_range(fd(), handed_to_disk_, written_ - handed_to_disk_,
                              SYNC_FILE_RANGE_WRITE);
            handed_to_disk_ = written_;
        }
        return {};
    }

    // Flushed to the disk, then renamed to the target, then the folder flushed, so a reported
    // success survives a power cut.
    Failure become_target(bool replace) {
        if (::fsync(fd()) != 0)
            return system_failure("cannot write", path_, errno);
        if (const Failure failure = fd_.close())
            return failure.about("cannot write " + path_);
        if (Failure failure = replace ? rename_replacing() : rename_without_replacing())
            return failure;
        name_.clear();
        // The container is complete under its name already; a folder that cannot be flushed
        // (some file systems refuse) changes nothing the user could act on.
        ::fsync(folder_.fd());
        return {};
    }

private:
    Failure rename_replacing() const {
        if (::renameat(folder_.fd(), name_.c_str(), folder_.fd(), folder_.name().c_str()) != 0)
            return system_failure("cannot replace", folder_.target(), errno);
        return {};
    }
    Failure rename_without_replacing() const {
        const int folder = folder_.fd();
        const char* target = folder_.name().c_str();
        if (::renameat2(folder, name_.c_str(), folder, target, RENAME_NOREPLACE) == 0)
            return {};
        if (errno == EEXIST)
            return system_failure("cannot create", folder_.target(), EEXIST);
        // File systems without the flag: the target was checked at the start.
        if ((errno == EINVAL || errno == ENOSYS) &&
            ::renameat(folder, name_.c_str(), folder, target) == 0)
            return {};
        return system_failure("cannot create", folder_.target(), errno);
    }

    TargetFolder& folder_;
    std::string name_; // in the folder; empty once it is the container
    std::string path_; // for messages
    UniqueFd fd_;
    off_t written_ = 0;        // appended so far
    off_t handed_to_disk_ = 0; // the bytes before this have been handed to the disk
};

TemporaryFileOutput::TemporaryFileOutput(TargetFolder& folder, bool replace_target)
    : folder_(folder), replace_target_(replace_target), file_(std::make_unique<File>(folder)) {}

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
    if (bytes.size() == old_length) {
        if (const Failure failure = write_fully_at(file_->fd(), bytes.data(), bytes.size(), 0))
            return failure.about("cannot write " + file_->path());
        return {};
    }
    // Another length: the rest moves into a second temporary file behind the new start.
    auto moved = std::make_unique<File>(folder_);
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
    if (const Failure failure = write_fully(fd_, bytes.data(), bytes.size()))
        return failure.about("cannot write " + name_);
    return {};
}

Failure DescriptorOutput::replace_start(std::size_t, std::span<const std::uint8_t>, const Pause&) {
    return system_failure("cannot rewrite", name_, ESPIPE);
}

Failure DescriptorOutput::finish() {
    struct stat info {};
    if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && ::fsync(fd_) != 0 && errno != EINVAL)
        return system_failure("cannot write", name_, errno);
    return {};
}

} // namespace rux

/*
 * Reads bytes in sequence, or at a given offset, from a block of memory or a file. read() and
 * skip() share one position, while read_at() leaves it alone. Sequential calls report a short
 * count at the end or on an error; FileSource keeps the error in failure_, which tells the two
 * apart. Its small reads pass through a buffer, so the descriptor's own position can be ahead of
 * the reader's.
 */
#include "rux/byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rux {

// position_ never passes the end, so the subtraction cannot wrap. At the end this returns 0
// without touching the buffer.
std::size_t MemorySource::read(std::uint8_t* buffer, std::size_t size) {
    const std::size_t count = std::min(size, bytes_.size() - position_);
    if (count == 0)
        return 0;
    std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
    return count;
}

// Moves no further than the end and returns the real distance: at position 7 of 10 bytes, skip(5)
// gives 3.
std::int64_t MemorySource::skip(std::int64_t count) {
    if (count <= 0)
        return 0;
    const std::size_t moved = std::min(static_cast<std::size_t>(count), bytes_.size() - position_);
    position_ += moved;
    return static_cast<std::int64_t>(moved);
}

// An offset at or past the end is no failure; got is simply 0. Testing the offset first keeps the
// subtraction from wrapping.
Failure MemorySource::read_at(std::uint64_t offset, std::span<std::uint8_t> bytes,
                              std::size_t& got) const {
    got = 0;
    if (offset < bytes_.size()) {
        got =
            static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), bytes_.size() - offset));
        std::memcpy(bytes.data(), bytes_.data() + offset, got);
    }
    return {};
}

FileSource::~FileSource() {
    close();
}

// Drops any file already open, even if the new one cannot be opened.
Failure FileSource::open(const std::string& path) {
    close();
    // O_NONBLOCK: opening a FIFO must not wait for a writer. FIFOs, devices and sockets are
    // refused, they could hold the reader forever; a folder fails on its first read.
    fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd_)
        return failure_ = Failure::errno_value(errno);
    struct stat info {};
    int refusal = 0;
    if (::fstat(fd_.get(), &info) != 0)
        refusal = errno;
    else if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        refusal = ENOTSUP;
    // The error number was saved in refusal because close() may change errno. failure_ is set
    // after close(), which clears it.
    if (refusal != 0) {
        close();
        return failure_ = Failure::errno_value(refusal);
    }
    ::fcntl(fd_.get(), F_SETFL, ::fcntl(fd_.get(), F_GETFL) & ~O_NONBLOCK);
    // A folder counts as open but not regular, with length 0. The length is the one at opening and
    // does not follow later changes.
    regular_ = S_ISREG(info.st_mode);
    length_ = regular_ ? static_cast<std::uint64_t>(info.st_size) : 0;
    return {};
}

// pread() takes its own offset, so the sequential position and the buffer stay as they are.
// Reaching the end early is success with got below the requested size; on failure got still counts
// the bytes that arrived.
Failure FileSource::read_at(std::uint64_t offset, std::span<std::uint8_t> bytes,
                            std::size_t& got) const {
    got = 0;
    while (got < bytes.size()) {
        const ssize_t count = ::pread(fd_.get(), bytes.data() + got, bytes.size() - got,
                                      static_cast<off_t>(offset + got));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return Failure(system_reason(errno), errno);
        if (count == 0)
            break;
        got += static_cast<std::size_t>(count);
    }
    return {};
}

void FileSource::close() {
    fd_.reset();
    regular_ = false;
    length_ = 0;
    failure_ = {};
    begin_ = end_ = 0;
}

// Works only for regular files. The buffer is emptied because its bytes belong to the old
// position, and clearing the failure lets read() try again.
bool FileSource::rewind() {
    if (!fd_ || !regular_ || ::lseek(fd_.get(), 0, SEEK_SET) != 0)
        return false;
    failure_ = {};
    begin_ = end_ = 0;
    return true;
}

namespace {

// One read(2) that survives interruptions; -1 with errno set on failure.
ssize_t read_some(int fd, std::uint8_t* buffer, std::size_t size) {
    for (;;) {
        const ssize_t count = ::read(fd, buffer, size);
        if (count >= 0 || errno != EINTR)
            return count;
    }
}

} // namespace

// Keeps going until the request is met, the file ends or a read fails. Bytes obtained before a
// failure are still returned, and the kept failure stops later reads from asking the system again.
std::size_t FileSource::read(std::uint8_t* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        if (begin_ == end_) {
            if (!fd_ || failure_)
                break;
            // A large request goes straight to its destination instead of through the buffer.
            const bool direct = size - done >= sizeof buffer_;
            std::uint8_t* target = direct ? buffer + done : buffer_;
            const std::size_t wanted = direct ? size - done : sizeof buffer_;
            const ssize_t count = read_some(fd_.get(), target, wanted);
            if (count < 0) {
                failure_ = Failure::errno_value(errno);
                break;
            }
            // The end is not remembered, so a later call asks again and can see bytes added since.
            if (count == 0)
                break;
            if (direct) {
                done += static_cast<std::size_t>(count);
                continue;
            }
            begin_ = 0;
            end_ = static_cast<std::size_t>(count);
        }
        const std::size_t taken = std::min(size - done, end_ - begin_);
        std::memcpy(buffer + done, buffer_ + begin_, taken);
        begin_ += taken;
        done += taken;
    }
    return done;
}

// Uses up the buffer first, since the descriptor already stands behind those bytes. With 100
// buffered, skip(250) leaves 150 to seek; if the file has only 120 more, the result is 220.
std::int64_t FileSource::skip(std::int64_t count) {
    if (count <= 0)
        return 0;
    const auto buffered = std::min(static_cast<std::int64_t>(end_ - begin_), count);
    begin_ += static_cast<std::size_t>(buffered);
    std::int64_t rest = count - buffered;
    if (rest == 0 || !fd_ || failure_)
        return buffered;
    struct stat info {};
    const off_t position = ::lseek(fd_.get(), 0, SEEK_CUR);
    // The size is asked for afresh, as the file may have changed since opening. If it shrank below
    // the position, the distance becomes 0 rather than negative.
    if (position >= 0 && ::fstat(fd_.get(), &info) == 0 && S_ISREG(info.st_mode)) {
        // Seeking past the end would succeed silently; only bytes that exist count.
        rest = std::min<std::int64_t>(rest, std::max<std::int64_t>(0, info.st_size - position));
        if (::lseek(fd_.get(), static_cast<off_t>(position + rest), SEEK_SET) < 0) {
            failure_ = Failure::errno_value(errno);
            return buffered;
        }
        return buffered + rest;
    }
    return buffered + skip_by_reading(*this, rest);
}

// Moves forward by reading and discarding: 10000 bytes take reads of 4096, 4096 and 1808. A short
// read means the end or a failure and stops the loop.
std::int64_t skip_by_reading(ByteSource& source, std::int64_t count) {
    std::int64_t dropped = 0;
    std::uint8_t scratch[4096];
    while (dropped < count) {
        const auto wanted = static_cast<std::size_t>(
            std::min<std::int64_t>(count - dropped, static_cast<std::int64_t>(sizeof scratch)));
        const std::size_t got = source.read(scratch, wanted);
        dropped += static_cast<std::int64_t>(got);
        if (got < wanted)
            break;
    }
    return dropped;
}

} // namespace rux

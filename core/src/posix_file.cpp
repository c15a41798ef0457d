#include "rux/posix_file.h"

#include <cerrno>
#include <unistd.h>

namespace rux {
namespace {

// Calls write_some(bytes, size, done) until every byte is out; retries interruptions.
template <typename WriteSome>
Failure write_until_done(const std::uint8_t* bytes, std::size_t size, WriteSome write_some) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = write_some(bytes + done, size - done, done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return Failure::errno_value(written < 0 ? errno : EIO);
        done += static_cast<std::size_t>(written);
    }
    return {};
}

} // namespace

Failure write_fully(int fd, const std::uint8_t* bytes, std::size_t size) {
    return write_until_done(bytes, size,
                            [fd](const std::uint8_t* from, std::size_t count, std::size_t) {
                                return ::write(fd, from, count);
                            });
}

Failure write_fully_at(int fd, const std::uint8_t* bytes, std::size_t size, off_t offset) {
    return write_until_done(
        bytes, size, [fd, offset](const std::uint8_t* from, std::size_t count, std::size_t done) {
            return ::pwrite(fd, from, count, offset + static_cast<off_t>(done));
        });
}

} // namespace rux

#include "rux/unique_fd.h"

#include <cerrno>
#include <unistd.h>

namespace rux {

void UniqueFd::reset(int fd) {
    if (fd_ >= 0 && fd_ != fd)
        ::close(fd_);
    fd_ = fd;
}

Failure UniqueFd::close() {
    if (fd_ < 0)
        return {};
    // Linux releases the descriptor even when close fails, so it is never retried.
    const int result = ::close(std::exchange(fd_, -1));
    if (result == 0 || errno == EINTR)
        return {};
    return Failure::errno_value(errno);
}

} // namespace rux

#pragma once
// The one owner of a file descriptor.

#include "rux/failure.h"

#include <utility>

namespace rux {

/// Closes its descriptor when destroyed; moves, never copies.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    explicit operator bool() const { return is_open(); }
    /// Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }
    /// Closes the held descriptor (errors ignored) and holds fd instead.
    void reset(int fd = -1);
    /// Closes now and says how: some file systems report a late write failure only here.
    /// The system's reason; name what was closed with Failure::about().
    Failure close();

private:
    int fd_ = -1;
};

} // namespace rux

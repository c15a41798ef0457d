#pragma once
// Whole writes to a file descriptor, retried on interruption.

#include "rux/failure.h"

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace rux {

/// Every byte written, or the system's reason (EIO for a write of nothing); name what was
/// written with Failure::about().
Failure write_fully(int fd, const std::uint8_t* bytes, std::size_t size);
Failure write_fully_at(int fd, const std::uint8_t* bytes, std::size_t size, off_t offset);

} // namespace rux

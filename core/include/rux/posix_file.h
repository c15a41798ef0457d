#pragma once
// Whole writes to a file descriptor, retried on interruption.

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace rux {

// 0 when every byte was written, else the errno of the failure (EIO for a write of nothing).
int write_fully(int fd, const std::uint8_t* bytes, std::size_t size);
int write_fully_at(int fd, const std::uint8_t* bytes, std::size_t size, off_t offset);

} // namespace rux

#pragma once
// Shared routines of the container's writer and readers, and of the merge queue.

#include "rux/failure.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace rux {

// Exchanges the two 4-bit halves of every byte, in place. Its own inverse.
void swap_nibbles(std::span<std::uint8_t> bytes) noexcept;
void swap_nibbles(std::uint8_t* bytes, std::size_t size) noexcept;

// Creates every missing folder along path up to its last "/", outermost first.
// The first "/" is never acted on; the text after the last "/" is never created. New folders
// are owner-only: what is unpacked into them was hidden from everyone else. A non-folder in
// the way fails with ENOTDIR: "Cannot create folder PREFIX: reason".
Failure make_folders(const std::string& path);

// Merge queue helpers: a list text is "piece!piece!...!".
bool is_blank(std::string_view text);
void list_remove(std::string& list, std::string_view item);

} // namespace rux

#pragma once
// Shared routines of the container's writer and readers, and of the merge queue.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace rux {

// Lists of texts keep index 0 empty; entries start at index 1.
using TextList = std::vector<std::string>;

// Exchanges the two 4-bit halves of every byte, in place. Its own inverse.
void swap_nibbles(std::span<std::uint8_t> bytes) noexcept;
void swap_nibbles(std::uint8_t* bytes, std::size_t size) noexcept;

// Decodes Windows-1252 bytes into UTF-8 text, cut at the first zero byte.
std::string bytes_to_text(std::span<const std::uint8_t> bytes);

// True when list[start..] holds an entry exactly equal to text.
bool in_list(const TextList& list, std::string_view text, std::int32_t start);

struct FolderFailure {
    std::string folder;    // the prefix that could not be created
    std::error_code error; // the system's reason
    explicit operator bool() const { return static_cast<bool>(error); }
};

// Creates every missing folder along path up to its last "/", outermost first.
// The first "/" is never acted on; the text after the last "/" is never created. New folders
// are owner-only: what is unpacked into them was hidden from everyone else. A non-folder in
// the way fails with ENOTDIR.
FolderFailure make_folders(const std::string& path);

// Merge queue helpers: a list text is "piece!piece!...!".
bool is_blank(std::string_view text);
bool list_contains(std::string_view list, std::string_view item);
void list_remove(std::string& list, std::string_view item);

} // namespace rux

#pragma once
// Windows-1252, the single-byte code page of every header text.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rux {

// Every byte decodes; the five bytes Windows-1252 leaves undefined map to U+0081 etc.
std::string cp1252_to_utf8(std::span<const std::uint8_t> bytes);
std::string cp1252_to_utf8(std::string_view bytes);

// Nothing when the text is not valid UTF-8 or holds a character Windows-1252 lacks.
std::optional<std::string> utf8_to_cp1252(std::string_view utf8);

// Number of characters (code points) of valid UTF-8 text; invalid bytes count one each.
std::size_t utf8_length(std::string_view utf8);

} // namespace rux

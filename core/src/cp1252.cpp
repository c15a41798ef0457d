/*
 * Converts text between Windows-1252 and UTF-8. Toward UTF-8, runs of ASCII are copied whole and
 * other bytes are looked up in a table built at compile time, so every input converts. The other
 * way, each decoded code point is matched to a byte, and one without a match fails the whole text.
 */
#include "rux/cp1252.h"

#include "rux/utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace rux {

namespace {

// Code points of bytes 0x80-0x9F; the rest of the code page is Latin-1.
constexpr std::array<char32_t, 32> high_control_range = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes that the code page leaves undefined, such as 0x81, map to the code point of the same
// number, so they survive a round trip.
constexpr char32_t code_point_of(std::uint8_t byte) {
    return byte >= 0x80 && byte <= 0x9F ? high_control_range[byte - 0x80] : char32_t{byte};
}

struct Utf8Bytes {
    std::array<char, 4> bytes{};
    std::uint8_t length = 0;
};

// Three bytes are enough, as no code point of the table is above U+FFFF. U+00E9 gives 0xC3 0xA9,
// and U+20AC gives 0xE2 0x82 0xAC.
constexpr Utf8Bytes encode_utf8(char32_t cp) {
    Utf8Bytes out;
    if (cp < 0x80) {
        out.bytes[0] = static_cast<char>(cp);
        out.length = 1;
    } else if (cp < 0x800) {
        out.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
        out.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
        out.length = 2;
    } else {
        out.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
        out.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
        out.length = 3;
    }
    return out;
}

constexpr std::array<Utf8Bytes, 256> make_decode_table() {
    std::array<Utf8Bytes, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte)
        table[byte] = encode_utf8(code_point_of(static_cast<std::uint8_t>(byte)));
    return table;
}

constexpr std::array<Utf8Bytes, 256> decode_table = make_decode_table();

std::optional<std::uint8_t> byte_of(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<std::uint8_t>(cp);
    // U+20AC is found at index 0 and gives 0x80. U+0080 has no entry, so it is refused.
    for (std::size_t i = 0; i < high_control_range.size(); ++i) {
        if (high_control_range[i] == cp)
            return static_cast<std::uint8_t>(0x80 + i);
    }
    return std::nullopt;
}

} // namespace

std::string cp1252_to_utf8(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size());
    const std::uint8_t* next = bytes.data();
    const std::uint8_t* const end = next + bytes.size();
    while (next < end) {
        // Header texts are mostly ASCII, the same in both: copy such runs whole.
        const std::uint8_t* const run_end =
            std::find_if(next, end, [](std::uint8_t byte) { return byte >= 0x80; });
        text.append(reinterpret_cast<const char*>(next), static_cast<std::size_t>(run_end - next));
        if (run_end == end)
            break;
        const Utf8Bytes& utf8 = decode_table[*run_end];
        text.append(utf8.bytes.data(), utf8.length);
        next = run_end + 1;
    }
    return text;
}

std::string cp1252_to_utf8(std::string_view bytes) {
    return cp1252_to_utf8(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Returns no partial result: a malformed sequence or a character outside the code page gives
// nullopt, while empty input gives an empty string.
std::optional<std::string> utf8_to_cp1252(std::string_view utf8) {
    std::string bytes;
    // Each character takes at least one byte of UTF-8 and exactly one here, so this room is
    // enough.
    bytes.reserve(utf8.size());
    while (!utf8.empty()) {
        const detail::Decoded decoded = detail::decode_utf8(utf8);
        if (decoded.length == 0)
            return std::nullopt;
        const std::optional<std::uint8_t> byte = byte_of(decoded.code_point);
        if (!byte)
            return std::nullopt;
        bytes.push_back(static_cast<char>(*byte));
        utf8.remove_prefix(decoded.length);
    }
    return bytes;
}

std::size_t utf8_length(std::string_view utf8) {
    std::size_t count = 0;
    while (!utf8.empty()) {
        const detail::Decoded decoded = detail::decode_utf8(utf8);
        // A malformed byte counts as one character and is stepped over alone, so the loop moves on
        // with each pass.
        utf8.remove_prefix(decoded.length == 0 ? 1 : decoded.length);
        ++count;
    }
    return count;
}

} // namespace rux

#pragma once
// Strict UTF-8 decoding shared by the codec, the wildcard matcher and the windows' file names.

#include <cstddef>
#include <string_view>

namespace rux::detail {

struct Decoded {
    char32_t code_point = 0;
    std::size_t length = 0; // 0: not a valid sequence
};

// One strictly valid UTF-8 sequence at the start of text: no overlong forms, no surrogates.
inline Decoded decode_utf8(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    char32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
    } else {
        return {};
    }
    if (text.size() < length)
        return {};
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80)
            return {};
        cp = (cp << 6) | (next & 0x3F);
    }
    constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return {};
    return {cp, length};
}

// Bytes taken by the character at the start of text; an invalid byte counts as one character.
inline std::size_t character_length(std::string_view text) {
    const std::size_t length = decode_utf8(text).length;
    return length == 0 ? 1 : length;
}

} // namespace rux::detail

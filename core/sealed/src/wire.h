/*
 * Appends integers, raw bytes and length-prefixed text to a growing vector, and reads integers
 * back.
 */
#pragma once
// Little-endian integers in and out of byte vectors, as the format stores them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace rux::sealed::wire {

// Lowest byte first: a 16-bit 0x1234 goes out as 0x34, 0x12.
template <typename Unsigned> void put(std::vector<std::uint8_t>& out, Unsigned value) {
    for (std::size_t i = 0; i < sizeof(Unsigned); ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void put_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The length goes first in 16 bits, so callers must keep the text within 65535 bytes.
inline void put_text(std::vector<std::uint8_t>& out, std::string_view text) {
    put<std::uint16_t>(out, static_cast<std::uint16_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// There is no bounds check: bytes must point at sizeof(Unsigned) readable bytes.
template <typename Unsigned> Unsigned get(const std::uint8_t* bytes) {
    Unsigned value = 0;
    for (std::size_t i = 0; i < sizeof(Unsigned); ++i)
        value |= static_cast<Unsigned>(static_cast<Unsigned>(bytes[i]) << (8 * i));
    return value;
}

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace rux::sealed::wire

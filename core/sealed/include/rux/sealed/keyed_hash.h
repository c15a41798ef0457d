#pragma once
// Hashing names that come from a container or a tree: whoever writes the names cannot make
// them collide, since the key is new in every run (SipHash-2-4, crypto_shorthash). An
// unkeyed hash (std::hash) lets names be built to share one value and turns a table of them
// quadratic.

#include <array>
#include <cstdint>
#include <string_view>

namespace rux::sealed {

class KeyedHash {
public:
    /// A fresh random key.
    KeyedHash();
    std::uint64_t operator()(std::string_view text) const;

private:
    std::array<unsigned char, 16> key_{};
};

} // namespace rux::sealed

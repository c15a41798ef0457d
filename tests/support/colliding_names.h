#pragma once
// Names built to share one value of the standard library's string hash (libstdc++'s, which has
// a fixed seed): what a table of names keyed by that hash turns quadratic on.

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace rux::test {

// The string hash of libstdc++ on 64 bits starts from h = seed ^ (length * m), a fixed seed,
// and mixes each 8-byte block k in as h = (h ^ mix(k)) * m, with mix(k) = shift(k * m) * m
// and shift(v) = v ^ (v >> 47), both invertible. From a known state, two first blocks give
// two states whose difference a pair of second blocks can undo: pick one, and the other is
// mix's inverse of what it must be. Each such quad of blocks doubles a set of names of one
// hash.
inline constexpr std::uint64_t m = 0xc6a4a7935bd1e995ULL;
inline constexpr std::uint64_t seed = 0xc70f6907ULL;

inline std::uint64_t inverse_of_odd(std::uint64_t a) {
    std::uint64_t x = a; // Newton's iteration: each step doubles the correct low bits
    for (int i = 0; i < 6; ++i)
        x *= 2 - a * x;
    return x;
}

inline std::uint64_t shift(std::uint64_t v) {
    return v ^ (v >> 47);
}
inline std::uint64_t mix(std::uint64_t k) {
    return shift(k * m) * m;
}
inline std::uint64_t unmix(std::uint64_t d) {
    const std::uint64_t inverse = inverse_of_odd(m);
    return shift(d * inverse) * inverse; // shift is its own inverse
}
inline std::uint64_t block_of(const std::string& text, std::size_t at) {
    std::uint64_t block = 0;
    std::memcpy(&block, text.data() + at, 8);
    return block;
}

// A block that can stand in a stored name of both kinds and in a file name: printable ASCII
// without "!", "\", "/", ".", "*" or "?".
inline bool usable(std::uint64_t block) {
    for (int i = 0; i < 8; ++i) {
        const auto c = static_cast<unsigned char>(block >> (8 * i));
        if (c < 0x21 || c > 0x7E || c == '!' || c == '\\' || c == '/' || c == '.' || c == '*' ||
            c == '?')
            return false;
    }
    return true;
}

inline std::string as_text(std::uint64_t block) {
    std::string text(8, '\0');
    std::memcpy(text.data(), &block, 8);
    return text;
}

// A block of capital letters; with a separator, that is its last byte (a folder ends there).
inline std::uint64_t random_block(std::mt19937_64& random, char separator = 0) {
    std::uint64_t block = 0;
    for (int i = 0; i < 8; ++i)
        block |= static_cast<std::uint64_t>(0x41 + random() % 26) << (8 * i);
    if (separator != 0)
        block = (block & 0x00FF'FFFF'FFFF'FFFFULL) |
                (std::uint64_t{static_cast<unsigned char>(separator)} << 56);
    return block;
}

// 2^quads different names of one hash, each prefix followed by 16 * quads bytes; prefix must
// be a whole number of 8-byte blocks. In the first folder_quads quads the first block ends with
// separator, so that no part between separators is longer than a file name may be.
inline std::vector<std::string> colliding_names(int quads, const std::string& prefix = {},
                                                int folder_quads = 0, char separator = 0) {
    std::mt19937_64 random(20270102);
    const std::size_t length = prefix.size() + 16 * static_cast<std::size_t>(quads);
    std::uint64_t state = seed ^ (length * m);
    for (std::size_t at = 0; at < prefix.size(); at += 8)
        state = (state ^ mix(block_of(prefix, at))) * m;
    std::vector<std::string> names{prefix};
    for (int q = 0; q < quads; ++q) {
        const char ends_with = q < folder_quads ? separator : 0;
        const std::uint64_t a = random_block(random, ends_with);
        std::uint64_t a_twin = a;
        while (a_twin == a)
            a_twin = random_block(random, ends_with);
        const std::uint64_t after_a = (state ^ mix(a)) * m;
        const std::uint64_t after_twin = (state ^ mix(a_twin)) * m;
        std::uint64_t b = 0;
        std::uint64_t b_twin = 0;
        do {
            b = random_block(random);
            b_twin = unmix(mix(b) ^ after_a ^ after_twin);
        } while (!usable(b_twin));
        state = (after_a ^ mix(b)) * m;
        std::vector<std::string> longer;
        longer.reserve(names.size() * 2);
        for (const std::string& name : names) {
            longer.push_back(name + as_text(a) + as_text(b));
            longer.push_back(name + as_text(a_twin) + as_text(b_twin));
        }
        names = std::move(longer);
    }
    return names;
}

// The names are built for libstdc++'s hash; another standard library's would not collide,
// and these tests would then show nothing.
inline bool hash_is_the_one_built_for(const std::vector<std::string>& names) {
    return std::hash<std::string>{}(names[0]) == std::hash<std::string>{}(names[1]);
}

} // namespace rux::test

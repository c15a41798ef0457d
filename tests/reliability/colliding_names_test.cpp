// Names built to share one value of the standard library's string hash, which has a fixed
// seed: a check for names stored twice, or a table of listed paths, that buckets names by
// that hash turns quadratic on them (131,072 such names cost about an hour). Each run here
// must end as quickly as it does for ordinary names; the unit tests' timeout catches one
// that does not.

#include "support/rux_runner.h"
#include "support/stored_files.h"
#include "support/temp_tree.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using rux::test::describe;
using rux::test::run_rux;
using rux::test::RuxOptions;
using rux::test::RuxRun;
using rux::test::TempTree;

// The string hash of libstdc++ on 64 bits starts from h = seed ^ (length * m), a fixed seed,
// and mixes each 8-byte block k in as h = (h ^ mix(k)) * m, with mix(k) = shift(k * m) * m
// and shift(v) = v ^ (v >> 47), both invertible. From a known state, two first blocks give
// two states whose difference a pair of second blocks can undo: pick one, and the other is
// mix's inverse of what it must be. Each such quad of blocks doubles a set of names of one
// hash.
constexpr std::uint64_t m = 0xc6a4a7935bd1e995ULL;
constexpr std::uint64_t seed = 0xc70f6907ULL;

std::uint64_t inverse_of_odd(std::uint64_t a) {
    std::uint64_t x = a; // Newton's iteration: each step doubles the correct low bits
    for (int i = 0; i < 6; ++i)
        x *= 2 - a * x;
    return x;
}

std::uint64_t shift(std::uint64_t v) {
    return v ^ (v >> 47);
}
std::uint64_t mix(std::uint64_t k) {
    return shift(k * m) * m;
}
std::uint64_t unmix(std::uint64_t d) {
    const std::uint64_t inverse = inverse_of_odd(m);
    return shift(d * inverse) * inverse; // shift is its own inverse
}
std::uint64_t block_of(const std::string& text, std::size_t at) {
    std::uint64_t block = 0;
    std::memcpy(&block, text.data() + at, 8);
    return block;
}

// A block that can stand in a stored name of both kinds and in a file name: printable ASCII
// without "!", "\", "/", ".", "*" or "?".
bool usable(std::uint64_t block) {
    for (int i = 0; i < 8; ++i) {
        const auto c = static_cast<unsigned char>(block >> (8 * i));
        if (c < 0x21 || c > 0x7E || c == '!' || c == '\\' || c == '/' || c == '.' || c == '*' ||
            c == '?')
            return false;
    }
    return true;
}

std::string as_text(std::uint64_t block) {
    std::string text(8, '\0');
    std::memcpy(text.data(), &block, 8);
    return text;
}

// A block of capital letters; with a separator, that is its last byte (a folder ends there).
std::uint64_t random_block(std::mt19937_64& random, char separator = 0) {
    std::uint64_t block = 0;
    for (int i = 0; i < 8; ++i)
        block |= static_cast<std::uint64_t>(0x41 + random() % 26) << (8 * i);
    if (separator != 0)
        block = (block & 0x00FF'FFFF'FFFF'FFFFULL) |
                (std::uint64_t{static_cast<unsigned char>(separator)} << 56);
    return block;
}

// 2^quads different names of one hash, each prefix followed by 16 * quads bytes; prefix is a
// whole number of blocks. In the first folder_quads quads the first block ends with
// separator, so that no part between separators is longer than a file name may be.
std::vector<std::string> colliding_names(int quads, const std::string& prefix = {},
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
bool hash_is_the_one_built_for(const std::vector<std::string>& names) {
    return std::hash<std::string>{}(names[0]) == std::hash<std::string>{}(names[1]);
}

TEST(CollidingNames, TheConstructionReallyCollides) {
    const std::vector<std::string> names = colliding_names(3);
    ASSERT_EQ(names.size(), 8u);
    if (!hash_is_the_one_built_for(names))
        GTEST_SKIP() << "this standard library's string hash is not libstdc++'s";
    for (std::size_t i = 1; i < names.size(); ++i) {
        const std::string& name = names[i];
        EXPECT_NE(name, names.front());
        EXPECT_EQ(std::hash<std::string>{}(name), std::hash<std::string>{}(names.front()));
    }
}

// rux extract checks the names stored twice before it writes anything. The names lead out of
// the export folder ("..\\"), so each is refused with a message and no file is made: the run
// costs the check and little else.
TEST(CollidingNames, AnExportOfThemIsNotQuadratic) {
    TempTree tree;
    std::vector<rux::test::StoredFile> files;
    std::vector<std::string> names = colliding_names(16, "..\\AAAAA");
    if (!hash_is_the_one_built_for(names))
        GTEST_SKIP() << "this standard library's string hash is not libstdc++'s";
    for (std::string& name : names)
        files.push_back({std::move(name), "x"});
    ASSERT_EQ(files.size(), 65536u);
    const std::string container =
        tree.write("c.rux", rux::test::scrambled_container("", "n", files));
    RuxOptions options;
    options.input = "\n";
    const RuxRun run =
        run_rux({"extract", "-q", "--password-stdin", container, tree.path("out")}, options);
    EXPECT_EQ(run.exit_code, 4) << describe(run);
    EXPECT_TRUE(fs::is_empty(tree.path("out")));
}

// The merge keeps the listed paths in a table to pass over a path listed twice.
TEST(CollidingNames, AMergeOfThemIsNotQuadratic) {
    TempTree tree;
    std::string folder = tree.path("d");
    folder += std::string(8 - (folder.size() + 1) % 8, 'd');
    fs::create_directories(folder);
    // The paths collide: the folder's part is a whole number of blocks, built in.
    const std::vector<std::string> paths = colliding_names(17, folder + "/", 9, '/');
    ASSERT_EQ(paths.size(), 131072u);
    if (!hash_is_the_one_built_for(paths))
        GTEST_SKIP() << "this standard library's string hash is not libstdc++'s";
    for (const std::string& path : paths) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "x";
    }
    RuxOptions options;
    options.input = "pw\n";
    const RuxRun run = run_rux(
        {"merge", "--scrambled", "--password-stdin", tree.path("c.rux"), "-r", folder}, options);
    EXPECT_EQ(run.exit_code, 0) << describe(run);
}

} // namespace

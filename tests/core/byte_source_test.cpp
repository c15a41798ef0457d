/*
 * Checks that a file-backed and a memory-backed source hand out the same bytes through one
 * interface, whether read in sequence, skipped over or read by offset. The fixture writes one
 * computed string to disk and keeps a copy in memory, so each result can be compared with the
 * string at the offset it should have come from. Sequential reads and skips move a position that
 * the next call starts from, while reads by offset name their own start and can run on several
 * threads.
 */
#include "rux/byte_source.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t file_size = 200000; // more than three buffers

// The quotient keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256 is 1792
// + 1, which truncates to 1. Data shifted by 256 or by 65536 bytes therefore compares unequal.
std::string numbered_bytes() {
    std::string bytes(file_size, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

class Sources : public testing::Test {
protected:
    void SetUp() override {
        contents = numbered_bytes();
        ASSERT_FALSE(file.open(tree.write("c.rux", contents)));
        memory_bytes.assign(contents.begin(), contents.end());
    }

    // Declared before the file, so it is destroyed after it.
    rux::test::TempTree tree;
    std::string contents;
    std::vector<std::uint8_t> memory_bytes;
    rux::FileSource file;
};

// Reads everything in pieces of the given sizes, one after the other, over and over.
std::string read_all(rux::ByteSource& source, const std::vector<std::size_t>& pieces) {
    std::string result;
    // 131072 bytes, as large as the largest piece asked for below; a larger piece would overrun
    // it.
    std::vector<std::uint8_t> buffer(1 << 17);
    for (std::size_t i = 0;; ++i) {
        const std::size_t wanted = pieces[i % pieces.size()];
        const std::size_t got = source.read(buffer.data(), wanted);
        result.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
        // Only a short read ends the loop, so pieces must not be zero. With pieces of 100000 the
        // first two reads are full and a third, returning 0, ends it.
        if (got < wanted)
            return result;
    }
}

TEST_F(Sources, ReadGivesTheBytesInOrderWhateverThePieceSizes) {
    for (const auto& pieces : std::vector<std::vector<std::size_t>>{
             {1}, {101}, {11, 14, 31}, {65536}, {100000}, {1 << 17}, {3, 70000}}) {
        rux::FileSource source;
        ASSERT_FALSE(source.open(tree.path("c.rux")));
        EXPECT_EQ(read_all(source, pieces), contents);
        EXPECT_FALSE(source.failure());
        rux::MemorySource memory(memory_bytes);
        EXPECT_EQ(read_all(memory, pieces), contents);
    }
}

TEST_F(Sources, SkipMovesOnAndCountsOnlyBytesThatExist) {
    rux::MemorySource memory(memory_bytes);
    for (rux::ByteSource* source :
         {static_cast<rux::ByteSource*>(&file), static_cast<rux::ByteSource*>(&memory)}) {
        std::uint8_t byte = 0;
        ASSERT_EQ(source->read(&byte, 1), 1u);
        EXPECT_EQ(source->skip(9), 9); // inside the buffer
        ASSERT_EQ(source->read(&byte, 1), 1u);
        EXPECT_EQ(byte, static_cast<std::uint8_t>(contents[10]));
        EXPECT_EQ(source->skip(150000), 150000); // beyond it
        ASSERT_EQ(source->read(&byte, 1), 1u);
        EXPECT_EQ(byte, static_cast<std::uint8_t>(contents[150011]));
        // The reads and skips so far add up to 1 + 9 + 1 + 150000 + 1 = 150012, so 49988 bytes are
        // left to count.
        EXPECT_EQ(source->skip(1000000), static_cast<std::int64_t>(file_size - 150012));
        EXPECT_EQ(source->read(&byte, 1), 0u);
        EXPECT_EQ(source->skip(5), 0);
        EXPECT_FALSE(source->failure());
    }
}

TEST_F(Sources, ByOffsetFromAnyThreadAndFromTheStartAgain) {
    rux::MemorySource memory(memory_bytes);
    ASSERT_NE(file.positioned(), nullptr);
    for (const rux::PositionedSource* source : {file.positioned(), memory.positioned()}) {
        EXPECT_EQ(source->length(), file_size);
        std::vector<std::thread> readers;
        std::vector<std::string> got(4);
        for (std::size_t t = 0; t < got.size(); ++t) {
            // The index is captured by value because the loop goes on changing it; each thread
            // writes only its own string. The last range starts at 150000 and gets 50000 bytes,
            // cut short just as substr cuts it.
            readers.emplace_back([&, t] {
                std::vector<std::uint8_t> bytes(70000);
                std::size_t count = 0;
                EXPECT_FALSE(source->read_at(t * 50000, bytes, count));
                got[t].assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
            });
        }
        for (std::thread& reader : readers)
            reader.join();
        for (std::size_t t = 0; t < got.size(); ++t)
            EXPECT_EQ(got[t], contents.substr(t * 50000, 70000)) << t;
        std::vector<std::uint8_t> past(10);
        // Starts at 1 so that the check for 0 proves the call wrote it.
        std::size_t count = 1;
        EXPECT_FALSE(source->read_at(file_size + 5, past, count));
        EXPECT_EQ(count, 0u);
    }
    std::uint8_t byte = 0;
    ASSERT_EQ(file.skip(1000), 1000);
    ASSERT_TRUE(file.rewind());
    ASSERT_EQ(file.read(&byte, 1), 1u);
    EXPECT_EQ(byte, static_cast<std::uint8_t>(contents[0]));
}

TEST(FileSourceErrors, OpenAndReadGiveTheSystemReason) {
    rux::test::TempTree tree;
    rux::FileSource source;
    EXPECT_EQ(source.open(tree.path("gone")).error_number(), ENOENT);
    EXPECT_EQ(source.failure().message(), rux::system_reason(ENOENT));
    // Opening a folder succeeds; it is the read that fails. That read returns 0 as at the end of
    // the data, so only failure() tells the two apart.
    ASSERT_FALSE(source.open(tree.path()));
    EXPECT_EQ(source.positioned(), nullptr) << "a folder has no bytes by offset";
    std::uint8_t byte = 0;
    EXPECT_EQ(source.read(&byte, 1), 0u);
    EXPECT_EQ(source.failure().error_number(), EISDIR);
}

} // namespace

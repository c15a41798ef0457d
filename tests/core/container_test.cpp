/*
 * Checks the container header from both sides: the append functions build it as text, and
 * HeaderScanner reads it back however that text is cut into pieces. The password, flags and name
 * are each closed by "!", then a path and a size per file are closed the same way, and one more
 * "!" marks the end before the file contents. In storage the halves of each byte are exchanged, so
 * fixtures go through swap_nibbles before they are scanned as text.
 */
#include "rux/container.h"
#include "rux/functions.h"
#include "support/case_names.h"
#include "support/temp_tree.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using rux::HeaderScanner;

std::vector<std::uint8_t> as_bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Fixtures hold the stored form, so the bytes are swapped once to get readable text: 0x12 in the
// file becomes 0x21, the "!" delimiter.
std::string logical_text(const std::string& fixture) {
    std::vector<std::uint8_t> bytes = rux::test::read_bytes(rux::test::data_path(fixture));
    rux::swap_nibbles(bytes);
    return {bytes.begin(), bytes.end()};
}

// Feeds the whole text, body included, even after the scanner has met the end marker. piece must
// be above zero or the loop would not advance; the last piece may be shorter, because substr stops
// at the end of the text.
HeaderScanner scan_in_pieces(const std::string& text, std::size_t piece) {
    HeaderScanner scanner;
    for (std::size_t at = 0; at < text.size(); at += piece)
        scanner.append(std::string_view(text).substr(at, piece));
    return scanner;
}

TEST(HeaderWriter, WritesTheWorkedExampleByteForByte) {
    // The text becomes !0!demo!a.txt!3!b.txt!3!!abcabc. The empty password leaves the first
    // delimiter at the very front, and the delimiter that closes the last size together with the
    // end marker gives the "!!".
    std::string logical;
    rux::append_header_start(logical, "", 0, "demo");
    rux::append_record(logical, "a.txt", 3);
    rux::append_record(logical, "b.txt", 3);
    rux::append_end_marker(logical);
    logical += "abcabc";

    const std::vector<std::uint8_t> expected_logical = {
        0x21, 0x30, 0x21, 0x64, 0x65, 0x6D, 0x6F, 0x21, 0x61, 0x2E, 0x74,
        0x78, 0x74, 0x21, 0x33, 0x21, 0x62, 0x2E, 0x74, 0x78, 0x74, 0x21,
        0x33, 0x21, 0x21, 0x61, 0x62, 0x63, 0x61, 0x62, 0x63};
    const std::vector<std::uint8_t> expected_stored = {
        0x12, 0x03, 0x12, 0x46, 0x56, 0xD6, 0xF6, 0x12, 0x16, 0xE2, 0x47,
        0x87, 0x47, 0x12, 0x33, 0x12, 0x26, 0xE2, 0x47, 0x87, 0x47, 0x12,
        0x33, 0x12, 0x12, 0x16, 0x26, 0x36, 0x16, 0x26, 0x36};
    std::vector<std::uint8_t> bytes = as_bytes(logical);
    EXPECT_EQ(bytes, expected_logical);
    // Swapping comes last and covers the contents as well as the header: the final c is 0x63 in
    // the text and 0x36 in storage.
    rux::swap_nibbles(bytes);
    EXPECT_EQ(bytes, expected_stored);
    EXPECT_EQ(bytes, rux::test::read_bytes(rux::test::data_path("worked-example.rux")));
}

TEST(HeaderWriter, WritesTwoDigitFlagsAndFullLengthFields) {
    std::string logical;
    rux::append_header_start(logical, "0123456789", 15, std::string(30, 'N'));
    rux::append_record(logical, "a.txt", 3);
    rux::append_record(logical, "b.txt", 4);
    rux::append_end_marker(logical);
    EXPECT_EQ(logical + "abcabcd", logical_text("limits.rux"));
}

struct ScanCase {
    const char* fixture;
    const char* password;
    const char* flags;
    std::string name;
    const char* records;                   // the record text
    std::optional<std::size_t> body_start; // byte after the end marker, when there is one
};

class HeaderScan : public testing::TestWithParam<ScanCase> {};

TEST_P(HeaderScan, FindsTheFieldsAndTheEndMarkerWhateverThePieceSize) {
    const ScanCase& c = GetParam();
    const std::string text = logical_text(c.fixture);
    // With one-byte pieces the two delimiters at the end of the header arrive in separate calls,
    // so the scanner must carry its state from one append to the next. The last size hands over
    // everything at once.
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{7}, std::size_t{101}, text.size()}) {
        SCOPED_TRACE(piece);
        const HeaderScanner scanner = scan_in_pieces(text, piece);
        // The password, flags and name are closed by the first three delimiters, so the test stops
        // here when they were not all found.
        ASSERT_GE(scanner.delimiter_count(), 3u);
        EXPECT_EQ(scanner.password(), c.password);
        EXPECT_EQ(scanner.flags(), c.flags);
        EXPECT_EQ(scanner.name(), c.name);
        EXPECT_EQ(scanner.record_text(), c.records);
        EXPECT_EQ(scanner.has_end_marker(), c.body_start.has_value());
        // The body is not kept.
        EXPECT_EQ(scanner.text(), text.substr(0, c.body_start.value_or(text.size())));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, HeaderScan,
    testing::Values(
        ScanCase{"worked-example.rux", "", "0", "demo", "a.txt!3!b.txt!3!", 25},
        // The 3rd delimiter is byte 45, the last of the pane's first two pieces.
        ScanCase{"limits.rux", "0123456789", "15", std::string(30, 'N'), "a.txt!3!b.txt!4!", 62},
        // The 3rd delimiter right after the 2nd is not the end marker.
        ScanCase{"empty-name.rux", "pw", "0", "", "a.txt!3!", 15},
        ScanCase{"no-files.rux", "", "0", "nothing", "", 12},
        // "!" and "!!" in the body come after the end marker and change nothing.
        ScanCase{"contents-with-delimiters.rux", "", "0", "bangs", "bangs.bin!8!tail.txt!3!", 33},
        // Only closed fields are records; "abcabc" waits for its delimiter.
        ScanCase{"no-end-marker.rux", "", "0", "n", "a.txt!3!b.txt!3!", std::nullopt}),
    [](const testing::TestParamInfo<ScanCase>& c) {
        return rux::test::name_part(c.param.fixture);
    });

TEST(HeaderScan, KeepsEachPieceUpToItsFirstZeroByte) {
    HeaderScanner scanner;
    // The length of 10 takes in the literal's own terminating zero. Only !0!n!a is kept from this
    // piece, and the next one continues the same field with b, giving ab.
    scanner.append(std::string_view("!0!n!a\0!x", 10));
    scanner.append(std::string_view("b!1!\0\0!!", 8));
    EXPECT_EQ(scanner.text(), "!0!n!ab!1!");
    EXPECT_EQ(scanner.record_text(), "ab!1!");
    EXPECT_FALSE(scanner.has_end_marker());
}

TEST(HeaderScan, StopsAtTheEndMarker) {
    HeaderScanner scanner;
    scanner.append("!0!n!a!1!!");
    scanner.append("!!x!");
    EXPECT_TRUE(scanner.has_end_marker());
    // Three delimiters close the leading fields, two close the record's path and size, and the
    // sixth is the end marker. Those in the second append are not counted.
    EXPECT_EQ(scanner.delimiter_count(), 6u);
    EXPECT_EQ(scanner.record_field_count(), 2u);
    EXPECT_EQ(scanner.text(), "!0!n!a!1!!");
}

// Zero bytes add no text but count as read: the bound is on bytes, not on text.
TEST(HeaderScan, GivesUpAfterTheBoundInBytesRead) {
    HeaderScanner scanner;
    scanner.append("!0!n!");
    const std::vector<std::uint8_t> zeros(1 << 20, 0);
    std::size_t read = 5;
    while (!scanner.exhausted()) {
        // room shortens the last piece so that the total lands exactly on the bound. The check for
        // zero keeps a scanner that has no room but is not exhausted from looping forever.
        const std::size_t piece = scanner.room(zeros.size());
        ASSERT_GT(piece, 0u);
        scanner.append(std::span(zeros).first(piece));
        read += piece;
    }
    EXPECT_EQ(read, rux::max_header_bytes);
    EXPECT_EQ(scanner.room(101), 0u);
    EXPECT_EQ(scanner.text(), "!0!n!");
}

TEST(HeaderScan, ReadsAHundredThousandRecordsInHeaderSizedPieces) {
    constexpr std::size_t records = 100000;
    std::string header;
    rux::append_header_start(header, "pw", 0, "big");
    std::string expected_records;
    for (std::size_t i = 0; i < records; ++i)
        rux::append_record(expected_records, "dir\\file" + std::to_string(i) + ".bin",
                           1 + i % 1000);
    header += expected_records;
    rux::append_end_marker(header);
    const std::size_t header_size = header.size();
    header += "body!!";

    const HeaderScanner scanner = scan_in_pieces(header, 101);
    ASSERT_TRUE(scanner.has_end_marker());
    EXPECT_EQ(scanner.record_field_count(), 2 * records);
    EXPECT_EQ(scanner.record_text(), expected_records);
    EXPECT_EQ(scanner.text().size(), header_size);
}

struct SizeCase {
    const char* text;
    std::optional<std::int32_t> value;
};

class StoredSize : public testing::TestWithParam<SizeCase> {};

// The largest accepted value is that of a signed 32-bit integer, 2147483647; one more gives
// nothing, as do signs, spaces and empty text. Leading zeros are read as decimal, so 007 is 7.
TEST_P(StoredSize, AcceptsOnlyPlainDigitsUpToTheLargestSize) {
    EXPECT_EQ(rux::parse_stored_size(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Texts, StoredSize,
                         testing::Values(SizeCase{"3", 3}, SizeCase{"0", 0},
                                         SizeCase{"2147483647", 2147483647}, SizeCase{"007", 7},
                                         SizeCase{"", std::nullopt},
                                         SizeCase{"2147483648", std::nullopt},
                                         SizeCase{"99999999999999999999", std::nullopt},
                                         SizeCase{"3x", std::nullopt}, SizeCase{"+3", std::nullopt},
                                         SizeCase{"-3", std::nullopt}, SizeCase{" 3", std::nullopt},
                                         SizeCase{"3 ", std::nullopt}),
                         [](const testing::TestParamInfo<SizeCase>& c) {
                             return "Text" + rux::test::name_part(c.param.text);
                         });

} // namespace

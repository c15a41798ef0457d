#include "rux/container.h"
#include "rux/functions.h"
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

std::string logical_text(const std::string& fixture) {
    std::vector<std::uint8_t> bytes = rux::test::read_bytes(rux::test::data_path(fixture));
    rux::swap_nibbles(bytes);
    return {bytes.begin(), bytes.end()};
}

HeaderScanner scan_in_pieces(const std::string& text, std::size_t piece) {
    HeaderScanner scanner;
    for (std::size_t at = 0; at < text.size(); at += piece)
        scanner.append(std::string_view(text).substr(at, piece));
    return scanner;
}

TEST(HeaderWriter, WritesTheWorkedExampleByteForByte) {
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
    std::vector<std::size_t> first_delimiters; // 0-based positions of the first three
    std::optional<std::size_t> end_marker;     // index among the delimiters
    std::size_t body_start;                    // byte after the end marker
};

class HeaderScan : public testing::TestWithParam<ScanCase> {};

TEST_P(HeaderScan, FindsTheDelimitersAndTheEndMarkerWhateverThePieceSize) {
    const ScanCase& c = GetParam();
    const std::string text = logical_text(c.fixture);
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{7}, std::size_t{101}, text.size()}) {
        SCOPED_TRACE(piece);
        const HeaderScanner scanner = scan_in_pieces(text, piece);
        ASSERT_GE(scanner.delimiter_count(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(scanner.delimiter_at(i), c.first_delimiters[i]);
        EXPECT_EQ(scanner.end_marker(), c.end_marker);
        if (c.end_marker) {
            EXPECT_EQ(scanner.delimiter_at(*c.end_marker) + 1, c.body_start);
        }
        EXPECT_EQ(scanner.text(), text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, HeaderScan,
    testing::Values(ScanCase{"worked-example.rux", {0, 2, 7}, 7, 25},
                    // The 3rd delimiter is byte 45, the last of the pane's first two pieces.
                    ScanCase{"limits.rux", {10, 13, 44}, 7, 62},
                    // The 3rd delimiter right after the 2nd is not the end marker.
                    ScanCase{"empty-name.rux", {2, 4, 5}, 5, 15},
                    ScanCase{"no-files.rux", {0, 2, 10}, 3, 12},
                    // "!" and "!!" in the body come after the end marker and change nothing.
                    ScanCase{"contents-with-delimiters.rux", {0, 2, 8}, 7, 33},
                    ScanCase{"no-end-marker.rux", {0, 2, 4}, std::nullopt, 0}));

TEST(HeaderScan, GivesTheFieldsBetweenDelimiters) {
    HeaderScanner scanner;
    scanner.append("pw!0!!a.txt!3!!abc");
    EXPECT_EQ(scanner.text().substr(0, scanner.delimiter_at(0)), "pw");
    EXPECT_EQ(scanner.field(0), "0");
    EXPECT_EQ(scanner.field(1), "");
    EXPECT_EQ(scanner.field(2), "a.txt");
    EXPECT_EQ(scanner.field(3), "3");
}

TEST(HeaderScan, StopsSearchingAtTheEndMarker) {
    HeaderScanner scanner;
    scanner.append("!0!n!a!1!!");
    scanner.append("!!x!");
    EXPECT_EQ(scanner.end_marker(), 5u);
    EXPECT_EQ(scanner.delimiter_count(), 6u);
    EXPECT_EQ(scanner.text(), "!0!n!a!1!!!!x!");
}

TEST(HeaderScan, ReadsAHundredThousandRecordsInHeaderSizedPieces) {
    constexpr std::size_t records = 100000;
    std::string header;
    rux::append_header_start(header, "pw", 0, "big");
    for (std::size_t i = 0; i < records; ++i)
        rux::append_record(header, "dir\\file" + std::to_string(i) + ".bin", 1 + i % 1000);
    rux::append_end_marker(header);
    header += "body!!";

    const HeaderScanner scanner = scan_in_pieces(header, 101);
    ASSERT_EQ(scanner.end_marker(), 3 + 2 * records);
    EXPECT_EQ(scanner.field(2), "dir\\file0.bin");
    EXPECT_EQ(scanner.field(2 * records), "dir\\file99999.bin");
    EXPECT_EQ(scanner.field(1 + 2 * records), "1000");
    EXPECT_EQ(scanner.delimiter_at(*scanner.end_marker()) + 1, header.size() - 6);
}

struct SizeCase {
    const char* text;
    std::optional<std::int32_t> value;
};

class StoredSize : public testing::TestWithParam<SizeCase> {};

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
                                         SizeCase{"3 ", std::nullopt}));

} // namespace

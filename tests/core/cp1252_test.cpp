/*
 * Pins down the conversion between single-byte Windows-1252 text and UTF-8, and the character
 * count that goes with it. Decoding accepts every byte value, while encoding gives std::nullopt
 * when the text is not valid UTF-8 or holds a character the code page lacks.
 */
#include "rux/cp1252.h"
#include "support/case_names.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(Cp1252, EveryByteDecodesAndEncodesBackToItself) {
    for (unsigned value = 0; value < 256; ++value) {
        const std::string byte(1, static_cast<char>(value));
        const std::string utf8 = rux::cp1252_to_utf8(byte);
        // A byte must become exactly one character, even where that takes several bytes of UTF-8:
        // 0x80 is the euro sign, E2 82 AC.
        EXPECT_EQ(rux::utf8_length(utf8), 1u) << value;
        EXPECT_EQ(rux::utf8_to_cp1252(utf8), byte) << value;
    }
}

struct CharacterCase {
    std::uint8_t byte;
    const char* utf8;
};

class Cp1252Character : public testing::TestWithParam<CharacterCase> {};

TEST_P(Cp1252Character, DecodesToItsCharacter) {
    const std::uint8_t byte = GetParam().byte;
    EXPECT_EQ(rux::cp1252_to_utf8(std::span(&byte, 1)), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, Cp1252Character,
    testing::Values(CharacterCase{0x41, "A"}, CharacterCase{0x80, "€"}, CharacterCase{0x8A, "Š"},
                    CharacterCase{0x99, "™"}, CharacterCase{0x9F, "Ÿ"},
                    CharacterCase{0xA0, "\u00A0"}, CharacterCase{0xE4, "ä"},
                    CharacterCase{0xFF, "ÿ"},
                    // The bytes the code page leaves undefined keep their own code points.
                    CharacterCase{0x81, "\u0081"}, CharacterCase{0x8D, "\u008D"},
                    CharacterCase{0x8F, "\u008F"}, CharacterCase{0x90, "\u0090"},
                    CharacterCase{0x9D, "\u009D"}),
    [](const testing::TestParamInfo<CharacterCase>& c) {
        return rux::test::name_part(std::string(1, static_cast<char>(c.param.byte)));
    });

TEST(Cp1252, EncodesTextOfTheCodePage) {
    EXPECT_EQ(rux::utf8_to_cp1252("Café €"), std::string("Caf\xE9 \x80"));
    // An empty string is a successful result and differs from std::nullopt. The zero byte is built
    // by count, because a plain literal would end before it.
    EXPECT_EQ(rux::utf8_to_cp1252(""), std::string());
    EXPECT_EQ(rux::utf8_to_cp1252(std::string(1, '\0')), std::string(1, '\0'));
}

class Cp1252Refused : public testing::TestWithParam<std::string> {};

TEST_P(Cp1252Refused, GivesNothingInsteadOfAReplacement) {
    EXPECT_EQ(rux::utf8_to_cp1252(GetParam()), std::nullopt);
}

// U+0080 is refused because byte 0x80 already stands for the euro sign. The invalid sequences
// cover a stray continuation byte, cut-off sequences, overlong forms of "/", the surrogate U+D800
// and U+110000, one past the last code point.
INSTANTIATE_TEST_SUITE_P(Texts, Cp1252Refused,
                         testing::Values("中文", "a\u0080b", "\u0100",
                                         "😀", // characters the code page lacks
                                         "\x80", "caf\xE9", "\xC3", "\xC0\xAF", "\xE0\x80\xAF",
                                         "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"),
                         rux::test::ByText()); // not UTF-8

TEST(Cp1252, CountsCharactersWithInvalidBytesCountingOneEach) {
    EXPECT_EQ(rux::utf8_length(""), 0u);
    EXPECT_EQ(rux::utf8_length("pässwört"), 8u);
    EXPECT_EQ(rux::utf8_length("€😀"), 2u);
    EXPECT_EQ(rux::utf8_length("a\xFF\xC3"), 3u);
}

} // namespace

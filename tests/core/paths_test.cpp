#include "rux/paths.h"
#include "support/case_names.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

struct PathCase {
    const char* input;
    const char* expected;
};

// Takes any routine that accepts a string_view and gives something convertible to std::string. The
// quotes in the message keep an empty input visible.
void expect_each(const std::function<std::string(std::string_view)>& routine,
                 std::initializer_list<PathCase> cases) {
    for (const PathCase& c : cases)
        EXPECT_EQ(routine(c.input), c.expected) << '"' << c.input << '"';
}

TEST(Paths, JoinAddsOneSeparator) {
    EXPECT_EQ(rux::join_path("/home/ann", "a.txt"), "/home/ann/a.txt");
    EXPECT_EQ(rux::join_path("/", "notes.txt"), "/notes.txt");
    // The empty folder stands for the root, which fits without_trailing_separator turning "/" into
    // an empty string.
    EXPECT_EQ(rux::join_path("", "notes.txt"), "/notes.txt");
    EXPECT_EQ(rux::join_path("/d/", "*"), "/d/*");
}

TEST(Paths, ExtensionIsTheTextAfterTheLastDotOfTheLastComponent) {
    // A dot in a folder name does not count, but the leading dot of .rux does, so that name has
    // the extension rux.
    expect_each(rux::extension_of, {{"/d/a.rux", "rux"},
                                    {"/d/A.RUX", "RUX"},
                                    {"/d/a.tar.gz", "gz"},
                                    {"/d.x/file", ""},
                                    {"/d/file.", ""},
                                    {"/d/.rux", "rux"},
                                    {"a.rux", "rux"},
                                    {"", ""}});
}

TEST(Paths, ParentAndLastComponentSplitAtTheLastSeparator) {
    // A trailing separator leaves an empty last component, so the parent of /a/b/ is /a/b. The
    // parent of /b.txt keeps its "/".
    expect_each(rux::parent_of,
                {{"/a/b.txt", "/a"}, {"/b.txt", "/"}, {"/a/b/", "/a/b"}, {"b", ""}});
    expect_each(rux::last_component,
                {{"/a/b.txt", "b.txt"}, {"/b.txt", "b.txt"}, {"/a/", ""}, {"b", "b"}});
}

TEST(Paths, WithoutTrailingSeparatorRemovesOne) {
    expect_each(rux::without_trailing_separator,
                {{"/", ""}, {"/a/", "/a"}, {"/a", "/a"}, {"/a//", "/a/"}, {"", ""}});
}

TEST(Paths, StoredNamesBecomeRelativePaths) {
    expect_each(rux::stored_name_to_relative_path,
                {{"a.txt", "a.txt"}, {"sub\\a.txt", "sub/a.txt"}, {"x\\y\\z", "x/y/z"}});
}

// A part of 255 bytes is a name a folder can hold; one of 256 is not, wherever it stands.
TEST(Paths, ANameLongerThanAFileSystemTakesIsFoundInAnyPart) {
    const std::string longest(255, 'n');
    const std::string longer(256, 'n');
    EXPECT_FALSE(rux::has_name_too_long(longest));
    EXPECT_FALSE(rux::has_name_too_long(longest + "\\" + longest));
    EXPECT_FALSE(rux::has_name_too_long("a\\b.txt"));
    EXPECT_TRUE(rux::has_name_too_long(longer));
    EXPECT_TRUE(rux::has_name_too_long(longer + "\\a.txt"));
    EXPECT_TRUE(rux::has_name_too_long("a\\" + longer + "\\b.txt"));
    EXPECT_TRUE(rux::has_name_too_long("a\\" + longer));
    // Bytes, not characters: 128 two-byte characters are 256 bytes.
    std::string wide;
    for (int i = 0; i < 128; ++i)
        wide += "\xc3\xa9";
    EXPECT_TRUE(rux::has_name_too_long(wide));
    EXPECT_EQ(rux::name_too_long_notice("a\\b"),
              "a\\b has a name longer than 255 bytes, more than a file name may have; ignore it");
}

struct SafetyCase {
    // A std::string and not a C string, because one case holds a zero byte.
    std::string name;
    bool safe;
};

class StoredNameSafety : public testing::TestWithParam<SafetyCase> {};

TEST_P(StoredNameSafety, RefusesNamesThatCouldLeaveTheFolder) {
    EXPECT_EQ(rux::is_safe_stored_name(GetParam().name), GetParam().safe);
}

// Components that are empty, "." or ".." are refused, whereas ..a and a.. pass as ordinary names.
// A leading, trailing or doubled backslash makes an empty component. The control characters tried
// here, zero and 0x7F among them, are refused; letters outside ASCII are accepted.
INSTANTIATE_TEST_SUITE_P(
    Names, StoredNameSafety,
    testing::Values(SafetyCase{"a.txt", true}, SafetyCase{"sub\\a.txt", true},
                    SafetyCase{"x\\y\\z.bin", true}, SafetyCase{"..a", true},
                    SafetyCase{"a..", true}, SafetyCase{"café €.txt", true}, SafetyCase{"", false},
                    SafetyCase{"..\\x", false}, SafetyCase{"\\x", false},
                    SafetyCase{"a\\..\\..\\x", false}, SafetyCase{"a\\", false},
                    SafetyCase{"a\\\\b", false}, SafetyCase{".\\x", false}, SafetyCase{"..", false},
                    SafetyCase{".", false}, SafetyCase{"a/../../x", false},
                    SafetyCase{"/etc/passwd", false}, SafetyCase{"a\x1b[2Jb", false},
                    SafetyCase{"a\nb", false}, SafetyCase{"a\x7f", false},
                    SafetyCase{std::string("a\0b", 3), false}),
    [](const testing::TestParamInfo<SafetyCase>& c) { return rux::test::name_part(c.param.name); });

} // namespace

#include "rux/functions.h"
#include "support/temp_tree.h"
#include "support/unprivileged.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <numeric>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Plain arithmetic, independent of the routine under test: 0xA5 gives 5 × 16 | 10, which is 0x5A.
std::uint8_t reference_swap(std::uint8_t b) {
    return static_cast<std::uint8_t>(((b & 0x0F) * 16) | (b / 16));
}

TEST(SwapNibbles, ExchangesTheHalvesOfEachByte) {
    std::vector<std::uint8_t> bytes = {0x21, 0x30, 0xA5, 0x00, 0x11, 0xFF};
    rux::swap_nibbles(bytes);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x12, 0x03, 0x5A, 0x00, 0x11, 0xFF}));
}

TEST(SwapNibbles, AgreesWithTheByteRuleAndUndoesItselfAtAnyLengthAndAlignment) {
    std::vector<std::uint8_t> original(300);
    // Counting up from 7 wraps past 255 to 0 at index 249, so the 300 bytes contain every byte
    // value.
    std::iota(original.begin(), original.end(), std::uint8_t{7});
    for (std::size_t offset = 0; offset < 16; ++offset) {
        // Lengths grow by 1 up to 8 and then in widening steps: 10, 12, 14, 16, 19. This takes in
        // the empty range, short runs and long ones without trying each length.
        for (std::size_t length = 0; length + offset <= original.size(); length += 1 + length / 8) {
            std::vector<std::uint8_t> bytes = original;
            rux::swap_nibbles(bytes.data() + offset, length);
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                // Bytes outside the range must keep their values, which catches a routine that
                // works in blocks and writes past either end.
                const bool inside = i >= offset && i < offset + length;
                ASSERT_EQ(bytes[i], inside ? reference_swap(original[i]) : original[i])
                    << "offset " << offset << " length " << length << " index " << i;
            }
            rux::swap_nibbles(std::span(bytes).subspan(offset, length));
            ASSERT_EQ(bytes, original) << "offset " << offset << " length " << length;
        }
    }
}

class MakeFolders : public testing::Test {
protected:
    rux::test::TempTree tree;

    bool is_folder(const std::string& relative) const {
        return fs::is_directory(tree.path(relative));
    }
};

TEST_F(MakeFolders, CreatesEveryFolderBeforeTheLastSeparator) {
    struct Case {
        const char* path;
        std::vector<const char*> made;
        const char* not_made;
    };
    const Case cases[] = {{"a/b/c.txt", {"a", "a/b"}, "a/b/c.txt"},
                          {"d/e/", {"d", "d/e"}, nullptr},
                          {"f/g", {"f"}, "f/g"},
                          {"h", {}, "h"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_FALSE(rux::make_folders(tree.path(c.path)));
        for (const char* folder : c.made)
            EXPECT_TRUE(is_folder(folder)) << folder;
        if (c.not_made) {
            EXPECT_FALSE(tree.exists(c.not_made));
        }
    }
    // Folders that exist are left alone.
    tree.write("a/b/keep.txt", "x");
    EXPECT_FALSE(rux::make_folders(tree.path("a/b/c.txt")));
    EXPECT_EQ(tree.read("a/b/keep.txt"), "x");
}

TEST_F(MakeFolders, TakesTheFirstComponentOfARelativePathAsExisting) {
    tree.make_folder("dir");
    const fs::path before = fs::current_path();
    fs::current_path(tree.path());
    const rux::Failure failure = rux::make_folders("dir/sub/f.txt");
    const rux::Failure nothing = rux::make_folders("plain.txt");
    fs::current_path(before);
    EXPECT_FALSE(failure);
    EXPECT_FALSE(nothing);
    EXPECT_TRUE(is_folder("dir/sub"));
    EXPECT_EQ(tree.files(), std::vector<std::string>{});
}

TEST_F(MakeFolders, PassesUpTheFolderThatCannotBeMadeWithTheSystemReason) {
    tree.write("file", "x");
    const std::string long_name(300, 'n');
    struct Case {
        std::string path;
        std::string failing;
        int error;
    };
    const Case cases[] = {{tree.path("file/sub/a.txt"), tree.path("file/"), ENOTDIR},
                          {tree.path("ok/" + long_name + "/a.txt"),
                           tree.path("ok/" + long_name + "/"), ENAMETOOLONG}};
    for (const Case& c : cases) {
        const rux::Failure failure = rux::make_folders(c.path);
        ASSERT_TRUE(failure) << c.path;
        EXPECT_EQ(failure.message(),
                  "Cannot create folder " + c.failing + ": " + rux::system_reason(c.error));
        EXPECT_EQ(failure.error_number(), c.error);
    }
    // The folders made before the failure stay.
    EXPECT_TRUE(is_folder("ok"));
}

TEST_F(MakeFolders, ReportsAFolderItMayNotWriteTo) {
    tree.make_folder("locked");
    fs::permissions(tree.path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    rux::Failure failure;
    const std::string refused = rux::test::run_unprivileged(
        tree.path(), [&] { failure = rux::make_folders(tree.path("locked/sub/a.txt")); });
    fs::permissions(tree.path("locked"), fs::perms::owner_all);
    if (!refused.empty())
        GTEST_SKIP() << refused;
    EXPECT_EQ(failure.message(), "Cannot create folder " + tree.path("locked/sub/") + ": " +
                                     rux::system_reason(EACCES));
}

// Empty text counts as blank. The vertical tab does not, although the standard isspace accepts it.
TEST(QueueLists, IsBlankAcceptsOnlySpacingCharacters) {
    const std::pair<const char*, bool> cases[] = {{"", true},        {" ", true},
                                                  {" \t\r\n", true}, {" a ", false},
                                                  {"*.txt", false},  {"\v", false}};
    for (const auto& [text, blank] : cases)
        EXPECT_EQ(rux::is_blank(text), blank) << '"' << text << '"';
}

TEST(QueueLists, ListRemoveDropsEveryEqualPieceAndKeepsTheOrder) {
    struct Case {
        std::string list;
        const char* item;
        const char* result;
    };
    const Case cases[] = {{"", "a", ""},         {"a!", "a", ""},       {"a!b!c!", "b", "a!c!"},
                          {"a!b!a!", "a", "b!"}, {"a!b!", "x", "a!b!"}, {"A!a!", "a", "A!"}};
    // Taken by copy because list_remove edits the list in place and the cases are const.
    for (Case c : cases) {
        rux::list_remove(c.list, c.item);
        EXPECT_EQ(c.list, c.result) << c.item;
    }
}

} // namespace

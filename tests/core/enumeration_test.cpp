/*
 * Checks the wildcard matcher on its own, then the listing of files on real folder trees, flat and
 * recursive. A listing appends to parallel lists of paths and sizes whose first entry is a
 * placeholder, so found files start at index 1 and the expected sizes begin with 0. The fixture
 * builds a small tree and strips its root from the results; separate tests cover paths beyond
 * PATH_MAX and the root folder. Some tests pass a callback that runs during the walk, to watch the
 * list grow or to change the tree under it.
 */
#include "rux/enumeration.h"
#include "support/case_names.h"
#include "support/deep_tree.h"
#include "support/temp_tree.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct MatchCase {
    const char* pattern;
    const char* name;
    bool matches;
};

class Wildcard : public testing::TestWithParam<MatchCase> {};

TEST_P(Wildcard, MatchesStarAndQuestionMarkCaseSensitively) {
    EXPECT_EQ(rux::wildcard_match(GetParam().pattern, GetParam().name), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, Wildcard,
    testing::Values(
        MatchCase{"*", "a.txt", true}, MatchCase{"*", "", true}, MatchCase{"*.txt", "a.txt", true},
        MatchCase{"*.txt", ".txt", true}, MatchCase{"*.txt", "a.txt.bak", false},
        MatchCase{"*.txt", "a.TXT", false}, MatchCase{"a.txt", "a.txt", true},
        MatchCase{"a.txt", "A.txt", false}, MatchCase{"a.txt", "a.txtx", false},
        MatchCase{"?.txt", "a.txt", true}, MatchCase{"?.txt", "ab.txt", false},
        MatchCase{"?.txt", ".txt", false}, MatchCase{"?", "é", true}, MatchCase{"??", "é", false},
        MatchCase{"caf?.txt", "café.txt", true}, MatchCase{"a*b*c", "aXbYbZc", true},
        MatchCase{"a*b*c", "aXbYbZ", false}, MatchCase{"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaa", false},
        MatchCase{"**", "x", true}, MatchCase{"*?", "", false}, MatchCase{"", "", true},
        MatchCase{"", "a", false}, MatchCase{"*.*", "noext", false}, MatchCase{"*.*", "a.b", true}),
    [](const testing::TestParamInfo<MatchCase>& c) {
        // Both strings go into the name because patterns repeat, and googletest wants unique names
        // made of letters, digits and underscores.
        return rux::test::name_of(c.param.pattern, c.param.name);
    });

class Enumeration : public testing::Test {
protected:
    // d: a.txt b.doc .hidden.txt s/c.txt .h/d.txt x/a.txt x/z/e.txt y/f.txt
    void SetUp() override {
        tree.write("d/a.txt", "aaaa");
        tree.write("d/b.doc", "b");
        tree.write("d/.hidden.txt", "h");
        tree.write("d/s/c.txt", "cc");
        tree.write("d/.h/d.txt", "d");
        tree.write("d/x/a.txt", "xa");
        tree.write("d/x/z/e.txt", "e");
        tree.write("d/y/f.txt", "f");
        // Written after f.txt but expected before it, so a listing in order of creation would
        // fail.
        tree.write("d/y/a.txt", "ya");
    }

    std::string d() const { return tree.path("d"); }

    std::vector<std::string> relative(const rux::FoundFiles& found) const {
        EXPECT_EQ(found.paths.size(), found.sizes.size());
        // at() throws on an empty list, where plain indexing would be undefined. The ASSERT macros
        // cannot be used here, since they need a function returning void.
        EXPECT_EQ(found.paths.at(0), "");
        std::vector<std::string> result;
        // Starts past the placeholder; the extra 1 drops the slash after the folder, so a path
        // ending in "d/s/c.txt" becomes "s/c.txt". Only paths below d() may be passed in.
        for (std::size_t i = 1; i < found.paths.size(); ++i)
            result.push_back(found.paths[i].substr(d().size() + 1));
        return result;
    }

    std::vector<std::string> listed(const std::string& pattern, bool recursive) const {
        rux::FoundFiles found;
        if (recursive)
            rux::list_files_recursive(found, d(), pattern);
        else
            rux::list_files(found, d(), pattern);
        return relative(found);
    }

    rux::test::TempTree tree;
};

using Paths = std::vector<std::string>;

TEST_F(Enumeration, ListsMatchingFilesInNameOrderDepthFirst) {
    struct Case {
        const char* pattern;
        bool recursive;
        Paths expected;
    };
    // The pattern is held against the file's name alone: "a.txt" also finds x/a.txt, and "s" finds
    // nothing because s is a folder. The matcher would accept ".hidden.txt" for "*.txt", so it is
    // the listing that leaves out hidden files and folders.
    const Case cases[] = {
        {"*.txt", false, {"a.txt"}},
        {"*.txt", true, {"a.txt", "s/c.txt", "x/a.txt", "x/z/e.txt", "y/a.txt", "y/f.txt"}},
        {"*", false, {"a.txt", "b.doc"}},
        {"a.txt", false, {"a.txt"}},
        {"a.txt", true, {"a.txt", "x/a.txt", "y/a.txt"}},
        {"?.doc", true, {"b.doc"}},
        {"s", true, {}},
        {"none.txt", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + (c.recursive ? " recursive" : ""));
        EXPECT_EQ(listed(c.pattern, c.recursive), c.expected);
    }
}

TEST_F(Enumeration, KeepsEachFileSizeBesideItsPath) {
    rux::FoundFiles found;
    rux::list_files_recursive(found, d(), "a.txt");
    // The placeholder's 0, then "aaaa", "xa" and "ya" in the order of their paths.
    EXPECT_EQ(found.sizes, (std::vector<std::int64_t>{0, 4, 2, 2}));
    EXPECT_EQ(found.paths[1], d() + "/a.txt");
}

TEST_F(Enumeration, AppendsAfterWhatTheListHoldsAndResetsToThePlaceholder) {
    rux::FoundFiles found;
    rux::list_files(found, d(), "a.txt");
    rux::list_files(found, d(), "b.doc");
    EXPECT_EQ(relative(found), (Paths{"a.txt", "b.doc"}));
    found.reset();
    // count() leaves out the placeholder, so it is 0 while both lists still hold one entry.
    EXPECT_EQ(found.count(), 0u);
    EXPECT_EQ(found.paths, std::vector<std::string>{""});
    EXPECT_EQ(found.sizes, std::vector<std::int64_t>{0});
}

TEST_F(Enumeration, ReportsEachFileBeforeAppendingIt) {
    rux::FoundFiles found;
    std::vector<std::size_t> counts_seen;
    // The callback reads the same list that the walk is filling. Six files match, and the first is
    // reported while the count is still 0, so the last sees 5.
    rux::list_files_recursive(found, d(), "*.txt", [&] {
        counts_seen.push_back(found.count());
        return true;
    });
    EXPECT_EQ(counts_seen, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
}

TEST_F(Enumeration, LeavesOutWhatIsNotARegularFileAndNeverFollowsFolderLinks) {
    // A relative target is resolved from the link's own folder, so this one leads from d/s back to
    // d.
    fs::create_symlink("..", tree.path("d/s/up")); // would loop
    fs::create_directory_symlink(tree.path("d/x"), tree.path("d/xlink"));
    fs::create_symlink(tree.path("d/a.txt"), tree.path("d/link.txt"));
    fs::create_symlink(tree.path("d/gone.txt"), tree.path("d/dangling.txt"));
    ASSERT_EQ(::mkfifo(tree.path("d/fifo.txt").c_str(), 0600), 0);

    rux::FoundFiles found;
    rux::list_files_recursive(found, d(), "*");
    // Following xlink would have added xlink/a.txt and xlink/z/e.txt. The dangling link and the
    // fifo match the pattern too, but neither leads to a regular file.
    EXPECT_EQ(relative(found), (Paths{"a.txt", "b.doc", "link.txt", "s/c.txt", "x/a.txt",
                                      "x/z/e.txt", "y/a.txt", "y/f.txt"}));
    EXPECT_EQ(found.sizes[3], 4); // a link counts as the file it points to
}

// The walk has listed d's sub-folders when it reports d's first file; a sub-folder swapped for
// a link to a folder outside the tree at that moment is not entered: nothing from outside is
// listed, and the swapped folder adds nothing.
TEST_F(Enumeration, AFolderSwappedForALinkDuringTheWalkIsNotEntered) {
    tree.write("outside/secret.txt", "s");
    bool swapped = false;
    rux::FoundFiles found;
    rux::list_files_recursive(found, d(), "*", [&] {
        // Done once only: on a second call d/x would be the link and x_moved an existing folder,
        // and the rename would throw.
        if (!swapped) {
            fs::rename(tree.path("d/x"), tree.path("x_moved"));
            fs::create_directory_symlink(tree.path("outside"), tree.path("d/x"));
            swapped = true;
        }
        return true;
    });
    ASSERT_TRUE(swapped);
    // Neither secret.txt nor the moved folder's own files appear, and the walk still goes on to y.
    EXPECT_EQ(relative(found), (Paths{"a.txt", "b.doc", "s/c.txt", "y/a.txt", "y/f.txt"}));
}

TEST_F(Enumeration, AFolderThatCannotBeListedAddsNothing) {
    // Two different failures: the recursive listing gets a path that does not exist, the flat one
    // a regular file in place of a folder.
    for (const bool recursive : {false, true}) {
        rux::FoundFiles found;
        if (recursive)
            rux::list_files_recursive(found, tree.path("missing"), "*");
        else
            rux::list_files(found, tree.path("d/a.txt"), "*");
        EXPECT_EQ(found.count(), 0u);
    }
}

// No path that long can be opened in one call, so the walk opens every folder from its parent.
TEST(LongPaths, FilesBeyondPathMaxAreListedAndCanBeOpened) {
    rux::test::TempTree tree;
    tree.write("top.txt", "t");
    // 22 names of 200 bytes, each with a slash, come to 4,422 bytes, above Linux's PATH_MAX of
    // 4,096, while each name stays within the 255 bytes a file name may have.
    rux::test::DeepTree deep(tree.path(), std::string(200, 'n'), 22);
    ASSERT_TRUE(deep.made());
    const std::string file = deep.write("deep.txt", "xyz");
    ASSERT_GT(file.size(), std::size_t{PATH_MAX});

    // Compared as booleans: a failure would print paths of 4,000 bytes.
    rux::FoundFiles found;
    rux::list_files_recursive(found, tree.path(), "*.txt");
    ASSERT_EQ(found.count(), 2u);
    EXPECT_EQ(found.paths[1], tree.path("top.txt"));
    EXPECT_TRUE(found.paths[2] == file);
    EXPECT_EQ(found.sizes, (std::vector<std::int64_t>{0, 1, 3}));
    found.reset();
    // Here the starting folder's own path is already too long for a single open.
    rux::list_files(found, deep.deepest_path(), "*");
    ASSERT_EQ(found.count(), 1u);
    EXPECT_TRUE(found.paths[1] == file);
    EXPECT_TRUE(found.unreadable.empty());

    const rux::UniqueFd opened = rux::open_listed_path(file, O_RDONLY);
    ASSERT_TRUE(opened.is_open()) << std::strerror(errno);
    // One byte more than the file holds, zeroed, so the text stays terminated after a read of 3.
    char bytes[4] = {};
    EXPECT_EQ(::read(opened.get(), bytes, sizeof bytes), 3);
    EXPECT_EQ(std::string(bytes), "xyz");
    EXPECT_FALSE(rux::open_listed_path(deep.deepest_path() + "/none.txt", O_RDONLY).is_open());
    // ENOENT, not ENAMETOOLONG: the long folder path was passed and only the last name was not
    // found. errno must be checked before another call can change it.
    EXPECT_EQ(errno, ENOENT);
}

TEST(RootEnumeration, TheEmptyFolderListsTheRoot) {
    rux::FoundFiles found;
    rux::list_files(found, "", "*");
    std::vector<std::string> expected{""};
    for (const auto& entry : fs::directory_iterator("/")) {
        const std::string name = entry.path().filename().string();
        // Applies the listing's own rules: hidden names are left out, and is_regular_file follows
        // links, so a link to a file counts.
        if (name[0] != '.' && entry.is_regular_file())
            expected.push_back("/" + name);
    }
    // The directory iterator gives no fixed order. The empty placeholder sorts before any other
    // string, so it stays first.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found.paths, expected);
}

} // namespace

// Names built to share one value of the standard library's string hash: a check for names
// stored twice that buckets names by that hash turns quadratic on them (131,072 such names
// cost about an hour). The export must end as quickly as it does for ordinary names; the
// test's timeout catches one that does not. (The merge's table of listed paths has its own
// test, tests/merge/test_path_index.cpp.)

#include "support/colliding_names.h"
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

using rux::test::colliding_names;
using rux::test::describe;
using rux::test::hash_is_the_one_built_for;
using rux::test::run_rux;
using rux::test::RuxOptions;
using rux::test::RuxRun;
using rux::test::TempTree;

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

} // namespace

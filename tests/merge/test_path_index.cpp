// The merge's table of listed paths: constant time a path whatever the paths, also for paths
// built to share one value of the standard library's string hash (which would make every
// probe walk all of them: hours for a few hundred thousand).

#include "path_index.h"
#include "support/colliding_names.h"

#include <deque>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(PathIndex, FindsEveryPathAddedAndNoOtherAmongColludingOnes) {
    std::deque<std::string> paths;
    std::vector<std::string> built = rux::test::colliding_names(18, "/home/ann/files/");
    if (!rux::test::hash_is_the_one_built_for(built))
        GTEST_SKIP() << "this standard library's string hash is not libstdc++'s";
    for (std::string& path : built)
        paths.push_back(std::move(path));
    ASSERT_EQ(paths.size(), 262144u);
    const auto path_of = [&paths](std::uint32_t i) { return std::string_view(paths[i]); };
    rux::PathIndex<decltype(path_of)> index(path_of);
    // Half go in; the other half, of the same hash, must not be found.
    for (std::uint32_t i = 0; i < paths.size() / 2; ++i) {
        EXPECT_FALSE(index.contains(paths[i]));
        index.add(i, paths[i], i + 1);
    }
    std::size_t found = 0;
    for (std::size_t i = 0; i < paths.size(); ++i)
        found += index.contains(paths[i]) == (i < paths.size() / 2) ? 1 : 0;
    EXPECT_EQ(found, paths.size());
}

} // namespace

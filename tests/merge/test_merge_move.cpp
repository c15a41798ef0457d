// Moving files into a container: hidden files never left behind without a word, and the
// originals removed only once the container was read back, only where they are still the
// files that were packed, never through a link. Real files in real folders, both kinds.

#include "merge_job.h"
#include "rux/open_container.h"
#include "support/recording_ui.h"
#include "support/temp_tree.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using rux::MergeEnding;
using rux::MergeOutcome;
using rux::MergeRequest;
using rux::test::RecordingUi;
using rux::test::TempTree;

struct Kind {
    const char* name;
    bool seal;
};

// A tree to move: files at two depths, a hidden file and a hidden folder, an empty folder.
class MergeMove : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        tree.write("d/a.txt", "alpha");
        tree.write("d/sub/b.txt", "bravo");
        tree.write("d/sub/deeper/c.txt", "charlie");
        tree.write("d/.secret", "hidden file");
        tree.write("d/sub/.config/settings", "hidden folder");
        tree.make_folder("d/empty");
    }

    MergeRequest request(bool remove, bool hidden = false) const {
        MergeRequest request;
        request.name = "moved";
        request.password = "pw";
        request.seal = GetParam().seal;
        request.target_path = tree.path("c.rux");
        request.entries.push_back({tree.path("d/*"), "r"});
        request.remove_sources = remove;
        request.include_hidden = hidden;
        return request;
    }

    // The stored names of the container at the target, read with its password.
    std::vector<std::string> stored_names() const {
        rux::ContainerFailure failure;
        const auto locked = rux::LockedContainer::open(tree.path("c.rux"), failure);
        std::unique_ptr<rux::UnlockedContainer> contents;
        if (!locked || locked->unlock("pw") || locked->open_contents(contents))
            return {};
        std::vector<std::string> names;
        for (std::size_t i = 0; i < contents->files().count(); ++i)
            names.push_back(contents->files().name(i));
        return names;
    }

    // What is left of the tree, the container aside.
    std::vector<std::string> left() const {
        std::vector<std::string> paths;
        if (!fs::exists(tree.path("d")))
            return paths;
        for (const auto& entry : fs::recursive_directory_iterator(tree.path("d")))
            paths.push_back(fs::relative(entry.path(), tree.path()).string() +
                            (entry.is_directory() ? "/" : ""));
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    TempTree tree;
    RecordingUi ui;
};

TEST_P(MergeMove, HiddenEntriesAreLeftOutAndCountedUnlessIncluded) {
    const MergeOutcome outcome = rux::run_merge_job(request(false), ui);
    ASSERT_EQ(outcome.ending, MergeEnding::success) << outcome.failure;
    EXPECT_EQ(stored_names(),
              (std::vector<std::string>{"a.txt", "sub\\b.txt", "sub\\deeper\\c.txt"}));
    EXPECT_EQ(outcome.hidden_left_out.files, 1u);
    EXPECT_EQ(outcome.hidden_left_out.folders, 1u);
    const std::string notice = rux::hidden_notice(outcome.hidden_left_out);
    EXPECT_EQ(notice, "1 hidden file and 1 hidden folder were left out: " + tree.path("d/.secret") +
                          ", " + tree.path("d/sub/.config") + "/");
    EXPECT_NE(std::find(ui.statuses.begin(), ui.statuses.end(), notice), ui.statuses.end());

    fs::remove(tree.path("c.rux"));
    RecordingUi included_ui;
    const MergeOutcome included = rux::run_merge_job(request(false, true), included_ui);
    ASSERT_EQ(included.ending, MergeEnding::success) << included.failure;
    EXPECT_TRUE(included.hidden_left_out.empty());
    EXPECT_EQ(stored_names(),
              (std::vector<std::string>{".secret", "a.txt", "sub\\b.txt", "sub\\.config\\settings",
                                        "sub\\deeper\\c.txt"}));
}

TEST_P(MergeMove, AMoveRemovesWhatWasPackedAndTheFoldersItEmptied) {
    const MergeOutcome outcome = rux::run_merge_job(request(true), ui);
    ASSERT_EQ(outcome.ending, MergeEnding::success) << outcome.failure;
    EXPECT_TRUE(outcome.removal_failure.empty()) << outcome.removal_failure;
    EXPECT_EQ(outcome.sources_removed, 3u);
    EXPECT_TRUE(outcome.sources_kept.empty());
    // The hidden file and folder were left out, so they and the folders holding them stay.
    EXPECT_EQ(left(), (std::vector<std::string>{"d/.secret", "d/sub/", "d/sub/.config/",
                                                "d/sub/.config/settings"}));
    EXPECT_EQ(stored_names().size(), 3u);
}

TEST_P(MergeMove, AMoveWithHiddenFilesLeavesNothingOfTheTree) {
    const MergeOutcome outcome = rux::run_merge_job(request(true, true), ui);
    ASSERT_EQ(outcome.ending, MergeEnding::success) << outcome.failure;
    EXPECT_EQ(outcome.sources_removed, 5u);
    EXPECT_FALSE(fs::exists(tree.path("d")));
    EXPECT_TRUE(fs::exists(tree.path("c.rux")));
}

// Between packing and removal (the seam runs before the read-back) a file is changed in place,
// one is replaced by another of the same size, one made unreadable: each stays and is named.
TEST_P(MergeMove, AFileThatIsNoLongerTheOnePackedStays) {
    MergeRequest moving = request(true);
    moving.before_read_back = [this](const std::string&) {
        tree.write("d/a.txt", "ALPHA"); // same size, new contents and times
        fs::remove(tree.path("d/sub/b.txt"));
        tree.write("d/sub/b.txt", "bravo");                  // same bytes, another inode
        ::chmod(tree.path("d/sub/deeper/c.txt").c_str(), 0); // its change time moves
    };
    const MergeOutcome outcome = rux::run_merge_job(moving, ui);
    ASSERT_EQ(outcome.ending, MergeEnding::success) << outcome.failure;
    EXPECT_EQ(outcome.sources_removed, 0u);
    EXPECT_EQ(outcome.sources_kept,
              (std::vector<rux::KeptSource>{
                  {tree.path("d/a.txt"), "it changed after it was packed"},
                  {tree.path("d/sub/b.txt"), "it changed after it was packed"},
                  {tree.path("d/sub/deeper/c.txt"), "it changed after it was packed"}}));
    EXPECT_EQ(tree.read("d/a.txt"), "ALPHA");
    EXPECT_TRUE(fs::exists(tree.path("d/sub/deeper/c.txt")));
    EXPECT_EQ(rux::kept_notice(outcome.sources_kept).rfind("3 originals were not removed:", 0), 0u);
}

// A container that does not read back as written (a byte changed through the seam) keeps
// every original.
TEST_P(MergeMove, AContainerThatDoesNotReadBackRemovesNothing) {
    MergeRequest moving = request(true);
    moving.before_read_back = [](const std::string& container) {
        std::string bytes;
        {
            std::ifstream in(container, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        bytes[bytes.size() - 3] = static_cast<char>(bytes[bytes.size() - 3] ^ 0x10);
        std::ofstream(container, std::ios::binary | std::ios::trunc) << bytes;
    };
    const MergeOutcome outcome = rux::run_merge_job(moving, ui);
    ASSERT_EQ(outcome.ending, MergeEnding::success) << outcome.failure;
    EXPECT_NE(outcome.removal_failure.find("no original was removed"), std::string::npos)
        << outcome.removal_failure;
    EXPECT_EQ(outcome.sources_removed, 0u);
    EXPECT_EQ(tree.read("d/sub/deeper/c.txt"), "charlie");
    ASSERT_FALSE(ui.boxes.empty());
    EXPECT_EQ(ui.boxes.front().text, outcome.removal_failure);
}

TEST_P(MergeMove, AStopOrAFailureRemovesNothing) {
    RecordingUi stopping;
    stopping.on_status = [&stopping](const std::string& text) {
        if (text == "Converting/Encrypting...")
            stopping.stop = true;
    };
    EXPECT_EQ(rux::run_merge_job(request(true), stopping).ending, MergeEnding::stopped);
    // The target's folder refuses the container: a file stands where it would go.
    MergeRequest failing = request(true);
    failing.target_path = tree.path("d/a.txt/c.rux");
    EXPECT_EQ(rux::run_merge_job(failing, ui).ending, MergeEnding::failed);
    EXPECT_EQ(left().size(), 9u) << "the whole tree is still there";
}

// A link among the packed files is packed as the file it leads to; neither it nor that file
// is removed. A folder swapped for a link after packing leads the removal nowhere.
TEST_P(MergeMove, TheRemovalNeverFollowsALink) {
    tree.write("outside/target.txt", "elsewhere");
    tree.write("outside/b.txt", "bravo");
    fs::create_symlink(tree.path("outside/target.txt"), tree.path("d/link.txt"));
    MergeRequest moving = request(true);
    moving.before_read_back = [this](const std::string&) {
        fs::rename(tree.path("d/sub"), tree.path("moved-away"));
        fs::create_symlink(tree.path("outside"), tree.path("d/sub"));
    };
    const MergeOutcome outcome = rux::run_merge_job(moving, ui);
    ASSERT_EQ(outcome.ending, MergeEnding::success) << outcome.failure;
    EXPECT_EQ(tree.read("outside/target.txt"), "elsewhere");
    EXPECT_EQ(tree.read("outside/b.txt"), "bravo");
    EXPECT_TRUE(fs::is_symlink(tree.path("d/link.txt")));
    EXPECT_FALSE(fs::exists(tree.path("d/a.txt"))) << "a file in a real folder goes";
    std::vector<std::string> kept;
    for (const rux::KeptSource& source : outcome.sources_kept)
        kept.push_back(source.path + ": " + source.reason);
    EXPECT_EQ(kept, (std::vector<std::string>{
                        tree.path("d/link.txt") + ": it is a link; the file it leads to was packed",
                        tree.path("d/sub/b.txt") + ": a folder on its way is no longer a folder",
                        tree.path("d/sub/deeper/c.txt") +
                            ": a folder on its way is no longer a folder"}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, MergeMove,
                         ::testing::Values(Kind{"Scrambled", false}, Kind{"Sealed", true}),
                         [](const ::testing::TestParamInfo<Kind>& kind) {
                             return std::string(kind.param.name);
                         });

} // namespace

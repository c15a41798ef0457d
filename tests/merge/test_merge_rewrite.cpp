// The merge job writing a container again from itself: a stop or damage in the middle of its
// old contents leaves the old container byte for byte and no temporary file, and the workers
// change nothing in what is written. Real files, both kinds.

#include "merge_job.h"
#include "rux/container.h"
#include "rux/open_container.h"
#include "support/case_names.h"
#include "support/recording_ui.h"
#include "support/temp_tree.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace rux::test {
namespace {

const std::string password = "pw";

struct Kind {
    const char* label;
    bool seal;
};

void PrintTo(const Kind& kind, std::ostream* out) {
    *out << kind.label;
}

class MergeRewrite : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        tree.write("d/a.txt", std::string(300000, 'a'));
        tree.write("d/b.txt", std::string(200000, 'b'));
        tree.write("d/c.txt", "charlie");
        tree.write("new/e.txt", "echo");
        make_base();
    }

    void make_base() const {
        MergeRequest request;
        request.name = "box";
        request.password = password;
        request.seal = GetParam().seal;
        request.hide_names = true;
        request.target_path = container;
        request.assume_overwrite = true;
        request.entries.push_back({tree.path("d/*"), "c"});
        RecordingUi ui;
        ASSERT_EQ(run_merge_job(request, ui).ending, MergeEnding::success);
    }

    std::unique_ptr<UnlockedContainer> open_base() const {
        ContainerFailure failure;
        const auto locked = LockedContainer::open(container, failure);
        std::unique_ptr<UnlockedContainer> contents;
        if (!locked || locked->unlock(password) || locked->open_contents(contents))
            return nullptr;
        return contents;
    }

    // The container's files with their contents, read with its password.
    std::vector<std::pair<std::string, std::string>> contents() const {
        std::vector<std::pair<std::string, std::string>> found;
        const auto opened = open_base();
        if (!opened)
            return found;
        ContainerBody* body = nullptr;
        if (opened->open_body(body))
            return found;
        for (std::size_t i = 0; i < opened->files().count(); ++i) {
            std::string bytes(opened->files().size(i), '\0');
            if (!body->read({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()})
                     .is_whole())
                return {};
            found.emplace_back(opened->files().name(i), std::move(bytes));
        }
        return found;
    }

    // Adds new/e.txt and leaves out the base's file removed.
    MergeOutcome rewrite(RecordingUi& ui, std::vector<std::size_t> removed,
                         std::function<void(std::size_t)> after_base_file = {}) const {
        const auto base_container = open_base();
        EXPECT_TRUE(base_container);
        if (!base_container)
            return {};
        MergeRequest request = rewrite_request(container, *base_container, password);
        request.entries.push_back({tree.path("new/e.txt"), "c"});
        request.after_base_file = std::move(after_base_file);
        const MergeBase base{base_container.get(), std::move(removed), false};
        request.base = &base;
        return run_merge_job(request, ui);
    }

    TempTree tree;
    const std::string container = tree.path("c.rux");
};

TEST_P(MergeRewrite, AStopAmongTheOldFilesLeavesTheContainerAsItWas) {
    const std::vector<std::uint8_t> before = read_bytes(container);
    RecordingUi ui;
    const MergeOutcome outcome = rewrite(ui, {}, [&](std::size_t file) {
        if (file == 0)
            ui.stop = true;
    });
    EXPECT_EQ(outcome.ending, MergeEnding::stopped);
    EXPECT_EQ(read_bytes(container), before);
    EXPECT_EQ(tree.files(),
              (std::vector<std::string>{"c.rux", "d/a.txt", "d/b.txt", "d/c.txt", "new/e.txt"}));
}

// Bytes of the old contents that do not read as stored fail the rewrite: the new container
// never holds them.
TEST_P(MergeRewrite, DamageAmongTheOldFilesFailsAndLeavesTheContainer) {
    std::vector<std::uint8_t> damaged = read_bytes(container);
    if (GetParam().seal) {
        damaged[damaged.size() - 1000] ^= 0x01; // inside the last piece
    } else {
        damaged.resize(damaged.size() - 100); // cut short
    }
    {
        std::ofstream out(container, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(damaged.data()),
                  static_cast<std::streamsize>(damaged.size()));
    }
    RecordingUi ui;
    const MergeOutcome outcome = rewrite(ui, {});
    EXPECT_EQ(outcome.ending, MergeEnding::failed);
    EXPECT_TRUE(outcome.failure.find(GetParam().seal ? "damaged" : "ends before its last file") !=
                std::string::npos)
        << outcome.failure;
    EXPECT_TRUE(outcome.failure.ends_with(container + " is unchanged")) << outcome.failure;
    EXPECT_EQ(read_bytes(container), damaged);
    EXPECT_EQ(tree.files(),
              (std::vector<std::string>{"c.rux", "d/a.txt", "d/b.txt", "d/c.txt", "new/e.txt"}));
}

// The kept files, less the one removed, then the new one; the hide flags kept.
TEST_P(MergeRewrite, KeepsTheOldFilesAndAddsTheNew) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"a.txt", std::string(300000, 'a')}, {"c.txt", "charlie"}, {"e.txt", "echo"}};
    RecordingUi ui;
    const MergeOutcome outcome = rewrite(ui, {1});
    ASSERT_EQ(outcome.ending, MergeEnding::success) << outcome.failure;
    EXPECT_EQ(outcome.files_stored, 3U);
    EXPECT_EQ(contents(), expected);
    EXPECT_EQ(open_base()->hide_flags(), hide_names);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MergeRewrite,
                         ::testing::Values(Kind{"Scrambled", false}, Kind{"Sealed", true}),
                         ByLabel());

} // namespace
} // namespace rux::test

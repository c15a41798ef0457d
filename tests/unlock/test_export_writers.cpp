// The export job's writer threads on their own: the job's thread waiting for them looks at a
// stop, and a file being written when the job ends goes.

#include "export_writers.h"
#include "rux/disk_interface.h"
#include "rux/unique_fd.h"
#include "support/recording_disk.h"
#include "support/temp_tree.h"

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using rux::ExportWriters;
using rux::WriteTask;

// A task no writer has: only a stop can end the wait for it, and it is asked for again and
// again while the wait lasts.
TEST(ExportWriters, AWaitEndsWhenAStopComes) {
    ExportWriters writers(1, rux::real_disk());
    ASSERT_EQ(writers.size(), 1u);
    WriteTask never_given; // its folder is none: a writer would fail it at once
    never_given.name = "x";
    std::mutex mutex;
    std::condition_variable changed;
    bool waited = false;
    // Should the wait not look at the stop, the task is given after all, long after, so that
    // the case fails instead of hanging.
    std::thread rescue([&] {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return waited; }))
            writers.submit(never_given, 0);
    });
    int asked = 0;

    const bool done = writers.wait(never_given, [&] { return ++asked == 3; });

    {
        const std::lock_guard lock(mutex);
        waited = true;
    }
    changed.notify_one();
    rescue.join();
    EXPECT_FALSE(done);
    EXPECT_EQ(asked, 3);
}

TEST(ExportWriters, AWaitWithoutAStopEndsWithTheTask) {
    rux::test::TempTree tree;
    const rux::UniqueFd folder(::open(tree.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    const std::vector<std::uint8_t> contents(250000, 'x');
    WriteTask task;
    task.folder_fd = folder.get();
    task.name = "f";
    task.contents = contents;
    task.piece_size = 100000;
    ExportWriters writers(1, rux::real_disk());
    writers.submit(task, 0);

    EXPECT_TRUE(writers.wait(task, [] { return false; }));
    EXPECT_EQ(task.result, WriteTask::Result::written);
    EXPECT_EQ(fs::file_size(tree.path("f")), contents.size());
}

// A file of a million one-byte pieces is still being written long after it appears: the job
// ending then does not wait for the rest, and the part written goes.
TEST(ExportWriters, GivingUpLeavesNoPartOfTheFileBeingWritten) {
    rux::test::TempTree tree;
    const rux::UniqueFd folder(::open(tree.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    const std::vector<std::uint8_t> contents(1 << 20, 'x');
    WriteTask task;
    task.folder_fd = folder.get();
    task.name = "long";
    task.contents = contents;
    task.piece_size = 1;
    // The writer is in the middle of the file once it writes its second piece.
    std::mutex mutex;
    std::condition_variable changed;
    int writes = 0;
    rux::test::RecordingDisk disk;
    disk.fault = [&](const rux::test::DiskStep& step) {
        if (step.kind == "write") {
            const std::lock_guard lock(mutex);
            ++writes;
            changed.notify_all();
        }
        return 0;
    };
    ExportWriters writers(1, disk);
    writers.submit(task, 0);
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return writes >= 2; });
    }

    writers.give_up_and_wait();

    EXPECT_TRUE(task.done());
    EXPECT_NE(task.result, WriteTask::Result::written);
    EXPECT_TRUE(fs::is_empty(tree.path())) << "no part of it, under any name";
}

} // namespace

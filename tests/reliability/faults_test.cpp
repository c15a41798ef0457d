// Faults in the middle of a job: a full disk, files that change or vanish between listing and
// copying, a container cut short while it is exported, `rux merge` killed. Afterwards no
// container stands at the target unless it is complete, no plain copy of a packed file is on
// the disk, and the user was told the system's reason.

#include "export_job.h"
#include "merge_job.h"
#include "reliability_support.h"
#include "rux/readers.h"
#include "support/case_names.h"
#include "support/small_disk.h"
#include "support/temp_tree.h"

#include <QProcess>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace rux::test;

namespace {

// Plain text that must never reach the disk while it is packed. Its scrambled form differs.
const std::string marker = "PLAIN-MARKER-rux-7f3a9c";

std::string marked_contents(std::size_t size) {
    std::string text;
    text.reserve(size + marker.size());
    while (text.size() < size)
        text += marker + "\n";
    text.resize(size);
    return text;
}

std::string reason_of(int error) {
    return std::strerror(error);
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

enum class Limit { file_size, small_disk };

struct DiskCase {
    const char* label;
    Limit limit;
};
// Cases print as their labels in test listings.
void PrintTo(const DiskCase& c, std::ostream* out) {
    *out << c.label;
}

std::string expected_reason(Limit limit) {
    return reason_of(limit == Limit::file_size ? EFBIG : ENOSPC);
}

class FullDisk : public ::testing::TestWithParam<DiskCase> {
protected:
    // Where the job writes; a 1 MB tmpfs or a 1 MB limit on the size of a file.
    CliOptions prepare(const std::string& folder) {
        tree_.make_folder(folder);
        CliOptions options;
        if (GetParam().limit == Limit::file_size) {
            options.file_size_limit = 1024 * 1024;
        } else {
            disk_ = std::make_unique<SmallDisk>(tree_.path(folder), 1024 * 1024);
            skipped_ = disk_->failure();
            written_ = disk_->path();
        }
        if (written_.empty())
            written_ = tree_.path(folder);
        return options;
    }
    // A path in the folder the job writes to, as this process reaches it.
    std::string written(const std::string& relative = {}) const {
        return relative.empty() ? written_ : written_ + "/" + relative;
    }

    TempTree tree_;
    std::unique_ptr<SmallDisk> disk_;
    std::string written_;
    std::string skipped_; // why the small disk cannot be had here
};

TEST_P(FullDisk, MergeLeavesNoContainerAndNoPlainCopy) {
    tree_.write("in/small.txt", "hello");
    tree_.write("in/big.txt", marked_contents(3 * 1024 * 1024));
    CliOptions options = prepare("target");
    if (!skipped_.empty())
        GTEST_SKIP() << skipped_;
    options.input = "pw\n";
    const std::string target = written("out.rux");
    const CliRun run =
        run_rux({"merge", "--scrambled", "--password-stdin", "--name", "n",
                 QString::fromStdString(target), QString::fromStdString(tree_.path("in"))},
                options);
    EXPECT_EQ(run.exit_code, 2) << describe(run);
    EXPECT_FALSE(run.crashed) << describe(run);
    EXPECT_NE(run.err.find(expected_reason(GetParam().limit)), std::string::npos) << describe(run);
    EXPECT_EQ(snapshot(written()), std::vector<std::string>{})
        << "no container and no temporary file may stay";
    EXPECT_TRUE(files_containing(written(), marker).empty());
}

TEST_P(FullDisk, ExportTellsTheReasonAndKeepsOnlyCompleteFiles) {
    const std::string big = marked_contents(3 * 1024 * 1024);
    const std::string container = tree_.write(
        "c.rux", scrambled(logical_container(
                     "", "0", "n", {{"small.txt", "5"}, {"big.txt", std::to_string(big.size())}},
                     "hello" + big)));
    CliOptions options = prepare("out");
    if (!skipped_.empty())
        GTEST_SKIP() << skipped_;
    options.input = "\n";
    const CliRun run = run_rux({"extract", "--password-stdin", QString::fromStdString(container),
                                QString::fromStdString(written())},
                               options);
    EXPECT_EQ(run.exit_code, 2) << describe(run);
    EXPECT_FALSE(run.crashed) << describe(run);
    EXPECT_NE(run.err.find(expected_reason(GetParam().limit)), std::string::npos) << describe(run);
    EXPECT_EQ(read_file(written("small.txt")), "hello");
    EXPECT_FALSE(fs::exists(written("big.txt"))) << "a file that could not be completed stays";
}

INSTANTIATE_TEST_SUITE_P(Limits, FullDisk,
                         ::testing::Values(DiskCase{"file_size_limit", Limit::file_size},
                                           DiskCase{"small_tmpfs", Limit::small_disk}),
                         ByLabel());

// An input file changed between the listing and the copying: the container that the job
// reports as a success reads back whole, with what each file held when it was copied.
struct ChangeCase {
    const char* label;
    std::function<void(const std::string& path)> change;
    std::string notice;                // status line suffix after the path; "" for none
    std::optional<std::string> stored; // what a.txt holds in the container; nothing: left out
};

std::vector<ChangeCase> change_cases() {
    return {
        {"deleted", [](const std::string& p) { fs::remove(p); }, " doesn't exist; ignore it",
         std::nullopt},
        {"emptied", [](const std::string& p) { fs::resize_file(p, 0); }, " is size 0; ignore it",
         std::nullopt},
        {"shortened", [](const std::string& p) { fs::resize_file(p, 3); }, "", "AAA"},
        {"grown",
         [](const std::string& p) {
             fs::remove(p);
             write_text(p, "AAAAAAAAAAAAAAAAAAAA");
         },
         "", "AAAAAAAAAAAAAAAAAAAA"},
        {"replaced_by_folder",
         [](const std::string& p) {
             fs::remove(p);
             fs::create_directory(p);
         },
         " doesn't exist; ignore it", std::nullopt},
        {"replaced_by_fifo",
         [](const std::string& p) {
             fs::remove(p);
             ::mkfifo(p.c_str(), 0600);
         },
         " doesn't exist; ignore it", std::nullopt},
    };
}

// Which input changes: the first, small one, or a large one that is read in several chunks
// while later files are read ahead.
struct ChangedInput {
    ChangeCase change;
    bool large;
    std::string label;
};
void PrintTo(const ChangedInput& c, std::ostream* out) {
    *out << c.label;
}

std::vector<ChangedInput> changed_inputs() {
    std::vector<ChangedInput> inputs;
    for (const ChangeCase& change : change_cases()) {
        inputs.push_back({change, false, std::string(change.label) + "_first_file"});
        inputs.push_back({change, true, std::string(change.label) + "_large_file"});
    }
    return inputs;
}

class InputChanged : public ::testing::TestWithParam<ChangedInput> {};

// The bytes of a finished container against what it should hold.
void expect_reads_back(const std::string& container, const std::string& export_folder,
                       const std::vector<std::pair<std::string, std::string>>& files) {
    const rux::ContainerListing listing = rux::read_listing(container);
    ASSERT_EQ(listing.status, rux::ContainerListing::Status::ok) << listing.message;
    std::vector<std::string> names;
    std::string header = "pw!0!n!";
    std::int64_t body = 0;
    for (std::size_t i = 0; i < listing.file_count(); ++i) {
        names.push_back(listing.file_name(i));
        header += listing.file_name(i) + "!" + std::string(listing.size_text(i)) + "!";
        body += listing.file_size(i);
    }
    header += "!";
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(container)),
              static_cast<std::int64_t>(header.size()) + body)
        << "header and body disagree";
    std::vector<std::string> expected_names;
    for (const auto& file : files)
        expected_names.push_back(file.first);
    EXPECT_EQ(names, expected_names);

    RecordingUi ui(yes_except_damage);
    const rux::ExportResult result =
        rux::run_export_job(rux::export_request(listing, container, export_folder), ui);
    EXPECT_EQ(result.outcome, rux::ExportOutcome::done);
    EXPECT_TRUE(ui.questions().empty() ||
                ui.questions().front().find("corruption") == std::string::npos);
    for (const auto& [name, contents] : files)
        EXPECT_EQ(read_file(export_folder + "/" + name), contents) << name;
}

// What a run showed and wrote, with the tree's own folder taken out of the texts.
struct ChangedRun {
    rux::MergeEnding ending = rux::MergeEnding::failed;
    std::string container;
    std::vector<std::string> statuses;
    std::vector<RecordedBox> boxes;
};

std::string without_folder(std::string text, const std::string& folder) {
    for (std::size_t at = text.find(folder); at != std::string::npos; at = text.find(folder))
        text.replace(at, folder.size(), "<tree>");
    return text;
}

// in/: a.txt, b.txt, forty small files, then m.txt of 1 MiB; one of a.txt and m.txt changes
// once the listing is over.
ChangedRun merge_with_a_change(const ChangedInput& c, unsigned reader_threads) {
    TempTree tree;
    tree.write("in/a.txt", "AAAAAAAAAA");
    tree.write("in/b.txt", "BBBB");
    for (int i = 0; i < 40; ++i)
        tree.write("in/c" + std::to_string(100 + i) + ".txt", "C" + std::to_string(i));
    tree.write("in/m.txt", std::string(1 << 20, 'A'));
    const std::string changed_file = tree.path(c.large ? "in/m.txt" : "in/a.txt");
    rux::MergeRequest request;
    request.name = "n";
    request.password = "pw";
    request.target_path = tree.path("out/c.rux");
    request.entries = {{tree.path("in/*"), "c"}};
    request.reader_threads = reader_threads;
    tree.make_folder("out");
    bool changed = false;
    RecordingUi ui({}, [&](const std::string& event, const std::string& text) {
        // The listing is over once the job starts writing.
        if (!changed && event == "status" && text == "Converting/Encrypting...") {
            c.change.change(changed_file);
            changed = true;
        }
    });
    ChangedRun run;
    run.ending = rux::run_merge_job(request, ui).ending;
    EXPECT_TRUE(changed);
    EXPECT_EQ(run.ending, rux::MergeEnding::success) << ::testing::PrintToString(ui.statuses);
    if (!c.change.notice.empty()) {
        EXPECT_TRUE(ui.any_status_contains(changed_file + c.change.notice))
            << ::testing::PrintToString(ui.statuses);
        EXPECT_TRUE(ui.any_message_contains(changed_file + c.change.notice));
    }
    std::vector<std::pair<std::string, std::string>> files;
    const auto add = [&](const char* name, const std::string& contents, bool is_changed) {
        if (!is_changed)
            files.emplace_back(name, contents);
        else if (c.change.stored)
            files.emplace_back(name, *c.change.stored);
    };
    add("a.txt", "AAAAAAAAAA", !c.large);
    add("b.txt", "BBBB", false);
    for (int i = 0; i < 40; ++i)
        files.emplace_back("c" + std::to_string(100 + i) + ".txt", "C" + std::to_string(i));
    add("m.txt", std::string(1 << 20, 'A'), c.large);
    expect_reads_back(request.target_path, tree.path("check"), files);
    EXPECT_EQ(snapshot(tree.path("out")), std::vector<std::string>{"c.rux"});
    run.container = read_file(request.target_path);
    for (const std::string& status : ui.statuses)
        run.statuses.push_back(without_folder(status, tree.path()));
    for (RecordedBox box : ui.boxes) {
        box.text = without_folder(box.text, tree.path());
        run.boxes.push_back(box);
    }
    return run;
}

// The container that the job reports as a success reads back whole, with what each file held
// when it was copied; reading ahead in threads gives the very bytes and messages of reading
// one file after the other.
TEST_P(InputChanged, ContainerReadsBackWholeAndReadingAheadChangesNothing) {
    const ChangedRun one_by_one = merge_with_a_change(GetParam(), 0);
    const ChangedRun read_ahead = merge_with_a_change(GetParam(), 4);
    EXPECT_EQ(read_ahead.ending, one_by_one.ending);
    EXPECT_TRUE(read_ahead.container == one_by_one.container) << "the containers differ";
    EXPECT_EQ(read_ahead.statuses, one_by_one.statuses);
    EXPECT_EQ(read_ahead.boxes, one_by_one.boxes);
}

INSTANTIATE_TEST_SUITE_P(Changes, InputChanged, ::testing::ValuesIn(changed_inputs()), ByLabel());

// Every file left out: nothing to merge, and nothing stays at the target.
TEST(InputChanged, AllFilesVanishedLeavesNothing) {
    TempTree tree;
    tree.write("in/a.txt", "AAAA");
    tree.make_folder("out");
    rux::MergeRequest request;
    request.target_path = tree.path("out/c.rux");
    request.entries = {{tree.path("in/*"), "c"}};
    RecordingUi ui({}, [&](const std::string& event, const std::string& text) {
        if (event == "status" && text == "Converting/Encrypting...")
            fs::remove(tree.path("in/a.txt"));
    });
    EXPECT_NE(rux::run_merge_job(request, ui).ending, rux::MergeEnding::success);
    EXPECT_TRUE(snapshot(tree.path("out")).empty());
}

// The container shrinks under the export job: the corruption question comes, and the answer
// decides, but no file is reported exported whole when it was not. The first file is larger
// than what the job reads ahead, so it is read after its status line, where the cut comes.
struct CutCase {
    const char* label;
    bool go_on;
};
void PrintTo(const CutCase& c, std::ostream* out) {
    *out << c.label;
}

class ContainerCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(ContainerCut, CorruptionIsAskedNeverReportedClean) {
    TempTree tree;
    const std::size_t f1_size = rux::export_whole_file_limit + 1;
    const std::string body = std::string(f1_size, '1') + std::string(1000, '2');
    const std::string container = tree.write(
        "c.rux", scrambled(logical_container(
                     "", "0", "cut", {{"f1", std::to_string(f1_size)}, {"f2", "1000"}}, body)));
    const auto header_size = fs::file_size(container) - body.size();
    bool cut = false;
    RecordingUi ui(
        [&](const rux::Question& question) {
            return question.kind != rux::QuestionKind::continue_after_damage || GetParam().go_on;
        },
        [&](const std::string& event, const std::string& text) {
            if (!cut && event == "status" && text.starts_with("Exporting ")) {
                fs::resize_file(container, header_size + 1000);
                cut = true;
            }
        });
    const rux::ContainerListing listing = rux::read_listing(container);
    const rux::ExportResult result =
        rux::run_export_job(rux::export_request(listing, container, tree.path("out")), ui);
    ASSERT_TRUE(cut);
    ASSERT_FALSE(ui.questions().empty());
    EXPECT_NE(ui.questions().back().find("Fatal Error: File corruption; continue?"),
              std::string::npos);
    if (GetParam().go_on) {
        EXPECT_EQ(result.outcome, rux::ExportOutcome::done);
        EXPECT_EQ(fs::file_size(tree.path("out/f1")), f1_size);
    } else {
        EXPECT_EQ(result.outcome, rux::ExportOutcome::aborted);
        EXPECT_TRUE(ui.any_status_contains("Export aborted due to file corruption error."));
    }
    EXPECT_EQ(tree.read("out/f1").substr(0, 1000), std::string(1000, '1'));
    const auto outside = added_outside({"c.rux"}, snapshot(tree.path()), "out");
    EXPECT_TRUE(outside.empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, ContainerCut,
                         ::testing::Values(CutCase{"yes", true}, CutCase{"no", false}), ByLabel());

// `rux merge` killed with SIGKILL while it writes a big container: whatever it left behind
// holds no plain copy of the input, and no partial container stands at the target.
TEST(KilledMerge, LeavesNoPlainCopyAndNoPartialContainer) {
    TempTree tree;
    const std::string input = tree.write("in/big.bin", marker + "\n" + marker);
    fs::resize_file(input, 200 * 1024 * 1024); // sparse: cheap to make, slow enough to copy
    tree.make_folder("target");
    const std::string target = tree.path("target/out.rux");

    RuxOptions options;
    options.input = "pw\n";
    RuxProcess merge({"merge", "--scrambled", "--password-stdin", "--name", "big", target, input},
                     options);
    const std::string temporary = tree.path("target/t_out.rux0");
    const bool seen = merge.wait_until([&] { return fs::exists(temporary); }, 60000);
    if (seen)
        merge.send_signal(SIGKILL);
    merge.finish(60000);

    ASSERT_TRUE(seen) << "the merge ended before its temporary file was seen";
    if (fs::exists(target)) {
        // The rename came first: then the container must be whole.
        EXPECT_EQ(rux::read_listing(target).status, rux::ContainerListing::Status::ok);
    }
    EXPECT_TRUE(files_containing(tree.path("target"), marker).empty())
        << "a plain copy of the input is on the disk";
}

// The target folder turns read-only after the job started: the system's reason, and nothing
// written anywhere.
TEST(ReadOnlyTarget, MergeAndExportTellTheReason) {
    TempTree tree;
    tree.write("in/a.txt", marker);
    SmallDisk disk(tree.make_folder("target"), 1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.failure();
    const std::string read_only_reason = reason_of(EROFS);
    const auto turn_read_only_at = [&](const std::string& status) {
        return [&disk, status](const std::string& event, const std::string& text) {
            if (event == "status" && text == status) {
                ASSERT_EQ(disk.make_read_only(), "");
            }
        };
    };

    rux::MergeRequest request;
    request.password = "pw";
    request.target_path = disk.path("c.rux");
    request.entries = {{tree.path("in/*"), "c"}};
    RecordingUi merge_ui({}, turn_read_only_at("Start merging..."));
    EXPECT_EQ(rux::run_merge_job(request, merge_ui).ending, rux::MergeEnding::failed);
    ASSERT_FALSE(merge_ui.statuses.empty());
    EXPECT_TRUE(merge_ui.statuses.back().starts_with("Error: "));
    EXPECT_NE(merge_ui.statuses.back().find(read_only_reason), std::string::npos)
        << merge_ui.statuses.back();
    EXPECT_TRUE(snapshot(disk.path()).empty());

    const std::string container =
        tree.write("c.rux", scrambled(logical_container("", "0", "n", {{"a.txt", "3"}}, "abc")));
    RecordingUi export_ui(yes_except_damage);
    const rux::ExportResult result = rux::run_export_job(
        rux::export_request(rux::read_listing(container), container, disk.path("out")), export_ui);
    EXPECT_EQ(result.outcome, rux::ExportOutcome::failed);
    EXPECT_TRUE(export_ui.any_message_contains(read_only_reason));
    EXPECT_TRUE(snapshot(disk.path()).empty());
}

} // namespace

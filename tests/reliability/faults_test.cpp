// Faults in the middle of a job: a full disk, files that change or vanish between listing and
// copying, a container cut short while it is exported, `rux merge` killed. Afterwards no
// container stands at the target unless it is complete, no plain copy of a packed file is on
// the disk, and the user was told the system's reason.

#include "export_job.h"
#include "merge_job.h"
#include "reliability_support.h"
#include "rux/readers.h"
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
#include <numeric>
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

template <typename Case> std::string label_of(const ::testing::TestParamInfo<Case>& param) {
    return param.param.label;
}

// A small file system of its own, where the machine allows one (root with mount rights).
class SmallDisk {
public:
    explicit SmallDisk(const std::string& folder) : folder_(folder) {
        QProcess mount;
        mount.start("mount",
                    {"-t", "tmpfs", "-o", "size=1m", "tmpfs", QString::fromStdString(folder)});
        mounted_ = mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit &&
                   mount.exitCode() == 0;
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    ~SmallDisk() {
        if (mounted_)
            QProcess::execute("umount", {QString::fromStdString(folder_)});
    }
    bool mounted() const { return mounted_; }
    bool make_read_only() const {
        return QProcess::execute("mount", {"-o", "remount,ro", QString::fromStdString(folder_)}) ==
               0;
    }

private:
    std::string folder_;
    bool mounted_ = false;
};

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
            disk_ = std::make_unique<SmallDisk>(tree_.path(folder));
            if (!disk_->mounted())
                skipped_ = true;
        }
        return options;
    }

    TempTree tree_;
    std::unique_ptr<SmallDisk> disk_;
    bool skipped_ = false;
};

TEST_P(FullDisk, MergeLeavesNoContainerAndNoPlainCopy) {
    tree_.write("in/small.txt", "hello");
    tree_.write("in/big.txt", marked_contents(3 * 1024 * 1024));
    CliOptions options = prepare("target");
    if (skipped_)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    options.input = "pw\n";
    const std::string target = tree_.path("target/out.rux");
    const CliRun run =
        run_rux({"merge", "--password-stdin", "--name", "n", QString::fromStdString(target),
                 QString::fromStdString(tree_.path("in"))},
                options);
    EXPECT_EQ(run.exit_code, 2) << describe(run);
    EXPECT_FALSE(run.crashed) << describe(run);
    EXPECT_NE(run.err.find(expected_reason(GetParam().limit)), std::string::npos) << describe(run);
    EXPECT_EQ(snapshot(tree_.path("target")), std::vector<std::string>{})
        << "no container and no temporary file may stay";
    EXPECT_TRUE(files_containing(tree_.path("target"), marker).empty());
}

TEST_P(FullDisk, ExportTellsTheReasonAndKeepsOnlyCompleteFiles) {
    const std::string big = marked_contents(3 * 1024 * 1024);
    const std::string container = tree_.write(
        "c.rux", scrambled(logical_container(
                     "", "0", "n", {{"small.txt", "5"}, {"big.txt", std::to_string(big.size())}},
                     "hello" + big)));
    CliOptions options = prepare("out");
    if (skipped_)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    options.input = "\n";
    const CliRun run = run_rux({"extract", "--password-stdin", QString::fromStdString(container),
                                QString::fromStdString(tree_.path("out"))},
                               options);
    EXPECT_EQ(run.exit_code, 2) << describe(run);
    EXPECT_FALSE(run.crashed) << describe(run);
    EXPECT_NE(run.err.find(expected_reason(GetParam().limit)), std::string::npos) << describe(run);
    EXPECT_EQ(tree_.read("out/small.txt"), "hello");
    EXPECT_FALSE(tree_.exists("out/big.txt")) << "a file that could not be completed stays";
}

INSTANTIATE_TEST_SUITE_P(Limits, FullDisk,
                         ::testing::Values(DiskCase{"file_size_limit", Limit::file_size},
                                           DiskCase{"small_tmpfs", Limit::small_disk}),
                         label_of<DiskCase>);

// An input file changed between the listing and the copying: the container that the job
// reports as a success reads back whole, with what each file held when it was copied.
struct ChangeCase {
    const char* label;
    std::function<void(const std::string& path)> change;
    std::string notice;                // status line suffix after the path; "" for none
    std::optional<std::string> stored; // what a.txt holds in the container; nothing: left out
};
void PrintTo(const ChangeCase& c, std::ostream* out) {
    *out << c.label;
}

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

class InputChanged : public ::testing::TestWithParam<ChangeCase> {};

// The bytes of a finished container against what it should hold.
void expect_reads_back(const std::string& container, const std::string& export_folder,
                       const std::vector<std::pair<std::string, std::string>>& files) {
    const rux::ContainerListing listing = rux::read_listing(container);
    ASSERT_EQ(listing.status, rux::ContainerListing::Status::ok) << listing.message;
    std::vector<std::string> names;
    std::string header = "pw!0!n!";
    for (std::size_t i = 0; i < listing.file_names.size(); ++i) {
        names.push_back(listing.file_names[i]);
        header += listing.file_names[i] + "!" + listing.size_texts[i] + "!";
    }
    header += "!";
    const std::int64_t body =
        std::accumulate(listing.file_sizes.begin(), listing.file_sizes.end(), std::int64_t{0});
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

TEST_P(InputChanged, ContainerReadsBackWhole) {
    const ChangeCase& c = GetParam();
    TempTree tree;
    const std::string a = tree.write("in/a.txt", "AAAAAAAAAA");
    tree.write("in/b.txt", "BBBB");
    rux::MergeRequest request;
    request.name = "n";
    request.password = "pw";
    request.target_path = tree.path("out/c.rux");
    request.entries = {{tree.path("in/*"), "c"}};
    tree.make_folder("out");
    bool changed = false;
    RecordingUi ui({}, [&](const std::string& event, const std::string& text) {
        // The listing is over once the job starts writing.
        if (!changed && event == "status" && text == "Converting/Encrypting...") {
            c.change(a);
            changed = true;
        }
    });
    const rux::MergeOutcome outcome = rux::run_merge_job(request, ui);
    ASSERT_TRUE(changed);
    ASSERT_EQ(outcome, rux::MergeOutcome::success) << ::testing::PrintToString(ui.statuses);
    if (!c.notice.empty()) {
        EXPECT_TRUE(ui.any_status_contains(a + c.notice)) << ::testing::PrintToString(ui.statuses);
        EXPECT_TRUE(ui.any_message_contains(a + c.notice));
    }
    std::vector<std::pair<std::string, std::string>> files;
    if (c.stored)
        files.emplace_back("a.txt", *c.stored);
    files.emplace_back("b.txt", "BBBB");
    expect_reads_back(request.target_path, tree.path("check"), files);
    EXPECT_EQ(snapshot(tree.path("out")), std::vector<std::string>{"c.rux"});
}

INSTANTIATE_TEST_SUITE_P(Changes, InputChanged, ::testing::ValuesIn(change_cases()),
                         label_of<ChangeCase>);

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
    EXPECT_NE(rux::run_merge_job(request, ui), rux::MergeOutcome::success);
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
                         ::testing::Values(CutCase{"yes", true}, CutCase{"no", false}),
                         label_of<CutCase>);

// `rux merge` killed with SIGKILL while it writes a big container: whatever it left behind
// holds no plain copy of the input, and no partial container stands at the target.
TEST(KilledMerge, LeavesNoPlainCopyAndNoPartialContainer) {
    TempTree tree;
    const std::string input = tree.write("in/big.bin", marker + "\n" + marker);
    fs::resize_file(input, 200 * 1024 * 1024); // sparse: cheap to make, slow enough to copy
    tree.make_folder("target");
    const std::string target = tree.path("target/out.rux");

    QProcess merge;
    merge.start(RUX_CLI_PATH, {"merge", "--password-stdin", "--name", "big",
                               QString::fromStdString(target), QString::fromStdString(input)});
    ASSERT_TRUE(merge.waitForStarted(10000));
    merge.write("pw\n");
    merge.closeWriteChannel();
    const std::string temporary = tree.path("target/t_out.rux0");
    bool seen = false;
    while (merge.state() != QProcess::NotRunning && !seen) {
        seen = fs::exists(temporary);
        if (!seen)
            merge.waitForFinished(1);
    }
    if (seen)
        ::kill(static_cast<pid_t>(merge.processId()), SIGKILL);
    merge.waitForFinished(60000);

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
    SmallDisk disk(tree.make_folder("target"));
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const std::string read_only_reason = reason_of(EROFS);
    const auto turn_read_only_at = [&](const std::string& status) {
        return [&disk, status](const std::string& event, const std::string& text) {
            if (event == "status" && text == status) {
                ASSERT_TRUE(disk.make_read_only());
            }
        };
    };

    rux::MergeRequest request;
    request.password = "pw";
    request.target_path = tree.path("target/c.rux");
    request.entries = {{tree.path("in/*"), "c"}};
    RecordingUi merge_ui({}, turn_read_only_at("Start merging..."));
    EXPECT_EQ(rux::run_merge_job(request, merge_ui), rux::MergeOutcome::stopped);
    ASSERT_FALSE(merge_ui.statuses.empty());
    EXPECT_TRUE(merge_ui.statuses.back().starts_with("Error: "));
    EXPECT_NE(merge_ui.statuses.back().find(read_only_reason), std::string::npos)
        << merge_ui.statuses.back();
    EXPECT_TRUE(snapshot(tree.path("target")).empty());

    const std::string container =
        tree.write("c.rux", scrambled(logical_container("", "0", "n", {{"a.txt", "3"}}, "abc")));
    RecordingUi export_ui(yes_except_damage);
    const rux::ExportResult result =
        rux::run_export_job({container, {"a.txt"}, {3}, tree.path("target/out")}, export_ui);
    EXPECT_EQ(result.outcome, rux::ExportOutcome::failed);
    EXPECT_TRUE(export_ui.any_message_contains(read_only_reason));
    EXPECT_TRUE(snapshot(tree.path("target")).empty());
}

} // namespace

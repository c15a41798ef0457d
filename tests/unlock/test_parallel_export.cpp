// The export job with writer threads against the job on its own thread: for each scenario the
// same files, modes, questions, messages, status lines and progress, in the same order.

#include "export_job.h"
#include "rux/paths.h"
#include "support/export_parity.h"
#include "support/stored_files.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <tuple>

namespace fs = std::filesystem;

namespace {

using rux::ExportRequest;
using rux::Question;
using rux::QuestionKind;
using rux::test::ExportScenario;
using rux::test::patterned;
using rux::test::RecordingUi;
using rux::test::StoredFile;
using rux::test::TempTree;

// The format must hold exactly one conversion, and it must take a size_t, such as %04zu. A name of
// 64 characters or more is cut to 63.
std::string numbered(const char* format, std::size_t i) {
    char name[64];
    std::snprintf(name, sizeof name, format, i);
    return name;
}

// count files of size bytes, spread over folders ("" for the export folder itself).
std::vector<StoredFile> files_in_folders(std::size_t count, std::size_t folders, std::size_t size) {
    std::vector<StoredFile> files;
    for (std::size_t i = 0; i < count; ++i) {
        // Integer division puts neighbouring files in the same folder: with 600 files in 12
        // folders, i = 101 gives 1212 / 600 = 2, so d002. With folders at 0 the prefix stays
        // empty.
        const std::string folder = folders == 0 ? "" : numbered("d%03zu\\", i * folders / count);
        // The file number runs on across folders, so no two names are equal. Sizes vary by 0 to 6
        // bytes, so neighbouring files differ in length.
        files.push_back({folder + numbered("f%04zu", i), patterned(size + i % 7)});
    }
    return files;
}

// The listing comes from files, not from the container's bytes, so a container cut short is still
// exported against the full list of names and sizes.
ExportRequest request_in(TempTree& tree, const std::string& container_bytes,
                         const std::vector<StoredFile>& files) {
    const std::string container = tree.write("c.rux", container_bytes);
    return rux::export_request(rux::test::listing_of(files), container, tree.path("out"));
}

std::string container_of(const std::vector<StoredFile>& files) {
    return rux::test::scrambled_container("pw", "parity", files);
}

// The export folder holds these before the run.
std::function<ExportRequest(TempTree&)>
world(std::vector<StoredFile> files, std::function<void(TempTree&)> before = {},
      std::function<std::string(std::string)> change_container = {}) {
    // The lambda owns copies of what it needs, because one scenario is run twice and each run must
    // build the same starting state in the tree it is given. The out folder is made first so that
    // before can put things in it.
    return [files = std::move(files), before = std::move(before),
            change_container = std::move(change_container)](TempTree& tree) {
        tree.make_folder("out");
        // An empty std::function throws when called, so both hooks are tested before use.
        if (before)
            before(tree);
        std::string bytes = container_of(files);
        if (change_container)
            bytes = change_container(bytes);
        return request_in(tree, bytes, files);
    };
}

bool yes(const Question&) {
    return true;
}

// Yes for every other file name, and to going on after damage.
bool yes_to_even(const Question& question) {
    if (question.kind != QuestionKind::replace_existing_file)
        return true;
    // The last digit decides: f0102 gets yes, f0101 gets no.
    const char last = question.path.empty() ? '0' : question.path.back();
    return (last - '0') % 2 == 0;
}

void existing(TempTree& tree, std::initializer_list<const char*> paths) {
    for (const char* path : paths)
        tree.write(std::string("out/") + path, "old contents");
}

std::vector<StoredFile> mixed_sizes() {
    std::vector<StoredFile> files;
    // Includes empty files, sizes one below, at and one above 100000, and 1 MiB with and without
    // an extra byte, with small files between large ones.
    const std::size_t sizes[] = {0,      1,       99999,         100000, 100001,  250000,
                                 4096,   1 << 20, (1 << 20) + 1, 4096,   3 << 20, 17,
                                 500000, 0,       2 << 20,       4096};
    for (std::size_t i = 0; i < std::size(sizes); ++i)
        files.push_back({numbered("m\\s%02zu", i), patterned(sizes[i])});
    return files;
}

// The list is taken by value, so the caller's list can be used for other cases. In nested calls,
// at counts the entries put in by the inner calls; it must not exceed the list's size.
std::vector<StoredFile> with(std::vector<StoredFile> files, std::size_t at, StoredFile file) {
    files.insert(files.begin() + static_cast<std::ptrdiff_t>(at), std::move(file));
    return files;
}

// Stops at the first event of this kind whose text holds part.
std::function<void(RecordingUi&, const std::string&, const std::string&)>
stop_at(std::string event, std::string part) {
    return [event = std::move(event), part = std::move(part)](
               RecordingUi& ui, const std::string& happened, const std::string& text) {
        // The event must match exactly but the text need only contain part, so "200000" would also
        // match a text of 1200000.
        if (happened == event && text.find(part) != std::string::npos)
            ui.stop = true;
    };
}

// by must not exceed the size: the subtraction would wrap round and substr would return the bytes
// uncut.
std::string cut(const std::string& bytes, std::size_t by) {
    return bytes.substr(0, bytes.size() - by);
}

// The label becomes part of the test's name, so it must be unique and hold only letters, digits
// and underscores.
struct ParityCase {
    const char* label;
    ExportScenario scenario;
    const char* outcome; // what the sequential job ends with, so a broken case shows
};

std::vector<ParityCase> parity_cases() {
    const auto tree_files = files_in_folders(600, 12, 4096);
    const auto flat = files_in_folders(400, 0, 100);
    std::vector<ParityCase> cases = {
        {"SmallFilesInFolders", {world(tree_files), yes, {}}, "done"},
        {"SmallFilesInOneFolder", {world(flat), yes, {}}, "done"},
        {"MixedSizes", {world(mixed_sizes()), yes, {}}, "done"},
        {"ExistsQuestionsWhileWritersRun",
         {world(tree_files,
                [](TempTree& tree) {
                    existing(tree, {"d000/f0003", "d002/f0101", "d002/f0102", "d011/f0599"});
                }),
          yes_to_even,
          {}},
         "done"},
        {"ALinkAtAnOutputPath",
         {world(flat,
                [](TempTree& tree) {
                    tree.write("elsewhere", "precious");
                    fs::create_symlink(tree.path("elsewhere"), tree.path("out/f0200"));
                }),
          yes,
          {}},
         "done"},
        {"NamesStoredTwiceAsked",
         {world(with(with(flat, 300, {"f0010", "again"}), 350, {"f0360", "later"})),
          yes_to_even,
          {}},
         "done"},
        {"RefusedNamesAndAPlantedLink",
         {world(with(with(with(tree_files, 50, {"..\\up", "x"}), 200, {"d004\\esc\x1b", "y"}), 300,
                     {"planted\\z", "zz"}),
                [](TempTree& tree) {
                    tree.make_folder("elsewhere");
                    fs::create_directory_symlink(tree.path("elsewhere"), tree.path("out/planted"));
                }),
          yes,
          {}},
         "done"},
        {"CutShortInASmallFileYes",
         {world(flat, {}, [](std::string bytes) { return cut(bytes, 150 * 100); }), yes, {}},
         "done"},
        {"CutShortInASmallFileNo",
         {world(flat, {}, [](std::string bytes) { return cut(bytes, 150 * 100); }),
          [](const Question& question) {
              return question.kind != QuestionKind::continue_after_damage;
          },
          {}},
         "aborted"},
        {"CutShortInALargeFile",
         {world(mixed_sizes(), {}, [](std::string bytes) { return cut(bytes, 2 << 20); }), yes, {}},
         "done"},
        // Longer than a file name may be: left out with a message, and the export goes on.
        {"ANameTooLongForAFile",
         {world(with(flat, 100, {std::string(300, 'n'), "too long"})), yes, {}},
         "done"},
        {"AFolderWhereAFileGoes",
         {world(flat, [](TempTree& tree) { tree.make_folder("out/f0150"); }), yes, {}},
         "failed"},
        {"ALinkReplacedBeforeAFolderThroughIt",
         {world(with(flat, 300, {"f0100\\inside", "x"}),
                [](TempTree& tree) {
                    tree.make_folder("elsewhere");
                    fs::create_directory_symlink(tree.path("elsewhere"), tree.path("out/f0100"));
                }),
          yes,
          {}},
         "failed"},
        {"AFileWhereAFolderMustGo",
         {world(with(flat, 200, {"f0010\\inside", "x"})), yes, {}},
         "failed"},
        {"StopAtAFile", {world(tree_files), yes, stop_at("status", "f0150...")}, "stopped"},
        {"StopInsideALargeFile",
         {world(mixed_sizes()), yes, stop_at("value", "200000")},
         "stopped"},
        {"StopAtAQuestion",
         {world(flat, [](TempTree& tree) { existing(tree, {"f0120"}); }), yes,
          stop_at("question", "f0120")},
         "stopped"},
    };
    return cases;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParityCase. Without it a failure would print the case as raw bytes.
void PrintTo(const ParityCase& c, std::ostream* out) {
    *out << c.label;
}

class ParallelExport : public ::testing::TestWithParam<std::tuple<ParityCase, int>> {};

TEST_P(ParallelExport, MatchesTheSequentialJob) {
    const auto& [c, writers] = GetParam();
    const rux::test::ExportRecord sequential = rux::test::record_export(c.scenario, 0);
    // Two jobs that go wrong in the same way would compare equal, so the sequential outcome is
    // checked first and a mismatch ends the test here.
    ASSERT_EQ(sequential.outcome, c.outcome) << ::testing::PrintToString(sequential.events);
    const rux::test::ExportRecord parallel = rux::test::record_export(c.scenario, writers);
    EXPECT_EQ(parallel.outcome, sequential.outcome);
    EXPECT_EQ(parallel.left_out, sequential.left_out);
    EXPECT_EQ(parallel.files_written, sequential.files_written);
    EXPECT_EQ(parallel.events, sequential.events);
    EXPECT_EQ(parallel.disk, sequential.disk);
}

// Each case runs once with a single writer and once with four.
INSTANTIATE_TEST_SUITE_P(Cases, ParallelExport,
                         ::testing::Combine(::testing::ValuesIn(parity_cases()),
                                            ::testing::Values(1, 4)),
                         [](const ::testing::TestParamInfo<std::tuple<ParityCase, int>>& param) {
                             return std::string(std::get<0>(param.param).label) + "With" +
                                    std::to_string(std::get<1>(param.param)) + "Writers";
                         });

// The disk refuses a write part way (a file size limit does it the way a full disk does, also
// for root): the failing file is gone, and so is every file the writers made after it.
TEST(ParallelExportFullDisk, MatchesTheSequentialJob) {
    auto files = files_in_folders(300, 3, 4096);
    // Folder d001 holds f0100 to f0199, so position 120 leaves small files both before and after
    // the big one.
    files.insert(files.begin() + 120, {"d001\\big", patterned(200000)});
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process; when it is ignored, the write fails with EFBIG instead.
    const sighandler_t saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    ExportScenario scenario{
        world(files), yes,
        [&saved](RecordingUi&, const std::string& event, const std::string& text) {
            // The limit waits for this status because the container, over 1.2 million bytes, must
            // be written before it applies.
            if (event == "status" && text == "Checking stuff...") {
                // Copying saved keeps the hard limit, so the soft limit can be raised again
                // without privileges.
                rlimit limited = saved;
                // 150000 lies below the big file's 200000 bytes and far above the small files'
                // 4102 at most.
                limited.rlim_cur = 150000;
                setrlimit(RLIMIT_FSIZE, &limited);
            }
        }};

    const rux::test::ExportRecord sequential = rux::test::record_export(scenario, 0);
    // The second run writes its own container, which the limit would refuse.
    setrlimit(RLIMIT_FSIZE, &saved);
    const rux::test::ExportRecord parallel = rux::test::record_export(scenario, 4);
    setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and handler belong to the whole process, so both are put back before the checks and
    // before other tests run.
    std::signal(SIGXFSZ, saved_handler);

    EXPECT_EQ(sequential.outcome, "failed");
    // Shows that the run failed on the big file and because of the limit, not for some other
    // reason.
    EXPECT_NE(std::find(sequential.events.begin(), sequential.events.end(),
                        "message: Cannot write <tree>/out/d001/big: File too large"),
              sequential.events.end());
    EXPECT_EQ(parallel, sequential);
}

} // namespace

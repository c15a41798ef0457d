// The export job over real files: a recording JobUi stands in for the unlock dialog.

#include "export_job.h"
#include "rux/container.h"
#include "rux/functions.h"
#include "rux/paths.h"
#include "rux/readers.h"
#include "support/case_names.h"
#include "support/recording_disk.h"
#include "support/recording_ui.h"
#include "support/stored_files.h"
#include "support/temp_tree.h"
#include "support/unprivileged.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using rux::ExportOutcome;
using rux::Icon;
using rux::test::TempTree;

using rux::test::patterned;
using rux::test::RecordingUi;
using rux::test::StoredFile;

// The password and name are fixed because no test here depends on them. They differ from the empty
// ones listing_of() uses, so the header on disk is not the one the listing was read from, and the
// job has to find where the contents start in the container itself.
std::string scrambled_container(const std::vector<StoredFile>& files) {
    return rux::test::scrambled_container("pw", "test", files);
}

// The listing comes from an in-memory container made of the same files; the path is only handed on
// and not opened here. That lets a test pair a correct listing with a container that is cut,
// damaged or absent, and see what the job itself makes of it.
rux::ExportRequest request_for(const std::string& container, const std::vector<StoredFile>& files,
                               const std::string& folder) {
    // The order of files is the order of the listing, which is what lets the tests predict the
    // sequence of questions, statuses and files left out.
    return rux::export_request(rux::test::listing_of(files), container, folder);
}

// What the unlock dialog would hand over for a container on disk.
rux::ExportRequest request_from_listing(const std::string& container, const std::string& folder) {
    // Reads the container at the path, unlike request_for(), so this helper suits fixtures whose
    // file list the test doesn't build. It needs a container whose header can be read.
    const rux::ContainerListing listing = rux::read_listing(container);
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns void.
    // A bad listing marks the test failed and the export still runs.
    EXPECT_EQ(listing.status, rux::ContainerListing::Status::ok) << listing.message;
    return rux::export_request(listing, container, folder);
}

// Each test gets a new fixture object, and so an empty tree and a view with no recorded events. A
// test prepares the folder and the answers, runs the job, then compares what the view recorded
// with what is on disk.
class ExportJob : public ::testing::Test {
protected:
    // The export folder sits three levels down, so that names climbing out of it still land
    // inside the tree, where the test can see them.
    std::string out() const { return tree.path("l1/l2/out"); }
    // Takes "/" between folders, as on disk, not the "\" of stored names.
    std::string out(const std::string& relative) const { return out() + "/" + relative; }

    // Writes the container to the top of the tree as c.rux, outside the export folder, so lists of
    // the tree's files have to allow for it. It doesn't create the export folder: a test that
    // hasn't made it gets the question about creating it first.
    rux::ExportResult export_files(const std::vector<StoredFile>& files) {
        const std::string container = tree.write("c.rux", scrambled_container(files));
        return rux::run_export_job(request_for(container, files, out()), ui);
    }

    // Compares contents only; extra files in the export folder go unnoticed here. With a name
    // stored twice, both entries would be checked against the one file on disk, so tests of that
    // case read the file directly instead.
    void expect_contents(const std::vector<StoredFile>& files) const {
        for (const StoredFile& file : files) {
            std::string relative = file.name;
            // A stored name such as "sub\b.txt" is looked up as "sub/b.txt", the form it takes on
            // disk.
            std::replace(relative.begin(), relative.end(), '\\', '/');
            EXPECT_EQ(rux::test::read_file(out(relative)), file.contents) << file.name;
        }
    }

    // Every file of the tree, outside the export folder included.
    std::vector<std::string> files_outside_export_folder() const {
        // Expected to be empty after a refused name: "..\x" followed literally from l1/l2/out
        // would give l1/l2/x, which this list would show.
        std::vector<std::string> outside;
        for (const std::string& file : tree.files()) {
            // rfind() with position 0 can match only at the start, so this tests for a prefix.
            // c.rux is skipped because export_files() puts it there itself.
            if (file != "c.rux" && file.rfind("l1/l2/out/", 0) != 0)
                outside.push_back(file);
        }
        return outside;
    }

    TempTree tree;
    RecordingUi ui;
};

// One size and the progress it must give: a 0 at the start, then the offset at which each chunk
// begins, then a 0 to reset. With chunks of 100000 bytes, 250000 bytes begin chunks at 0, 100000
// and 200000, so the values are 0, 0, 100000, 200000, 0.
struct ChunkCase {
    std::size_t size;
    std::vector<std::int64_t> values; // progress values in order, the final 0 included
};

class ExportChunks : public ExportJob, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(ExportChunks, WritesEachFileInChunksWithProgress) {
    // A reference is enough, since the parameter outlives the test body.
    const ChunkCase& chunk_case = GetParam();
    tree.make_folder("l1/l2/out");
    // patterned() gives bytes that vary with their position, so chunks written in the wrong order
    // or twice fail the comparison; a constant fill would hide that.
    const std::vector<StoredFile> files{{"big.bin", patterned(chunk_case.size)}};

    const rux::ExportResult result = export_files(files);

    EXPECT_EQ(result.outcome, ExportOutcome::done);
    EXPECT_EQ(result.files_not_written, 0u);
    expect_contents(files);
    // An empty file still gets a range of 0 to 1, so the range is never of zero width. The
    // template argument is spelled out because size is unsigned and the range is signed; std::max
    // cannot deduce one type from both.
    const std::int64_t maximum = std::max<std::int64_t>(chunk_case.size, 1);
    // The range is set once for the file, not again for each chunk.
    EXPECT_EQ(ui.ranges, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, maximum}}));
    EXPECT_EQ(ui.progress_values, chunk_case.values);
    // The whole list is compared, so a status repeated for each chunk would fail: the file is
    // announced once however many chunks it takes.
    EXPECT_EQ(ui.statuses,
              (std::vector<std::string>{"Checking stuff...", "Exporting " + out("big.bin") + "...",
                                        "Export done."}));
    EXPECT_TRUE(ui.boxes.empty());
}

// The sizes sit on the edges of a chunk. Exactly 100000 bytes make one chunk and no empty second
// one; one byte more begins a second at 100000; 0 bytes begin none, which leaves just the first
// and the last 0.
INSTANTIATE_TEST_SUITE_P(Sizes, ExportChunks,
                         ::testing::Values(ChunkCase{250000, {0, 0, 100000, 200000, 0}},
                                           ChunkCase{100000, {0, 0, 0}},
                                           ChunkCase{100001, {0, 0, 100000, 0}},
                                           ChunkCase{1, {0, 0, 0}}, ChunkCase{0, {0, 0}}),
                         [](const ::testing::TestParamInfo<ChunkCase>& c) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique in the suite, so the size is put behind a word.
                             return "Bytes" + std::to_string(c.param.size);
                         });

// A No from the user is not a failure: the outcome stays done, the file is counted as not written,
// and the files after it are still asked about.
TEST_F(ExportJob, DecliningTheSecondOfThreeOverwritesKeepsOnlyThatFile) {
    tree.write("l1/l2/out/a.txt", "old a");
    tree.write("l1/l2/out/b.txt", "old b");
    tree.write("l1/l2/out/c.txt", "old c");
    // Answers are used in the order of the questions, which is container order, so the No falls on
    // b.txt.
    ui.answers = {true, false, true};
    const std::vector<StoredFile> files{{"a.txt", "new a"}, {"b.txt", "new b"}, {"c.txt", "new c"}};

    const rux::ExportResult result = export_files(files);

    EXPECT_EQ(result.outcome, ExportOutcome::done);
    EXPECT_EQ(result.files_not_written, 1u);
    EXPECT_EQ(tree.read("l1/l2/out/a.txt"), "new a");
    EXPECT_EQ(tree.read("l1/l2/out/b.txt"), "old b");
    EXPECT_EQ(tree.read("l1/l2/out/c.txt"), "new c");
    // ASSERT, because the lines below index into boxes and would read past its end if fewer had
    // been shown.
    ASSERT_EQ(ui.boxes.size(), 3u);
    EXPECT_EQ(ui.boxes[1].text, out("b.txt") + " exists; overwrite (No means don't touch it)?");
    EXPECT_EQ(ui.boxes[1].caption, "Exists");
    EXPECT_EQ(ui.boxes[1].icon, Icon::none);
    EXPECT_TRUE(ui.boxes[1].question);
}

// What the run went past is named, in container order, so `rux` can say so and exit 4.
TEST_F(ExportJob, NamesEveryFileItLeftOut) {
    // This run mixes the two reasons a file can be left out here: a name that is refused and an
    // existing file the user keeps. The second file is refused for its name, so the single answer
    // goes to kept.txt.
    tree.write("l1/l2/out/kept.txt", "old");
    ui.answers = {false};
    const std::vector<StoredFile> files{
        {"a.txt", "a"}, {"..\\up.txt", "x"}, {"kept.txt", "new"}, {"b.txt", "b"}};

    const rux::ExportResult result = export_files(files);

    EXPECT_EQ(result.outcome, ExportOutcome::done);
    // Written and not written add up to the four stored files.
    EXPECT_EQ(result.files_written, 2u);
    EXPECT_EQ(result.files_not_written, 2u);
    ASSERT_EQ(result.left_out.size(), 2u);
    EXPECT_EQ(result.left_out[0].stored_name, "..\\up.txt");
    // A refused name is never turned into an output path, so only the stored name can be reported;
    // the kept file below has both.
    EXPECT_EQ(result.left_out[0].path, "");
    EXPECT_EQ(result.left_out[0].reason, rux::NotExportedReason::unsafe_name);
    EXPECT_EQ(result.left_out[1].stored_name, "kept.txt");
    EXPECT_EQ(result.left_out[1].path, out("kept.txt"));
    EXPECT_EQ(result.left_out[1].reason, rux::NotExportedReason::kept_existing);
    EXPECT_EQ(tree.read("l1/l2/out/kept.txt"), "old");
}

// A name stored twice: `rux` never replaces what it wrote itself in the same run, even when
// it replaces existing files; the windows ask as for any existing file.
struct SameNameCase {
    // Becomes the test's name, so it holds only letters and digits.
    const char* label;
    // Decides only what happens when this run already wrote a file of that name; a file from
    // before the run is asked about under keep_first too, as the cases below show.
    rux::SameName rule;
    bool existed;             // a.txt was there before the run
    std::deque<bool> answers; // to the Exists questions, in order
    std::string contents;     // what a.txt holds afterwards
    std::size_t questions;    // Exists questions asked
    // In container order. It is empty when the second a.txt replaced the first.
    std::vector<rux::NotExportedReason> left_out;
};

// The parameter supplies both the rule and the user's answers, so one body can check each
// combination.
class NameStoredTwice : public ExportJob, public ::testing::WithParamInterface<SameNameCase> {};

TEST_P(NameStoredTwice, KeepsWhatTheRuleSays) {
    const SameNameCase& c = GetParam();
    tree.make_folder("l1/l2/out");
    // Only a.txt may exist beforehand. b.txt is always new, so each question counted below is
    // about a.txt.
    if (c.existed)
        tree.write("l1/l2/out/a.txt", "old");
    // b.txt stands between the two a.txt entries, so the job has to remember names over the whole
    // run; comparing with the file just before would not catch the repeat.
    const std::vector<StoredFile> files{{"a.txt", "first"}, {"b.txt", "b"}, {"a.txt", "second"}};
    const std::string container = tree.write("c.rux", scrambled_container(files));
    // Not const, unlike most requests here, because the rule is set on it before the run.
    rux::ExportRequest request = request_for(container, files, out());
    request.same_name = c.rule;
    ui.answers = c.answers;

    const rux::ExportResult result = rux::run_export_job(request, ui);

    EXPECT_EQ(result.outcome, ExportOutcome::done);
    EXPECT_EQ(tree.read("l1/l2/out/a.txt"), c.contents);
    EXPECT_EQ(tree.read("l1/l2/out/b.txt"), "b");
    // Questions and plain messages are counted apart: a repeat refused by keep_first is announced
    // with a message and asks nothing.
    EXPECT_EQ(ui.questions().size(), c.questions);
    std::vector<rux::NotExportedReason> reasons;
    // Each entry left out must carry the output path, which is the same for both copies, so path
    // alone doesn't say which copy was dropped.
    for (const rux::NotExportedFile& file : result.left_out) {
        reasons.push_back(file.reason);
        EXPECT_EQ(file.path, out("a.txt"));
    }
    EXPECT_EQ(reasons, c.left_out);
    // The check for an empty list comes first, since back() on an empty vector is undefined. A
    // notice is expected only for stored_twice; for kept_existing the user answered the question
    // and needs no further word.
    const bool kept_first =
        !c.left_out.empty() && c.left_out.back() == rux::NotExportedReason::stored_twice;
    EXPECT_EQ(ui.messages(),
              kept_first ? std::vector<std::string>{"Exists: " + out("a.txt") +
                                                    " is stored twice in the container; kept the "
                                                    "first one."}
                         : std::vector<std::string>{});
}

using Reason = rux::NotExportedReason;
// KeepFirstWhenTheOldFileWasKept shows what the rule protects. The first No leaves "old" in place,
// so this run has written no a.txt; the second entry then meets an ordinary existing file and is
// asked about again, giving two questions and two kept_existing. Had the first answer been Yes,
// "first" would have been written and the second entry dropped without a question, as in the case
// above it.
INSTANTIATE_TEST_SUITE_P(
    Rules, NameStoredTwice,
    ::testing::Values(
        SameNameCase{
            "KeepFirst", rux::SameName::keep_first, false, {}, "first", 0, {Reason::stored_twice}},
        SameNameCase{"KeepFirstAfterReplacingAnOldFile",
                     rux::SameName::keep_first,
                     true,
                     {true},
                     "first",
                     1,
                     {Reason::stored_twice}},
        SameNameCase{"KeepFirstWhenTheOldFileWasKept",
                     rux::SameName::keep_first,
                     true,
                     {false, false},
                     "old",
                     2,
                     {Reason::kept_existing, Reason::kept_existing}},
        SameNameCase{"AskReplaces", rux::SameName::ask, false, {true}, "second", 1, {}},
        SameNameCase{
            "AskKeeps", rux::SameName::ask, false, {false}, "first", 1, {Reason::kept_existing}}),
    [](const ::testing::TestParamInfo<SameNameCase>& c) { return std::string(c.param.label); });

// An open container (standard input for `rux extract -`) is read from where it stands.
class OpenSource : public ExportJob, public ::testing::WithParamInterface<bool> {};

// No container file is written here, so the bytes can come only from the open source; a job that
// tried to open a path would fail.
TEST_P(OpenSource, IsReadInsteadOfThePath) {
    tree.make_folder("l1/l2/out");
    // The second file spans three chunks, so reading from the source must go on correctly across
    // chunks and from one file to the next.
    const std::vector<StoredFile> files{{"a.txt", "abc"}, {"sub\\b.bin", patterned(250000)}};
    const std::string bytes = scrambled_container(files);
    // Contents follow the header in container order and end the container, so the body begins 3
    // ("abc") plus 250000 bytes before the end. Exchanging the halves of each byte keeps the
    // length, so the offset holds for the stored form too.
    const std::size_t body = bytes.size() - 3 - 250000;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // The span only points into bytes, which therefore has to stay alive and unchanged until the
    // export is over.
    rux::MemorySource source({data, bytes.size()});
    const bool at_body = GetParam();
    // A listing read from a stream that can't go back leaves it at the body. This puts the source
    // there, and the flag below must agree with it: with the wrong one, header bytes would be
    // exported as contents, or contents searched for a header.
    if (at_body) {
        ASSERT_EQ(source.skip(static_cast<std::int64_t>(body)), static_cast<std::int64_t>(body));
    }
    // The qualified name is the program's function, which wraps a source; this file's helper of
    // the same name builds bytes.
    const auto container =
        rux::scrambled_container(source, "-", rux::test::listing_of(files), at_body);
    const rux::ExportRequest request = rux::export_request(*container, out());

    const rux::ExportResult result = rux::run_export_job(request, ui);

    EXPECT_EQ(result.outcome, ExportOutcome::done);
    expect_contents(files);
    EXPECT_TRUE(ui.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Positions, OpenSource, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& at_body) {
                             // The suffix names the position, since a bare true or false would say
                             // little in a failure report.
                             return std::string(at_body.param ? "AtTheBody" : "AtItsStart");
                         });

// Where a stop request is looked at, and what it leaves: the files before it whole, the one
// being written removed, nothing after it.
struct StopCase {
    // The point is chosen by what the view is told, not by time, so the stop comes at the same
    // place in each run.
    const char* label;
    const char* event;             // the recording view's event after which the stop is requested
    const char* text;              // and a part of its text
    // Sorted paths relative to the export folder, to match the order of tree.files().
    std::vector<std::string> left; // what the export folder holds afterwards
};

class StopRequest : public ExportJob, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopRequest, EndsWithTheFileBeingWrittenRemoved) {
    tree.make_folder("l1/l2/out");
    // Only big.bin takes more than one chunk (350000 bytes begin chunks at 0, 100000, 200000 and
    // 300000), so it is the one that can be stopped halfway; the files around it show what is kept
    // and what is not begun.
    const std::vector<StoredFile> files{
        {"a.txt", "a"}, {"big.bin", patterned(350000)}, {"c.txt", "c"}};
    const StopCase& stop = GetParam();
    // Called for each event the view records. stop is set and never cleared, so the request stands
    // until the job next looks at it.
    ui.hook = [&](const std::string& event, const std::string& text) {
        if (event == stop.event && text.find(stop.text) != std::string::npos)
            ui.stop = true;
    };

    const rux::ExportResult result = export_files(files);

    // Stopping has its own outcome, apart from canceled and aborted, and asks and reports nothing
    // through a box.
    EXPECT_EQ(result.outcome, ExportOutcome::stopped);
    EXPECT_EQ(ui.statuses.back(), "Export stopped.");
    // Progress goes back to 0 after a stop too, not just after a complete export.
    EXPECT_EQ(ui.progress_values.back(), 0);
    EXPECT_TRUE(ui.boxes.empty());
    std::vector<std::string> left;
    for (const std::string& file : tree.files()) {
        // Cuts the folder prefix off. This relies on everything but c.rux lying in the export
        // folder, which holds because all three names are plain.
        if (file != "c.rux")
            left.push_back(file.substr(std::string("l1/l2/out/").size()));
    }
    EXPECT_EQ(left, stop.left);
    // The file that was removed must not be counted as written.
    EXPECT_EQ(result.files_written, stop.left.size());
    // Two files are left only when the stop came at c.txt. big.bin was complete by then, so all
    // 350000 bytes must be there, not just its name.
    if (stop.left.size() == 2) {
        EXPECT_EQ(tree.read("l1/l2/out/big.bin"), patterned(350000));
    }
}

// For InsideALargeFile the hook fires at the value 100000, with one chunk of big.bin done and
// a.txt complete: big.bin goes, a.txt stays. AtTheFirstFile fires on the first run of frequent
// events, before a.txt is finished, so nothing remains. AtTheLastFile fires on the status naming
// c.txt, which leaves the two before it.
INSTANTIATE_TEST_SUITE_P(
    Points, StopRequest,
    ::testing::Values(StopCase{"BeforeAnyFile", "status", "Checking stuff...", {}},
                      StopCase{"AtTheFirstFile", "events", "frequent", {}},
                      StopCase{"InsideALargeFile", "value", "100000", {"a.txt"}},
                      StopCase{"AtTheLastFile", "status", "c.txt...", {"a.txt", "big.bin"}}),
    [](const ::testing::TestParamInfo<StopCase>& stop) { return std::string(stop.param.label); });

TEST_F(ExportJob, OverwritingALongerFileLeavesNoTail) {
    // Written over in place without being cut, the old file would keep 299995 of its bytes after
    // "short".
    tree.write("l1/l2/out/a.txt", std::string(300000, 'x'));
    ui.answers = {true};

    export_files({{"a.txt", "short"}});

    EXPECT_EQ(tree.read("l1/l2/out/a.txt"), "short");
}

TEST_F(ExportJob, ExportingTwiceAsksAgainAboutEveryFile) {
    tree.make_folder("l1/l2/out");
    const std::vector<StoredFile> files{{"a.txt", "a"}, {"sub\\b.txt", "b"}};
    const std::string container = tree.write("c.rux", scrambled_container(files));
    // One request serves both runs, so a run must not change it or leave anything behind in it.
    const rux::ExportRequest request = request_for(container, files, out());
    ASSERT_EQ(rux::run_export_job(request, ui).outcome, ExportOutcome::done);
    EXPECT_TRUE(ui.boxes.empty());

    // What the earlier run wrote counts as existing files now: only names written within the same
    // run can count as stored twice.
    ui.answers = {true, true};
    EXPECT_EQ(rux::run_export_job(request, ui).outcome, ExportOutcome::done);

    // Questions come in container order, and a file in a subfolder is named by its full path on
    // disk.
    EXPECT_EQ(ui.box_texts(),
              (std::vector<std::string>{
                  out("a.txt") + " exists; overwrite (No means don't touch it)?",
                  out("sub/b.txt") + " exists; overwrite (No means don't touch it)?"}));
    expect_contents(files);
}

TEST_F(ExportJob, StoredNamesWithSubFoldersCreateThemUnderTheExportFolder) {
    tree.make_folder("l1/l2/out");
    // Docs\sub is needed by the first and the last file and Docs by the second as well, so
    // creating folders has to accept those already there.
    const std::vector<StoredFile> files{
        {"Docs\\sub\\a.txt", "a"}, {"Docs\\b.txt", "b"}, {"c.txt", "c"}, {"Docs\\sub\\d.txt", "d"}};

    EXPECT_EQ(export_files(files).outcome, ExportOutcome::done);

    expect_contents(files);
}

struct MissingFolderCase {
    // Two levels are missing in each case, so a Yes has to create the parent as well. The trailing
    // "/" of one case must appear in the question just as it was given.
    const char* folder; // below the tree
    bool create;
};

class MissingExportFolder : public ExportJob,
                            public ::testing::WithParamInterface<MissingFolderCase> {};

TEST_P(MissingExportFolder, AsksBeforeCreatingIt) {
    // An absolute path, since a relative export folder is refused before this question is asked.
    const std::string folder = tree.path(GetParam().folder);
    const std::vector<StoredFile> files{{"a.txt", "abc"}};
    const std::string container = tree.write("c.rux", scrambled_container(files));
    ui.answers = {GetParam().create};

    const rux::ExportResult result = rux::run_export_job(request_for(container, files, folder), ui);

    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, folder + " is not an existing folder. Create it?");
    EXPECT_EQ(ui.boxes[0].caption, "Question");
    EXPECT_EQ(ui.boxes[0].icon, Icon::none);
    // join_path() rather than adding "/", because one of the folders already ends with one.
    const std::string file = rux::join_path(folder, "a.txt");
    if (GetParam().create) {
        EXPECT_EQ(result.outcome, ExportOutcome::done);
        // Index 0 is the "Checking stuff..." status. at() throws when there is no second status,
        // where [] would read past the end.
        EXPECT_EQ(ui.statuses.at(1), "Creating folder...");
        EXPECT_EQ(rux::test::read_file(file), "abc");
    } else {
        EXPECT_EQ(result.outcome, ExportOutcome::canceled);
        EXPECT_EQ(ui.statuses.back(), "Export canceled.");
        // Looks at the upper of the two missing folders, so a parent created before the No would
        // show as well.
        EXPECT_FALSE(fs::exists(tree.path("new")));
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, MissingExportFolder,
                         ::testing::Values(MissingFolderCase{"new/deeper", true},
                                           MissingFolderCase{"new/deeper/", true},
                                           MissingFolderCase{"new/deeper", false}),
                         [](const ::testing::TestParamInfo<MissingFolderCase>& c) {
                             // The answer is part of the name because the same folder appears with
                             // both answers, and test names must not repeat.
                             return rux::test::name_of(c.param.folder,
                                                       c.param.create ? "Create" : "DoNotCreate");
                         });

// The folder is not made beforehand, so the question comes first. A container without files is a
// valid export and still gives the user the folder agreed to.
TEST_F(ExportJob, AnsweringYesCreatesTheFolderEvenWithoutFiles) {
    ui.answers = {true};

    EXPECT_EQ(export_files({}).outcome, ExportOutcome::done);

    EXPECT_TRUE(fs::is_directory(out()));
}

// The answers to the damage questions and what follows from them. The number of questions can
// differ from the number of files hit, because a No ends the job at once.
struct TruncatedCase {
    std::deque<bool> answers;
    ExportOutcome outcome;
    // Empty when the job ended before the third file; 1000 zero bytes when the user went on.
    std::string f3; // what the third file holds afterwards
    std::size_t questions;
};

class TruncatedContainer : public ExportJob, public ::testing::WithParamInterface<TruncatedCase> {};

// truncated.rux: three files of 1000 bytes, the body cut 1500 bytes short, inside f2.
TEST_P(TruncatedContainer, AsksBeforeEveryLaterChunkAndOnceAtTheEnd) {
    tree.make_folder("l1/l2/out");
    ui.answers = GetParam().answers;

    // The header is whole and only the body is short, so the listing reads as valid and the damage
    // shows up during the export.
    const rux::ExportResult result =
        rux::run_export_job(request_from_listing(rux::test::data_path("truncated.rux"), out()), ui);

    EXPECT_EQ(result.outcome, GetParam().outcome);
    EXPECT_EQ(tree.read("l1/l2/out/f1"), std::string(1000, '1'));
    // 1500 of the 3000 bytes are left: 1000 for f1 and 500 for f2. The missing half of f2 is
    // filled with zeros, so the file has its listed size, and a person's No keeps it that way.
    EXPECT_EQ(tree.read("l1/l2/out/f2"), std::string(500, '2') + std::string(500, '\0'));
    EXPECT_EQ(tree.read("l1/l2/out/f3"), GetParam().f3);
    ASSERT_EQ(ui.boxes.size(), GetParam().questions);
    for (const rux::test::RecordedBox& box : ui.boxes) {
        EXPECT_EQ(box.text, "Fatal Error: File corruption; continue?");
        EXPECT_EQ(box.caption, "Error");
        EXPECT_EQ(box.icon, Icon::none);
        EXPECT_TRUE(box.question);
    }
    // Reset to 0 however the job ended, so an abort doesn't leave progress standing halfway.
    EXPECT_EQ(ui.progress_values.back(), 0);
    EXPECT_EQ(ui.statuses.back(), result.outcome == ExportOutcome::done
                                      ? "Export done."
                                      : "Export aborted due to file corruption error.");
}

// One No stops the job after f2. Yes then Yes pads f3 with zeros and asks once more at its end
// before reporting done. Yes then No leaves the same files on disk, but the last No turns the
// outcome into aborted.
INSTANTIATE_TEST_SUITE_P(
    Answers, TruncatedContainer,
    ::testing::Values(TruncatedCase{{false}, ExportOutcome::aborted, "", 1},
                      TruncatedCase{{true, true}, ExportOutcome::done, std::string(1000, '\0'), 2},
                      TruncatedCase{
                          {true, false}, ExportOutcome::aborted, std::string(1000, '\0'), 2}),
    [](const ::testing::TestParamInfo<TruncatedCase>& c) {
        std::string name;
        for (const bool yes : c.param.answers)
            name += yes ? "Yes" : "No";
        return name;
    });

// A No that no person gave (nobody to ask; a stop while the question stood) keeps nothing that
// is not whole: f2, finished with zeros before the question, goes too. f1 stays.
TEST_F(ExportJob, ANoNobodyGaveToTheDamageQuestionKeepsNoPart) {
    // Two ways to get an answer no person gave: false is a view with nobody to ask, true is a
    // person's view where a stop arrives while the question stands.
    for (const bool stopping : {false, true}) {
        SCOPED_TRACE(stopping);
        // Clears the first round's files; otherwise the second would ask whether to overwrite f1
        // and get No.
        fs::remove_all(tree.path("l1"));
        tree.make_folder("l1/l2/out");
        // The hook refers to nobody inside its own initialisation. That is allowed because the
        // reference is used only when an event arrives, after construction. stopping is copied
        // into the hook.
        RecordingUi nobody([](const rux::Question&) { return false; },
                           [&nobody, stopping](const std::string& event, const std::string&) {
                               // The stop comes during the question itself, so the job has to look
                               // for it again once the answer is in, before treating the No as a
                               // decision.
                               if (event == "question" && stopping)
                                   nobody.stop = true;
                           });
        nobody.answers_are_persons = stopping; // a stop makes even a person's box nobody's

        const rux::ExportResult result = rux::run_export_job(
            request_from_listing(rux::test::data_path("truncated.rux"), out()), nobody);

        // A stop takes precedence over the No: the outcome is stopped although the question was
        // answered.
        EXPECT_EQ(result.outcome, stopping ? ExportOutcome::stopped : ExportOutcome::aborted);
        EXPECT_EQ(tree.read("l1/l2/out/f1"), std::string(1000, '1'));
        // The fixture container lies outside the tree, so f1 must be the only file in it. f2 was
        // given its full size with zeros and still goes.
        EXPECT_EQ(tree.files(), std::vector<std::string>{"l1/l2/out/f1"});
    }
}

// A hostile container may leave millions of files out: the result names the first ones only.
TEST_F(ExportJob, ManyFilesLeftOutAreCountedAndTheFirstNamed) {
    tree.make_folder("l1/l2/out");
    std::vector<StoredFile> files;
    // Each name climbs out of the export folder, so all 3000 are refused and none reaches the
    // disk.
    for (int i = 0; i < 3000; ++i)
        files.push_back({"..\\up" + std::to_string(i), "x"});
    const std::string container = tree.write("c.rux", scrambled_container(files));
    RecordingUi quiet;
    const rux::ExportResult result =
        rux::run_export_job(request_for(container, files, out()), quiet);
    EXPECT_EQ(result.outcome, ExportOutcome::done);
    // left_out_count goes on counting after the list of names is full, so code that reports the
    // number must use it and not left_out.size().
    EXPECT_EQ(result.left_out_count, 3000u);
    // The list stops at named_left_out entries and keeps the earliest, which bounds the memory a
    // result takes whatever the container holds.
    ASSERT_EQ(result.left_out.size(), rux::ExportResult::named_left_out);
    EXPECT_EQ(result.left_out.front().stored_name, "..\\up0");
}

// A part of a stored name longer than a file name may be is left out, said, and the export
// goes on with the next file.
TEST_F(ExportJob, ANameLongerThanAFileNameIsLeftOutAndTheExportGoesOn) {
    tree.make_folder("l1/l2/out");
    // 300 bytes is above the 255 the message gives as the limit. The limit is for one part of the
    // path, so the short folder "sub" doesn't matter.
    const std::string long_part(300, 'n');
    const std::vector<StoredFile> files{{"sub\\" + long_part, "x"}, {"next.txt", "y"}};
    const std::string container = tree.write("c.rux", scrambled_container(files));
    const rux::ExportResult result = rux::run_export_job(request_for(container, files, out()), ui);
    EXPECT_EQ(result.outcome, ExportOutcome::done);
    EXPECT_EQ(tree.read("l1/l2/out/next.txt"), "y");
    EXPECT_EQ(result.left_out_count, 1u);
    // The stored name is shown in full with its "\", so the user can find it in the container.
    EXPECT_TRUE(ui.any_message_contains(
        "sub\\" + long_part +
        " has a name longer than 255 bytes, more than a file name may have; ignore it"));
}

class CutInsideTheLastFile : public ExportJob, public ::testing::WithParamInterface<bool> {};

// The cut lies in the last chunk of the last file, so there is no later chunk to ask before; the
// question has to come at the end or the damage would go unsaid.
TEST_P(CutInsideTheLastFile, IsNeverReportedAsACleanExport) {
    tree.make_folder("l1/l2/out");
    const std::vector<StoredFile> files{{"a.txt", "abc"}, {"last.bin", patterned(150000)}};
    std::string bytes = scrambled_container(files);
    // Contents end the container and each byte is stored in its own place, so dropping 10 stored
    // bytes removes exactly the last 10 bytes of last.bin.
    bytes.resize(bytes.size() - 10);
    const std::string container = tree.write("c.rux", bytes);
    ui.answers = {GetParam()};

    const rux::ExportResult result = rux::run_export_job(request_for(container, files, out()), ui);

    // One question, although zeros replace 10 bytes: the user is asked per point of the export,
    // not per missing byte.
    EXPECT_EQ(ui.box_texts(), std::vector<std::string>{"Fatal Error: File corruption; continue?"});
    EXPECT_EQ(result.outcome, GetParam() ? ExportOutcome::done : ExportOutcome::aborted);
    EXPECT_EQ(ui.statuses.back(),
              GetParam() ? "Export done." : "Export aborted due to file corruption error.");
    // 149990 real bytes, then 10 zeros. The file is the same after Yes and after No, because a
    // person who was asked may want what could be saved.
    const std::string expected = patterned(149990) + std::string(10, '\0');
    EXPECT_EQ(tree.read("l1/l2/out/last.bin"), expected);

    // Nobody's No: the last file, whole only with zeros, goes.
    fs::remove_all(tree.path("l1/l2/out"));
    // Starts from an empty folder again, as files left from the first run would bring up overwrite
    // questions and use up the answer.
    tree.make_folder("l1/l2/out");
    RecordingUi nobody;
    nobody.answers = {GetParam()};
    // Only this differs from the run above. With Yes the padded file stays as before; with No it
    // is removed, since no person chose to keep it.
    nobody.answers_are_persons = false;
    rux::run_export_job(request_for(container, files, out()), nobody);
    // The parameter is the answer, so the file must exist exactly when the answer was Yes.
    EXPECT_EQ(tree.exists("l1/l2/out/last.bin"), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Answers, CutInsideTheLastFile, ::testing::Bool(),
                         rux::test::ByAnswer("Continue", "Stop"));

TEST_F(ExportJob, AContainerCutInsideItsHeaderIsNotValid) {
    tree.make_folder("l1/l2/out");
    const std::string container = rux::test::data_path("no-end-marker.rux");

    // The request claims two readable files, but the job reads the header on disk again and stops
    // there; a listing made earlier doesn't stand in for that check.
    const rux::ExportResult result = rux::run_export_job(
        request_for(container, {{"a.txt", "abc"}, {"b.txt", "abc"}}, out()), ui);

    // invalid is for a container that can't be understood; one that can't be opened gives failed
    // instead.
    EXPECT_EQ(result.outcome, ExportOutcome::invalid);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text,
              container + " is not a valid .rux file: cannot find DELIMITER & DELIMITER");
    EXPECT_EQ(ui.boxes[0].caption, "Error");
    EXPECT_EQ(ui.boxes[0].icon, Icon::error);
    // The fixture is not in the tree, so an empty tree means that nothing at all was written.
    EXPECT_TRUE(tree.files().empty());
}

// What a container in the test data must unpack to. Names use "/", which expect_contents() leaves
// as it is.
struct FixtureCase {
    const char* container;
    std::vector<StoredFile> files; // paths below the export folder, "/" between folders
};

class ExportFixture : public ExportJob, public ::testing::WithParamInterface<FixtureCase> {};

// Containers from another writer unpack byte for byte.
TEST_P(ExportFixture, WritesEveryFileByteForByte) {
    // The folder exists and is empty, so neither the question about creating it nor one about
    // overwriting can come up.
    tree.make_folder("l1/l2/out");

    const rux::ExportResult result = rux::run_export_job(
        request_from_listing(rux::test::data_path(GetParam().container), out()), ui);

    EXPECT_EQ(result.outcome, ExportOutcome::done);
    EXPECT_EQ(result.files_not_written, 0u);
    expect_contents(GetParam().files);
    EXPECT_TRUE(ui.boxes.empty());
}

// The contents of bangs.bin include zero bytes, so the length 8 is given; without it the string
// would end after "!!". The accented names are expected as UTF-8 on disk, é being C3 A9. A
// container without files must still end in done.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ExportFixture,
    ::testing::Values(
        FixtureCase{"worked-example.rux", {{"a.txt", "abc"}, {"b.txt", "abc"}}},
        FixtureCase{"empty-name.rux", {{"a.txt", "abc"}}},
        FixtureCase{"contents-with-delimiters.rux",
                    {{"bangs.bin", std::string("!!\0!\0\0!!", 8)}, {"tail.txt", "end"}}},
        FixtureCase{"cp1252.rux", {{"caf\xC3\xA9.txt", "x"}, {"sub/na\xC3\xAFve.txt", "yy"}}},
        FixtureCase{"no-files.rux", {}}),
    [](const ::testing::TestParamInfo<FixtureCase>& c) {
        return rux::test::name_part(c.param.container);
    });

TEST_F(ExportJob, LongListFixtureUnpacksEveryFile) {
    tree.make_folder("l1/l2/out");

    const rux::ExportResult result =
        rux::run_export_job(request_from_listing(rux::test::data_path("long-list.rux"), out()), ui);

    EXPECT_EQ(result.outcome, ExportOutcome::done);
    // Length and letter both follow from the index, so a file that got its neighbour's bytes would
    // show. File 0 is "A"; file 299 has 299 % 9 + 1 = 3 bytes of the letter 65 + 299 % 26 = 78, so
    // "NNN".
    for (int i = 0; i < 300; ++i) {
        char name[32];
        // %03d pads to three digits, as in dir/file007.bin; the longest name is 15 characters and
        // fits the buffer.
        std::snprintf(name, sizeof name, "dir/file%03d.bin", i);
        EXPECT_EQ(tree.read(std::string("l1/l2/out/") + name),
                  std::string(static_cast<std::size_t>(i % 9 + 1), static_cast<char>(65 + i % 26)));
    }
    // These files have 1 to 9 bytes, one chunk each, and events run once for each of the 300.
    // Without that the window would not respond during a long list of small files.
    EXPECT_EQ(ui.frequent_event_runs, 300);
}

class HostileName : public ExportJob, public ::testing::WithParamInterface<std::string> {};

TEST_P(HostileName, IsRefusedAndTheOtherFilesAreExported) {
    tree.make_folder("l1/l2/out");
    const std::string name = GetParam();
    // The refused name stands between two good ones, so the test sees both that earlier work is
    // kept and that the job goes on.
    const std::vector<StoredFile> files{{"first.txt", "1"}, {name, "EVIL"}, {"good.txt", "fine"}};

    const rux::ExportResult result = export_files(files);

    EXPECT_EQ(result.outcome, ExportOutcome::done);
    EXPECT_EQ(result.files_not_written, 1u);
    // The same sentence goes to the box and to the status line, so it is built once and looked for
    // in both.
    const std::string refusal = name + " is not a safe file name; ignore it";
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, refusal);
    EXPECT_EQ(ui.boxes[0].caption, "Error");
    EXPECT_EQ(ui.boxes[0].icon, Icon::error);
    EXPECT_NE(std::find(ui.statuses.begin(), ui.statuses.end(), refusal), ui.statuses.end());
    EXPECT_EQ(tree.read("l1/l2/out/first.txt"), "1");
    EXPECT_EQ(tree.read("l1/l2/out/good.txt"), "fine");
    // Checked apart from the full list below, so that a name that got out of the export folder is
    // reported as such.
    EXPECT_EQ(files_outside_export_folder(), std::vector<std::string>{});
    const std::vector<std::string> exported = tree.files();
    // The exact list also catches a name that was altered and then written inside the export
    // folder: refused means no file at all, not a cleaned-up one.
    EXPECT_EQ(exported,
              (std::vector<std::string>{"c.rux", "l1/l2/out/first.txt", "l1/l2/out/good.txt"}));
}

// The names cover both separators, since "/" separates folders on disk even where a container uses
// "\": parts that climb, "." parts, a leading separator, a trailing one and an empty part in the
// middle. The last three hold control characters (escape, tab, delete), which could disturb a
// terminal that shows the name.
INSTANTIATE_TEST_SUITE_P(Names, HostileName,
                         ::testing::Values("..\\x", "\\x", "a\\..\\..\\x", "a\\", "a\\\\b", ".\\x",
                                           "./x", "a/../../x", "/x", "..", ".", "esc\x1b[2Jape",
                                           "tab\there", "del\x7f"),
                         rux::test::ByText());

TEST_F(ExportJob, HostileNamesFixtureExportsOnlyTheGoodFile) {
    tree.make_folder("l1/l2/out");

    const rux::ExportResult result = rux::run_export_job(
        request_from_listing(rux::test::data_path("hostile-names.rux"), out()), ui);

    EXPECT_EQ(result.outcome, ExportOutcome::done);
    // Four names refused, each with a box of its own, and one file exported.
    EXPECT_EQ(result.files_not_written, 4u);
    EXPECT_EQ(ui.boxes.size(), 4u);
    EXPECT_EQ(tree.files(), std::vector<std::string>{"l1/l2/out/good.txt"});
    EXPECT_EQ(tree.read("l1/l2/out/good.txt"), "fine");
}

TEST_F(ExportJob, ALinkAtTheOutputPathIsReplacedNotWrittenThrough) {
    // The link's target lies outside the export folder but inside the tree, so a write through the
    // link would change "precious" where the test can see it.
    const std::string target = tree.write("outside/target.txt", "precious");
    tree.make_folder("l1/l2/out");
    ASSERT_EQ(symlink(target.c_str(), out("a.txt").c_str()), 0);
    // The link counts as an existing file and is asked about; Yes replaces the link itself.
    ui.answers = {true};

    EXPECT_EQ(export_files({{"a.txt", "new"}}).outcome, ExportOutcome::done);

    EXPECT_EQ(rux::test::read_file(target), "precious");
    // Needed besides the contents: reading a.txt gives "new" through a link as well.
    EXPECT_FALSE(fs::is_symlink(out("a.txt")));
    EXPECT_EQ(tree.read("l1/l2/out/a.txt"), "new");
    struct stat status {};
    // stat() follows links, but a.txt is known to be none by now, so this is the mode of the
    // exported file.
    ASSERT_EQ(stat(out("a.txt").c_str(), &status), 0);
    // The mask keeps the permission bits and drops the file type. Exported files can be read and
    // written by their owner only.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

struct BlockedCase {
    const char* description;
    const char* stored_name;
    // Puts the obstacle in place before the export. A plain function pointer is enough, as the
    // lambdas below capture nothing.
    void (*prepare)(TempTree&);
    const char* message_start; // the box's text begins with it and the export folder
    const char* message_end;   // and ends with this, when the reason is certain
};

class BlockedOutput : public ExportJob, public ::testing::WithParamInterface<BlockedCase> {};

// A system error ends the whole job, unlike a refused name or a kept file, which are passed over.
TEST_P(BlockedOutput, EndsTheJobWithTheSystemsReason) {
    GetParam().prepare(tree);
    const std::vector<StoredFile> files{
        {"first.txt", "1"}, {GetParam().stored_name, "data"}, {"never.txt", "2"}};
    // Allows an overwrite if the obstacle is taken for an existing file, so the job gets as far as
    // the system's refusal.
    ui.answers = {true};

    const rux::ExportResult result = export_files(files);

    EXPECT_EQ(result.outcome, ExportOutcome::failed);
    // The blocked file and never.txt, which is no longer tried; first.txt was already written and
    // stays.
    EXPECT_EQ(result.files_not_written, 2u);
    ASSERT_FALSE(ui.boxes.empty());
    // The last box, because an overwrite question may come before the error.
    const rux::test::RecordedBox& box = ui.boxes.back();
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.icon, Icon::error);
    EXPECT_FALSE(box.question);
    EXPECT_EQ(box.text.rfind(GetParam().message_start + out(), 0), 0u) << box.text;
    const std::string end = GetParam().message_end;
    // Compares the end of the text. min() keeps the subtraction from going below zero when the
    // text is shorter than the expected end; size() is unsigned and would wrap round.
    EXPECT_EQ(box.text.substr(box.text.size() - std::min(end.size(), box.text.size())), end);
    EXPECT_FALSE(tree.exists("l1/l2/out/never.txt"));
    EXPECT_EQ(tree.read("l1/l2/out/first.txt"), "1");
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles, BlockedOutput,
    ::testing::Values(BlockedCase{"FolderAtTheOutputPath", "a.txt",
                                  [](TempTree& tree) { tree.make_folder("l1/l2/out/a.txt"); },
                                  "Cannot write ", "/a.txt: Is a directory"},
                      BlockedCase{"FileWhereAFolderMustGo", "sub\\a.txt",
                                  [](TempTree& tree) { tree.write("l1/l2/out/sub", "file"); },
                                  "Cannot create folder ", "/sub/: Not a directory"}),
    [](const ::testing::TestParamInfo<BlockedCase>& blocked) {
        // The description doubles as the test's name and so contains no spaces.
        return std::string(blocked.param.description);
    });

TEST_F(ExportJob, AReadOnlyFolderNamesTheReason) {
    tree.make_folder("l1/l2/out");
    // Read and search rights without write: the folder can be entered and listed, but no file can
    // be created in it.
    fs::permissions(out(), fs::perms::owner_read | fs::perms::owner_exec);

    // Declared outside the lambda, since run_unprivileged() returns only the reason it could not
    // run the work.
    rux::ExportResult result;
    // Root would pass the permission check and write anyway, so the export runs with the rights of
    // an ordinary account. The whole tree is handed over, because export_files() has to write
    // c.rux there first.
    const std::string refused = rux::test::run_unprivileged(tree.path(), [&] {
        result = export_files({{"a.txt", "x"}});
    });
    // Done before the skip below, which leaves the function: the temporary tree can't be emptied
    // while the folder refuses writes.
    fs::permissions(out(), fs::perms::owner_all);
    if (!refused.empty())
        GTEST_SKIP() << refused;

    EXPECT_EQ(result.outcome, ExportOutcome::failed);
    EXPECT_EQ(ui.box_texts(),
              std::vector<std::string>{"Cannot create " + out("a.txt") + ": Permission denied"});
}

// A file size limit makes the disk refuse a write the way a full one does, also for root.
TEST_F(ExportJob, AFileThatCannotBeWrittenIsRemovedAgain) {
    tree.make_folder("l1/l2/out");
    const std::vector<StoredFile> files{{"small.txt", "fits"}, {"big.bin", patterned(250000)}};
    // The container is larger than the limit set below, so it has to be on disk before the limit
    // applies.
    const std::string container = tree.write("c.rux", scrambled_container(files));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process at the limit. Ignored, it lets the write fail with
    // EFBIG, which is the "File too large" the test expects.
    const sighandler_t saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered. It can be raised again up to the hard limit without special
    // rights, while a lowered hard limit could not be. 150000 lies in the second chunk, so big.bin
    // fails after part of it was written.
    limited.rlim_cur = 150000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

    const rux::ExportResult result = rux::run_export_job(request_for(container, files, out()), ui);
    // Put back before the checks: both settings hold for the whole process, and later tests or the
    // test output would otherwise run under them.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, saved_handler);

    EXPECT_EQ(result.outcome, ExportOutcome::failed);
    EXPECT_EQ(result.files_not_written, 1u);
    EXPECT_EQ(ui.box_texts(),
              std::vector<std::string>{"Cannot write " + out("big.bin") + ": File too large"});
    EXPECT_EQ(ui.boxes[0].icon, Icon::error);
    EXPECT_EQ(tree.read("l1/l2/out/small.txt"), "fits");
    EXPECT_FALSE(tree.exists("l1/l2/out/big.bin"));
}

// The disk refuses a step of one file, on the job's thread or a writer's: that file fails the
// export and is removed, the file before it stays whole, the one after it is never made.
struct RefusedStep {
    const char* label;
    const char* step; // the step of b.txt that fails
    // 0 writes on the job's own thread; a higher number hands files to that many writers.
    int writers;
};

// Found by GoogleTest through the argument's type; without it a failure would print the struct as
// raw bytes.
void PrintTo(const RefusedStep& refused, std::ostream* out) {
    *out << refused.label;
}

class RefusedDiskStep : public ExportJob, public ::testing::WithParamInterface<RefusedStep> {};

TEST_P(RefusedDiskStep, FailsThatFileAndRemovesIt) {
    tree.make_folder("l1/l2/out");
    const std::vector<StoredFile> files{{"a.txt", "first"}, {"b.txt", "second"}, {"c.txt", "3"}};
    const std::string container = tree.write("c.rux", scrambled_container(files));
    rux::test::RecordingDisk disk;
    // Asked before each disk step; the value is the errno to fail with, and 0 lets the step go on.
    // Only one kind of step on b.txt fails, so the other two files show how far the damage
    // spreads.
    disk.fault = [](const rux::test::DiskStep& step) {
        return step.kind == GetParam().step && step.file == "b.txt" ? EIO : 0;
    };
    rux::ExportRequest request = request_for(container, files, out());
    request.writer_threads = GetParam().writers;
    // The job uses the disk through this pointer, so disk must live until the run has returned.
    request.disk = &disk;

    const rux::ExportResult result = rux::run_export_job(request, ui);

    // The result must be the same with 0 and with 4 writers, so a failure in a writer has to reach
    // the job and keep c.txt from appearing.
    EXPECT_EQ(result.outcome, ExportOutcome::failed);
    EXPECT_EQ(result.files_written, 1u);
    EXPECT_EQ(ui.box_texts(),
              std::vector<std::string>{"Cannot write " + out("b.txt") + ": Input/output error"});
    EXPECT_EQ(tree.read("l1/l2/out/a.txt"), "first");
    EXPECT_FALSE(tree.exists("l1/l2/out/b.txt"));
    EXPECT_FALSE(tree.exists("l1/l2/out/c.txt"));
    // A file that failed before it was whole never took its name; one whose close failed took
    // it, and gave it up again.
    const std::vector<std::string> steps = disk.steps();
    // A file gets its name by a link step once its contents are written, and is closed after that.
    // A failed write therefore comes before "link b.txt", and nothing has to be removed; a failed
    // close comes after it, and "remove b.txt" must follow.
    const bool named = std::find(steps.begin(), steps.end(), "link b.txt") != steps.end();
    const bool removed = std::find(steps.begin(), steps.end(), "remove b.txt") != steps.end();
    EXPECT_EQ(named, std::string(GetParam().step) == "close");
    EXPECT_EQ(removed, named);
}

INSTANTIATE_TEST_SUITE_P(Steps, RefusedDiskStep,
                         ::testing::Values(RefusedStep{"CloseOnTheJobsThread", "close", 0},
                                           RefusedStep{"CloseInAWriter", "close", 4},
                                           RefusedStep{"WriteOnTheJobsThread", "write", 0},
                                           RefusedStep{"WriteInAWriter", "write", 4}),
                         rux::test::ByLabel());

// Where the file system cannot make a file without a name, each is written under a hidden name
// of its own and renamed when whole; what a killed export left so goes with the next export
// into that folder.
TEST_F(ExportJob, WithoutUnnamedFilesAHiddenNameIsRenamedAndLeftoversGo) {
    // The subfolder is made beforehand so that it can hold a leftover too: clean-up has to reach
    // each folder this export writes into, not just the top one.
    tree.make_folder("l1/l2/out/sub");
    tree.write("l1/l2/out/.rux-unfinished-killed12345", "part of a file");
    tree.write("l1/l2/out/sub/.rux-unfinished-killed67890", "part of another");
    // Hidden, but without the job's own prefix. Clean-up must go by that prefix, or it would
    // delete the user's files.
    tree.write("l1/l2/out/.hidden-but-mine", "kept");
    const std::vector<StoredFile> files{{"a.txt", "first"}, {"sub\\b.txt", patterned(250000)}};
    const std::string container = tree.write("c.rux", scrambled_container(files));
    rux::test::RecordingDisk disk;
    // Fails each attempt at an unnamed file with EOPNOTSUPP, the answer of a file system that
    // lacks them, so the job has to take its other way for both files.
    disk.fault = [](const rux::test::DiskStep& step) {
        return step.kind == "create_unnamed" ? EOPNOTSUPP : 0;
    };
    rux::ExportRequest request = request_for(container, files, out());
    request.disk = &disk;

    EXPECT_EQ(rux::run_export_job(request, ui).outcome, ExportOutcome::done);

    // The two files must be whole under their final names, so the way round leaves the same result
    // as the usual one.
    expect_contents(files);
    EXPECT_EQ(tree.read("l1/l2/out/.hidden-but-mine"), "kept");
    EXPECT_FALSE(tree.exists("l1/l2/out/.rux-unfinished-killed12345"));
    EXPECT_FALSE(tree.exists("l1/l2/out/sub/.rux-unfinished-killed67890"));
    // One rename for each of the two files. Without this count the test would pass even if the
    // files had been written straight under their final names.
    std::size_t renamed = 0;
    for (const std::string& step : disk.steps())
        renamed += step.rfind("rename .rux-unfinished-", 0) == 0 ? 1 : 0;
    EXPECT_EQ(renamed, 2u);
}

class UnusableExportFolder : public ExportJob, public ::testing::WithParamInterface<std::string> {};

TEST_P(UnusableExportFolder, WritesNothingAndAsksForAFolder) {
    const std::vector<StoredFile> files{{"a.txt", "abc"}};
    const std::string container = tree.write("c.rux", scrambled_container(files));
    // Some of the folders are relative, so the test moves into the tree: a file written by mistake
    // would land where tree.files() shows it, not where the tests were started.
    const fs::path saved = fs::current_path();
    fs::current_path(tree.path());

    const rux::ExportResult result =
        rux::run_export_job(request_for(container, files, GetParam()), ui);
    // The current folder belongs to the whole process, so it is put back before the checks, and an
    // ASSERT that leaves early can't carry it into other tests.
    fs::current_path(saved);

    // Canceled rather than failed: nothing went wrong on the disk, the user just has to choose
    // another folder.
    EXPECT_EQ(result.outcome, ExportOutcome::canceled);
    EXPECT_EQ(result.files_not_written, 1u);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, rux::choose_export_folder_text);
    EXPECT_EQ(ui.boxes[0].caption, "Error");
    EXPECT_EQ(ui.statuses.back(), "Export canceled.");
    // Only the container that the test wrote itself.
    EXPECT_EQ(tree.files(), std::vector<std::string>{"c.rux"});
}

// An empty text, one of spaces only, and relative paths in three spellings. None is absolute,
// which is what an export folder has to be.
INSTANTIATE_TEST_SUITE_P(Folders, UnusableExportFolder,
                         ::testing::Values("", "   ", "out", "./out", "out/"), rux::test::ByText());

TEST_F(ExportJob, AVanishedContainerNamesTheReason) {
    tree.make_folder("l1/l2/out");
    // Only the path is made; no file is written there. The request still lists a.txt, as if the
    // container had been deleted after it was listed.
    const std::string container = tree.path("gone.rux");

    const rux::ExportResult result =
        rux::run_export_job(request_for(container, {{"a.txt", "abc"}}, out()), ui);

    // The system's reason is passed on in the message, and the outcome differs from the invalid of
    // a container that opens but can't be understood.
    EXPECT_EQ(result.outcome, ExportOutcome::failed);
    EXPECT_EQ(ui.box_texts(),
              std::vector<std::string>{"Cannot open " + container + ": No such file or directory"});
    EXPECT_EQ(ui.boxes[0].caption, "Error");
    EXPECT_EQ(ui.boxes[0].icon, Icon::error);
}

} // namespace

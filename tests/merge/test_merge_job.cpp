// The merge job on real files, through a JobUi that records what a person would see.

#include "file_reader.h"
#include "merge_fields.h"
#include "merge_job.h"
#include "merge_test_support.h"
#include "rux/application.h"
#include "rux/readers.h"
#include "support/deep_tree.h"
#include "support/recording_disk.h"
#include "support/temp_tree.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace rux::test {
namespace {

// These three texts are compared byte for byte with what the job reports, so a changed wording in
// the job breaks most tests here. In a merge that succeeds they come in this order, with notices
// about skipped files between them.
const std::string start = "Start merging...";
// Also serves as a timing signal: hooks wait for this status to change files or ask for a stop.
// The listing is finished when it appears and the copying has not begun, so a change made then
// hits a file whose size is already recorded.
const std::string converting = "Converting/Encrypting...";
const std::string success = "File merge success";
// The box carries the same text as the last status line. The final false marks it as a plain
// message; the overwrite question is recorded with true there.
const RecordedBox success_box{success, "Success", Icon::information, false};

// std::string's own fill constructor repeats a single byte, which is not enough for a character of
// two bytes. Thirty times such a character gives 60 bytes but 30 characters, the difference the
// name limit is tested with.
std::string repeated(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

// Longer than the reading threads may have read ahead when the first piece is written (their
// queue and two chunks), so a file cut then is cut before it was read whole.
constexpr std::size_t beyond_read_ahead = 8 << 20;

// A skipped file is announced twice during the listing, as a status line and as this box, both
// with the same text. The tests build both expectations from one string.
RecordedBox error_box(const std::string& text) {
    return {text, "Error", Icon::error, false};
}

// Target and entries are given relative to the temporary tree and made absolute here, while the
// entry order is kept because it decides the order and names in the container. The name is fixed
// to "demo", which the expected byte counts include. A test that needs a bare or special target
// must overwrite target_path afterwards, since tree.path is applied to whatever is passed.
MergeRequest request_for(const TempTree& tree, const std::string& target,
                         std::vector<std::pair<std::string, std::string>> entries) {
    MergeRequest request;
    request.name = "demo";
    request.target_path = tree.path(target);
    for (auto& [text, tag] : entries)
        request.entries.push_back({tree.path(text), tag});
    return request;
}

// Files other than those the test made, in a folder: a temporary file left behind shows here.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives names in no specified order, so without the sort the comparisons
    // would depend on the file system. Sub-folders are listed by name too, but not entered.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SplitEntry, FolderWithoutTrailingSeparatorAndPattern) {
    struct Case {
        const char* text;
        const char* folder;
        const char* pattern;
    };
    const Case cases[] = {
        {"/*", "", "*"},
        {"/notes.txt", "", "notes.txt"},
        {"/home/ann/*", "/home/ann", "*"},
        {"/home/ann/*.txt", "/home/ann", "*.txt"},
        {"/home/ann/a.txt", "/home/ann", "a.txt"},
    };
    for (const Case& c : cases) {
        const SplitEntry split = split_entry(c.text);
        EXPECT_EQ(split.folder, c.folder) << c.text;
        EXPECT_EQ(split.pattern, c.pattern) << c.text;
    }
}

// The name gets "t_" in front and the counter as plain decimal digits behind the extension, so
// counter 12 turns out.rux into t_out.rux12. The folder stays the same, which lets the finished
// file take the target's name by a rename.
TEST(TemporaryPath, BesideTheTargetWithCounter) {
    EXPECT_EQ(temporary_path("/home/ann/out.rux", 0), "/home/ann/t_out.rux0");
    EXPECT_EQ(temporary_path("/home/ann/out.rux", 12), "/home/ann/t_out.rux12");
    EXPECT_EQ(temporary_path("/out.rux", 1), "/t_out.rux1");
}

// Validation returns a single problem, the first in a fixed order, along with the field it belongs
// to. Several cases break two rules at once to pin that order.
TEST(ValidateMergeFields, RulesInOrderWithTheirField) {
    struct Case {
        const char* title;
        std::string name, password, reenter, save_to;
        // An empty optional means the input is valid; the message is then not compared.
        std::optional<MergeField> field;
        const char* message;
    };
    const std::string ok_path = "/home/ann/out.rux";
    // The order these cases fix is name length, password length, password repeat, extension, full
    // path, and only then the characters that cannot be stored. For example, the name "a!b" with
    // the path "/x.txt" is told about the extension, and with "box.rux" about the full path,
    // though the name is wrong in both. Lengths count characters, not bytes, and the limits 30 and
    // 10 are themselves allowed.
    const Case cases[] = {
        {"all empty but the path", "", "", "", ok_path, std::nullopt, ""},
        {"limits exactly", std::string(30, 'n'), "0123456789", "0123456789", ok_path, std::nullopt,
         ""},
        {"30 characters of two bytes each", repeated("\xC3\xA9", 30), "", "", ok_path, std::nullopt,
         ""},
        {"name too long", std::string(31, 'n'), "", "", ok_path, MergeField::name,
         "Name must not exceed 30 characters."},
        {"name and password too long", std::string(31, 'n'), "01234567890", "01234567890", ok_path,
         MergeField::name, "Name must not exceed 30 characters."},
        {"password too long though repeated", "", "01234567890", "01234567890", ok_path,
         MergeField::password, "Password must not exceed 10 characters."},
        {"passwords differ in case", "", "Secret", "secret", ok_path, MergeField::password,
         "You re-entered a different password."},
        {"empty path", "", "", "", "", MergeField::save_to,
         "Extension of save file path must be \"rux\""},
        {"upper-case extension", "", "", "", "/home/ann/out.RUX", MergeField::save_to,
         "Extension of save file path must be \"rux\""},
        {"no dot in the file name", "", "", "", "/home/a.rux/out", MergeField::save_to,
         "Extension of save file path must be \"rux\""},
        {"delimiter in the name", "a!b", "", "", ok_path, MergeField::name,
         "Name must not contain \"!\"."},
        {"name outside Windows-1252", "\xD0\x96", "", "", ok_path, MergeField::name,
         "Name holds a character that cannot be stored (Windows-1252 only)."},
        {"delimiter in the password", "", "a!", "a!", ok_path, MergeField::password,
         "Password must not contain \"!\"."},
        {"password outside Windows-1252", "", "\xE2\x82\xAC\xD0\x96", "\xE2\x82\xAC\xD0\x96",
         ok_path, MergeField::password,
         "Password holds a character that cannot be stored (Windows-1252 only)."},
        {"the four rules come first", "a!b", "", "", "/x.txt", MergeField::save_to,
         "Extension of save file path must be \"rux\""},
        {"no folder part", "", "", "", "box.rux", MergeField::save_to, save_to_full_path_text},
        {"a relative path", "", "", "", "sub/box.rux", MergeField::save_to, save_to_full_path_text},
        {"the full path comes before the name's rules", "a!b", "", "", "box.rux",
         MergeField::save_to, save_to_full_path_text},
    };
    for (const Case& c : cases) {
        const auto problem = validate_merge_fields(c.name, c.password, c.reenter, c.save_to);
        // Once both sides agree on whether there is a problem, the dereference of c.field below is
        // valid whenever problem is set. A mismatch ends the test here, before an empty optional
        // could be read.
        ASSERT_EQ(problem.has_value(), c.field.has_value()) << c.title;
        if (!problem)
            continue;
        EXPECT_EQ(problem->field, *c.field) << c.title;
        EXPECT_EQ(problem->message, c.message) << c.title;
    }
}

// The smallest full run, compared with a stored container. It also fixes the file mode, the
// sequence of statuses and boxes, and that the temporary file is gone from the target's folder.
TEST(MergeJob, WritesTheWorkedExampleByteForByte) {
    TempTree tree;
    tree.write("d/a.txt", "abc");
    tree.write("d/b.txt", "abc");
    tree.make_folder("out");
    RecordingUi ui;
    EXPECT_EQ(run_merge_job(request_for(tree, "out/demo.rux", {{"d/*", "c"}}), ui).ending,
              MergeEnding::success);
    EXPECT_EQ(tree.read("out/demo.rux"), read_file(data_path("worked-example.rux")));
    EXPECT_EQ(permissions_of(tree.path("out/demo.rux")), 0600u);
    EXPECT_EQ(ui.statuses, (std::vector<std::string>{start, converting, success}));
    EXPECT_EQ(ui.boxes, std::vector<RecordedBox>{success_box});
    EXPECT_EQ(ui.progress_minimum, 0);
    // The maximum is the size of the whole container: "!0!demo!" is 8 bytes, "a.txt!3!" and
    // "b.txt!3!" are 8 each, the closing "!" is 1, and the contents are 3 + 3, so 31.
    EXPECT_EQ(ui.progress_maximum, 31);
    // The first 0 belongs to the only piece, which starts at offset 0; the second is the reset
    // after the work is done.
    EXPECT_EQ(ui.progress_values, (std::vector<std::int64_t>{0, 0}));
    EXPECT_EQ(names_in(tree.path("out")), std::vector<std::string>{"demo.rux"});
}

// The job's own temporary file lies in the folder being listed; it must never be packed.
TEST(MergeJob, TargetFolderQueuedHoldsOnlyTheQueuedFiles) {
    // "c" takes the files of the folder itself and "r" also those of its sub-folders. Here d has
    // no sub-folder, so both must give the same bytes as the worked example.
    for (const char* tag : {"c", "r"}) {
        TempTree tree;
        tree.write("d/a.txt", "abc");
        tree.write("d/b.txt", "abc");
        RecordingUi ui;
        EXPECT_EQ(run_merge_job(request_for(tree, "d/out.rux", {{"d/*", tag}}), ui).ending,
                  MergeEnding::success)
            << tag;
        // Equality with the worked example, which holds just a.txt and b.txt, shows that neither
        // the target nor its temporary file was packed.
        EXPECT_EQ(tree.read("d/out.rux"), read_file(data_path("worked-example.rux"))) << tag;
        EXPECT_EQ(names_in(tree.path("d")), (std::vector<std::string>{"a.txt", "b.txt", "out.rux"}))
            << tag;
    }
}

// One layout of files, one queue and the exact result. The order of the queue and of the stored
// files matters, because both are compared as sequences.
struct ContentCase {
    const char* title;
    std::vector<std::pair<std::string, std::string>> files;
    // Pairs of entry text and tag, handed to request_for, so the texts are relative to the tree as
    // well.
    std::vector<std::pair<std::string, std::string>> queue;
    // Names here are in the container's form: relative to the entry's folder, with a backslash
    // between folders, and one byte per character.
    std::vector<StoredFile> stored;
    std::vector<std::string> notices; // relative path + what the user is told
};

TEST(MergeJob, StoresWhatTheQueueCovers) {
    const ContentCase cases[] = {
        {"a folder's file also reached later keeps the first entry's name",
         {{"d/a.txt", "A1"}, {"d/sub/b.txt", "B22"}},
         {{"d/*", "r"}, {"d/sub/b.txt", "c"}},
         {{"a.txt", "A1"}, {"sub\\b.txt", "B22"}},
         {}},
        {"a single file queued first gives its name to the recursive entry's copy",
         {{"d/a.txt", "A1"}, {"d/sub/b.txt", "B22"}},
         {{"d/sub/b.txt", "c"}, {"d/*", "r"}},
         {{"b.txt", "B22"}, {"a.txt", "A1"}},
         {}},
        {"two folders with a.txt give two records",
         {{"x/a.txt", "X"}, {"y/a.txt", "YY"}},
         {{"x/a.txt", "c"}, {"y/*", "c"}},
         {{"a.txt", "X"}, {"a.txt", "YY"}},
         {}},
        {"a single file queued recursively takes its namesakes below",
         {{"d/a.txt", "1"}, {"d/b.txt", "4"}, {"d/s/a.txt", "22"}, {"d/s/t/a.txt", "333"}},
         {{"d/a.txt", "r"}},
         {{"a.txt", "1"}, {"s\\a.txt", "22"}, {"s\\t\\a.txt", "333"}},
         {}},
        {"a pattern queued recursively",
         {{"d/a.txt", "1"}, {"d/b.doc", "2"}, {"d/s/c.txt", "3"}},
         {{"d/*.txt", "r"}},
         {{"a.txt", "1"}, {"s\\c.txt", "3"}},
         {}},
        {"a folder for its folder only takes no sub-folder",
         {{"d/a.txt", "1"}, {"d/s/c.txt", "3"}},
         {{"d/*", "c"}},
         {{"a.txt", "1"}},
         {}},
        {"an empty file is reported and left out",
         {{"d/a.txt", ""}, {"d/b.txt", "B"}},
         {{"d/*", "c"}},
         {{"b.txt", "B"}},
         {"d/a.txt is size 0; ignore it"}},
        {"an entry with another tag is skipped",
         {{"d/a.txt", "A"}, {"d/b.txt", "B"}},
         {{"d/*", "x"}, {"d/b.txt", "c"}},
         {{"b.txt", "B"}},
         {}},
        {"names the format cannot hold are reported and left out",
         {{"d/a!b.txt", "1"},
          {"d/back\\slash.txt", "2"},
          {"d/line\nbreak.txt", "7"},
          {"d/caf\xC3\xA9.txt", "3"},
          {"d/ok.txt", "4"},
          {"d/\xD0\x96uk.txt", "5"},
          {"d/\xFF.txt", "6"}},
         {{"d/*", "c"}},
         {{"caf\xE9.txt", "3"}, {"ok.txt", "4"}},
         {"d/a!b.txt has a name that cannot be stored; ignore it",
          "d/back\\slash.txt has a name that cannot be stored; ignore it",
          "d/line\nbreak.txt has a name that cannot be stored; ignore it",
          "d/\xD0\x96uk.txt has a name that cannot be stored; ignore it",
          "d/\xFF.txt has a name that cannot be stored; ignore it"}},
        {"a folder name the format cannot hold under a recursive entry",
         {{"d/b.txt", "2"}, {"d/x!y/a.txt", "1"}},
         {{"d/*", "r"}},
         {{"b.txt", "2"}},
         {"d/x!y/a.txt has a name that cannot be stored; ignore it"}},
    };
    for (const ContentCase& c : cases) {
        TempTree tree;
        for (const auto& [path, contents] : c.files)
            tree.write(path, contents);
        // The target gets a folder of its own, outside d, so that the container cannot turn up in
        // the listing and blur what a case checks.
        tree.make_folder("out");
        RecordingUi ui;
        ASSERT_EQ(run_merge_job(request_for(tree, "out/x.rux", c.queue), ui).ending,
                  MergeEnding::success)
            << c.title;
        const auto container = read_container(tree.path("out/x.rux"));
        ASSERT_TRUE(container) << c.title;
        // Comparing the whole sequence catches a wrong order, a missing record and an extra one at
        // the same time.
        EXPECT_EQ(container->files, c.stored) << c.title;

        // The expected statuses are put together in the order of events: the start, a line for
        // each file skipped by the listing, then the copying and the success.
        std::vector<std::string> statuses{start};
        std::vector<RecordedBox> boxes;
        for (const std::string& notice : c.notices) {
            statuses.push_back(tree.path(notice));
            boxes.push_back(error_box(tree.path(notice)));
        }
        statuses.insert(statuses.end(), {converting, success});
        // The success box is appended even when files were left out: skipping some files does not
        // turn the merge into a failure as long as something remains to be stored.
        boxes.push_back(success_box);
        EXPECT_EQ(ui.statuses, statuses) << c.title;
        EXPECT_EQ(ui.boxes, boxes) << c.title;
        // The temporary folder's own removal passes over names that are not UTF-8.
        for (const auto& file : c.files)
            ::unlink(tree.path(file.first).c_str());
    }
}

// Texts come in as UTF-8 and are stored with one byte per character, so the two bytes C3 A9 read
// back as the single byte E9, in the name and in the password alike.
TEST(MergeJob, HeaderFieldsAndHideFlags) {
    TempTree tree;
    tree.write("d/a.txt", "abc");
    MergeRequest request = request_for(tree, "x.rux", {{"d/a.txt", "c"}});
    request.name = "Caf\xC3\xA9 box";
    request.password = "s\xC3\xA9same";
    // Both flags are set together, so the expected 9 pins their combined value. It would not tell
    // if the two were swapped.
    request.hide_name = true;
    request.hide_sizes = true;
    RecordingUi ui;
    ASSERT_EQ(run_merge_job(request, ui).ending, MergeEnding::success);
    const auto container = read_container(tree.path("x.rux"));
    ASSERT_TRUE(container);
    EXPECT_EQ(container->password, "s\xE9same");
    EXPECT_EQ(container->flags, 9);
    EXPECT_EQ(container->name, "Caf\xE9 box");
}

TEST(MergeJob, NothingToMergeWritesNoContainer) {
    TempTree tree;
    tree.write("d/a.txt", "");
    tree.make_folder("out");
    RecordingUi ui;
    EXPECT_EQ(
        run_merge_job(request_for(tree, "out/x.rux", {{"d/*", "c"}, {"d/none*", "r"}}), ui).ending,
        MergeEnding::close_dialog);
    const std::string notice = tree.path("d/a.txt") + " is size 0; ignore it";
    EXPECT_EQ(ui.statuses, (std::vector<std::string>{start, notice}));
    EXPECT_EQ(ui.boxes, (std::vector<RecordedBox>{error_box(notice),
                                                  {"impossible in merge_form: UBound(fnarr) < 1",
                                                   application_title, Icon::none}}));
    // The temporary file was made before the listing, so this also shows that it is removed when
    // the job ends early.
    EXPECT_TRUE(names_in(tree.path("out")).empty());
}

TEST(MergeJob, TakesTheFirstFreeTemporaryCounter) {
    TempTree tree;
    tree.write("d/a.txt", "abc");
    tree.write("out/t_x.rux0", "someone else's");
    RecordingUi ui;
    bool second_in_use = false;
    // The temporary file has to be looked for while the job runs, because by the time it returns
    // the file carries the target's name.
    ui.on_status = [&](const std::string& text) {
        if (text == converting)
            second_in_use = tree.exists("out/t_x.rux1");
    };
    EXPECT_EQ(run_merge_job(request_for(tree, "out/x.rux", {{"d/*", "c"}}), ui).ending,
              MergeEnding::success);
    EXPECT_TRUE(second_in_use);
    EXPECT_EQ(tree.read("out/t_x.rux0"), "someone else's");
    EXPECT_EQ(names_in(tree.path("out")), (std::vector<std::string>{"t_x.rux0", "x.rux"}));
}

// No file exists under the typed text, so nobody is asked; the listing still finds it.
TEST(MergeJob, TargetAmongTheListedFilesStopsWithoutContainer) {
    TempTree tree;
    tree.write("d/a.txt", "abc");
    MergeRequest request = request_for(tree, "d/a.txt", {{"d/*", "c"}});
    // Spaces after the name are trimmed for the comparison; the folder is a real one, since
    // the temporary file is made in it before the listing.
    request.target_path += "  ";
    RecordingUi ui;
    // With the two spaces at its end the path names no existing file, so the overwrite question is
    // not asked. The match is found during the listing instead, which is why the start is the only
    // status.
    EXPECT_EQ(run_merge_job(request, ui).ending, MergeEnding::close_dialog);
    EXPECT_EQ(ui.statuses, std::vector<std::string>{start});
    EXPECT_EQ(ui.boxes, (std::vector<RecordedBox>{
                            {"Fatal error: one of the files waiting to be merged is the same\r\n"
                             "as the target file.",
                             "Fatal Error", Icon::error}}));
    EXPECT_EQ(names_in(tree.path("d")), std::vector<std::string>{"a.txt"});
    // The target is also an input here, so a job that went on would replace the very file it was
    // asked to pack.
    EXPECT_EQ(tree.read("d/a.txt"), "abc");
}

// The temporary file comes before the listing: a target folder that cannot take it is told at
// once, before any box of the listing, and nothing is walked.
TEST(MergeJob, AnUnusableTargetFolderFailsBeforeTheListing) {
    TempTree tree;
    // An empty file acts as a detector: if the listing ran, it would add a box and an entry in
    // left_out, and both are checked to be empty below.
    tree.write("d/empty.txt", "");
    tree.write("d/a.txt", "abc");
    RecordingUi ui;
    const MergeOutcome outcome =
        run_merge_job(request_for(tree, "missing/out.rux", {{"d/*", "c"}}), ui);
    EXPECT_EQ(outcome.ending, MergeEnding::failed);
    EXPECT_TRUE(outcome.left_out.empty()) << "the listing ran";
    EXPECT_TRUE(ui.boxes.empty());
    // The start and the error, nothing between them. It must stop the test on failure, since the
    // next line reads the second element.
    ASSERT_EQ(ui.statuses.size(), 2u);
    EXPECT_EQ(ui.statuses[1], "Error: cannot open the folder " + tree.path("missing") + ": " +
                                  rux::system_reason(ENOENT));
}

// The temporary file, made before the walk of its own folder, is never listed.
TEST(MergeJob, TheTemporaryFileInAWalkedFolderIsNotPacked) {
    TempTree tree;
    tree.write("d/a.txt", "abc");
    RecordingUi ui;
    ASSERT_EQ(run_merge_job(request_for(tree, "d/out.rux", {{"d/*", "r"}}), ui).ending,
              MergeEnding::success);
    // An empty file in the walk would have its box.
    EXPECT_EQ(ui.boxes.size(), 1u) << "only the success box";
    const rux::ContainerListing listing = rux::read_listing(tree.path("d/out.rux"));
    // One record leaves no room for the target or its temporary file, and the name below shows
    // that it is the input file.
    ASSERT_EQ(listing.file_count(), 1u);
    EXPECT_EQ(listing.file_name(0), "a.txt");
}

TEST(MergeJob, ProgressMovesOncePerPieceAndEndsAtZero) {
    TempTree tree;
    // "!0!demo!" + "big.bin!" + size + "!!" + contents = 250000 bytes.
    const std::size_t header = std::string("!0!demo!big.bin!249976!!").size();
    // The header literal is 24 bytes long, so the contents are 249976 bytes, the same number the
    // literal holds as the size. A file name of another length would break this agreement.
    tree.write("d/big.bin", std::string(250000 - header, 'x'));
    RecordingUi ui;
    ASSERT_EQ(run_merge_job(request_for(tree, "x.rux", {{"d/big.bin", "c"}}), ui).ending,
              MergeEnding::success);
    EXPECT_EQ(fs::file_size(tree.path("x.rux")), 250000u);
    EXPECT_EQ(ui.progress_minimum, 0);
    EXPECT_EQ(ui.progress_maximum, 250000);
    // Pieces are 100000 bytes and each value is the offset at which the piece just written began:
    // 0, 100000, and 200000 for the last 50000 bytes. The closing 0 is the reset, so the maximum
    // of 250000 is not itself reported.
    EXPECT_EQ(ui.progress_values, (std::vector<std::int64_t>{0, 100000, 200000, 0}));
}

// What lies on the disk while the job writes: owner-only, and already scrambled.
TEST(MergeJob, TemporaryFileHoldsOnlyScrambledBytes) {
    TempTree tree;
    const std::string plain = "plain text that must never reach the disk unscrambled. ";
    std::string contents;
    // Stops at the first length of at least 300000, so the container is written in several pieces
    // and there are several moments at which to look at it.
    while (contents.size() < 300000)
        contents += plain;
    tree.write("d/secret.txt", contents);
    tree.make_folder("out");
    RecordingUi ui;
    std::vector<std::string> seen;
    // Progress is reported after a piece was written, so each call can read what the disk holds at
    // that moment, while the job is still in the middle of its work.
    ui.on_progress = [&](std::int64_t) {
        const std::string temporary = tree.path("out/t_x.rux0");
        if (!fs::exists(temporary)) // the final 0 comes after the rename
            return;
        EXPECT_EQ(permissions_of(temporary), 0600u);
        seen.push_back(read_file(temporary));
    };
    ASSERT_EQ(run_merge_job(request_for(tree, "out/x.rux", {{"d/*", "c"}}), ui).ending,
              MergeEnding::success);
    // Guards against a test that passes because nothing was seen. With more than 300000 bytes in
    // pieces of 100000 there are at least three looks before the rename.
    ASSERT_GE(seen.size(), 3u);
    for (const std::string& bytes : seen) {
        // An empty file would pass the search below without proving anything. It also shows that
        // the first piece is on the disk by the time progress 0 is reported.
        EXPECT_FALSE(bytes.empty());
        // The words return with each repetition of the short sentence, so a piece written
        // unscrambled would contain them wherever it was cut.
        EXPECT_EQ(bytes.find("plain text"), std::string::npos);
    }
}

// Both answers run on the same tree. On no, the target keeps its bytes; on yes, it holds exactly
// the worked example, with nothing of the old contents left.
TEST(MergeJob, ExistingTargetIsReplacedOnlyOnYes) {
    for (const bool yes : {false, true}) {
        TempTree tree;
        tree.write("d/a.txt", "abc");
        tree.write("d/b.txt", "abc");
        const std::string target = tree.write("out/demo.rux", "OLD");
        RecordingUi ui;
        ui.answers = {yes};
        const MergeEnding outcome =
            run_merge_job(request_for(tree, "out/demo.rux", {{"d/*", "c"}}), ui).ending;
        // The text names the full path, and the final true marks a box that expects an answer.
        const RecordedBox question{target + " exists; overwrite?", "Overwrite?", Icon::none, true};
        ASSERT_FALSE(ui.boxes.empty());
        EXPECT_EQ(ui.boxes.front(), question);
        if (yes) {
            EXPECT_EQ(outcome, MergeEnding::success);
            EXPECT_EQ(tree.read("out/demo.rux"), read_file(data_path("worked-example.rux")));
        } else {
            EXPECT_EQ(outcome, MergeEnding::declined);
            // The refusal is the only status, so the question comes before the start is announced,
            // and a declined job has not begun any work.
            EXPECT_EQ(ui.statuses, std::vector<std::string>{"Overwrite denied; operation failed"});
            EXPECT_EQ(tree.read("out/demo.rux"), "OLD");
        }
        // Holds for both answers: no temporary file is left beside the target.
        EXPECT_EQ(names_in(tree.path("out")), std::vector<std::string>{"demo.rux"});
    }
}

struct ChangeCase {
    const char* title;
    std::function<void(TempTree&)> change; // runs after the listing, before the copying
    std::vector<StoredFile> stored;
    std::string notice; // relative path + what the user is told; empty: none
};

// The sizes found by the listing are out of date by the time of copying. When writing through a
// temporary file, the job can still correct its header, so the container must describe what was
// really stored and read back without a gap.
TEST(MergeJob, FilesChangedAfterTheListingReadBackWhole) {
    // The changed file is the middle one of three on purpose: c.txt reads back right only if the
    // record of b.txt was dropped or corrected and the contents behind it are where the header
    // says. When b.txt grows from 3 to 12 bytes, its size takes two digits and the header gets one
    // byte longer; going from 3 to 2 leaves the header's length as it was.
    const ChangeCase cases[] = {
        {"vanished",
         [](TempTree& t) { fs::remove(t.path("d/b.txt")); },
         {{"a.txt", "abc"}, {"c.txt", "xyz"}},
         "d/b.txt doesn't exist; ignore it"},
        {"replaced by a folder",
         [](TempTree& t) {
             // A folder under the listed name gets the same notice as a missing file: what counts
             // is that there is no longer a regular file to read.
             fs::remove(t.path("d/b.txt"));
             t.make_folder("d/b.txt");
         },
         {{"a.txt", "abc"}, {"c.txt", "xyz"}},
         "d/b.txt doesn't exist; ignore it"},
        {"emptied",
         [](TempTree& t) { t.write("d/b.txt", ""); },
         {{"a.txt", "abc"}, {"c.txt", "xyz"}},
         "d/b.txt is size 0; ignore it"},
        {"grew, so the header grows",
         [](TempTree& t) { t.write("d/b.txt", "abcdefghijkl"); },
         {{"a.txt", "abc"}, {"b.txt", "abcdefghijkl"}, {"c.txt", "xyz"}},
         ""},
        {"shrank within the same digits",
         [](TempTree& t) { t.write("d/b.txt", "ab"); },
         {{"a.txt", "abc"}, {"b.txt", "ab"}, {"c.txt", "xyz"}},
         ""},
    };
    for (const ChangeCase& c : cases) {
        TempTree tree;
        tree.write("d/a.txt", "abc");
        tree.write("d/b.txt", "abc");
        tree.write("d/c.txt", "xyz");
        tree.make_folder("out");
        RecordingUi ui;
        // The change runs inside the job's own status call, so it is complete before the job goes
        // on to the copying. No timing or second thread is involved.
        ui.on_status = [&](const std::string& text) {
            if (text == converting)
                c.change(tree);
        };
        ASSERT_EQ(run_merge_job(request_for(tree, "out/x.rux", {{"d/*", "c"}}), ui).ending,
                  MergeEnding::success)
            << c.title;
        const auto container = read_container(tree.path("out/x.rux"));
        ASSERT_TRUE(container) << c.title;
        EXPECT_EQ(container->files, c.stored) << c.title;
        // The notice comes after the converting status here, unlike those of the listing, because
        // the change is noticed only when the file's turn to be copied comes.
        std::vector<std::string> statuses{start, converting};
        if (!c.notice.empty())
            statuses.push_back(tree.path(c.notice));
        statuses.push_back(success);
        EXPECT_EQ(ui.statuses, statuses) << c.title;
        // Also covers the case where the header grew and two temporary files were in use.
        EXPECT_EQ(names_in(tree.path("out")), std::vector<std::string>{"x.rux"}) << c.title;
    }
}

// A file that grew after the listing makes the header longer, so the body moves into a second
// temporary file behind it: a write refused on the way fails the merge, and nothing is left.
TEST(MergeJob, AWriteRefusedWhileTheBodyMovesBehindALongerHeaderFailsTheMerge) {
    TempTree tree;
    tree.write("d/a.txt", "abc");
    tree.write("d/b.txt", "abc");
    tree.make_folder("out");
    RecordingDisk disk;
    // The second temporary file's first write is the new header; the body's copy follows.
    disk.fault = [](const DiskStep& step) {
        // Returning an error number makes that step fail, and 0 lets it through. Limiting the
        // fault to t_x.rux1 leaves the first temporary file working, so the job gets as far as
        // moving the body.
        return step.kind == "write" && step.file == "t_x.rux1" && step.nth > 1 ? ENOSPC : 0;
    };
    MergeRequest request = request_for(tree, "out/x.rux", {{"d/*", "c"}});
    request.disk = &disk;
    RecordingUi ui;
    // Growing b.txt from 3 to 12 bytes adds a digit to its size, which is what makes the second
    // temporary file necessary. Without this the fault would never apply.
    ui.on_status = [&](const std::string& text) {
        if (text == converting)
            tree.write("d/b.txt", "abcdefghijkl");
    };

    EXPECT_EQ(run_merge_job(request, ui).ending, MergeEnding::failed);
    // The message names the temporary file the write was refused for, not the target, along with
    // the system's reason.
    EXPECT_EQ(ui.statuses.back(),
              "Error: cannot write " + tree.path("out/t_x.rux1") + ": No space left on device");
    // Both temporary files must be gone, the complete first one as well as the half-written
    // second.
    EXPECT_TRUE(names_in(tree.path("out")).empty());
}

// The container is on the disk before it takes the target's name, and the folder after, so a
// success that was reported survives a power cut.
TEST(MergeJob, TheContainerIsFlushedBeforeItTakesTheTargetsName) {
    struct Case {
        const char* title;
        bool target_exists;
        bool grows; // the header grows: the container is the second temporary file
    };
    const Case cases[] = {
        {"a new target", false, false},
        {"a target replaced", true, false},
        {"a header that grew", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TempTree tree;
        tree.write("d/a.txt", "abc");
        tree.write("d/b.txt", "abc");
        tree.make_folder("out");
        if (c.target_exists)
            tree.write("out/x.rux", "old");
        RecordingDisk disk;
        MergeRequest request = request_for(tree, "out/x.rux", {{"d/*", "c"}});
        request.disk = &disk;
        // No answer is queued in the view, so the case with an existing target relies on this to
        // go ahead.
        request.assume_overwrite = true;
        RecordingUi ui;
        ui.on_status = [&](const std::string& text) {
            if (text == converting && c.grows)
                tree.write("d/b.txt", "abcdefghijkl");
        };
        ASSERT_EQ(run_merge_job(request, ui).ending, MergeEnding::success);
        // After the move behind a longer header, the file with counter 1 is the container, so that
        // is the one that must be flushed and renamed.
        const std::string temporary = c.grows ? "t_x.rux1" : "t_x.rux0";
        std::vector<std::string> steps = disk.steps();
        ASSERT_GE(steps.size(), 4u);
        // Only the last four steps are compared, because the writing before them differs between
        // the cases. The check above makes sure there are four, without which end() - 4 would
        // point before the vector.
        steps.erase(steps.begin(), steps.end() - 4);
        // The order carries the guarantee. Renaming before the flush could leave the target's name
        // on incomplete data after a power cut, and without the folder's flush the rename itself
        // might be lost.
        EXPECT_EQ(steps,
                  (std::vector<std::string>{"flush " + temporary, "close " + temporary,
                                            "rename " + temporary + " x.rux", "flush (folder)"}));
    }
}

// The listing found a file, so the converting status is reached, but the only file is gone when it
// should be copied. This must end like an empty listing, not with a container that holds no
// records.
TEST(MergeJob, EveryFileGoneAfterTheListingWritesNoContainer) {
    TempTree tree;
    tree.write("d/a.txt", "abc");
    tree.make_folder("out");
    RecordingUi ui;
    ui.on_status = [&](const std::string& text) {
        if (text == converting)
            fs::remove(tree.path("d/a.txt"));
    };
    EXPECT_EQ(run_merge_job(request_for(tree, "out/x.rux", {{"d/*", "c"}}), ui).ending,
              MergeEnding::close_dialog);
    ASSERT_FALSE(ui.boxes.empty());
    EXPECT_EQ(ui.boxes.back().text, "impossible in merge_form: UBound(fnarr) < 1");
    EXPECT_TRUE(names_in(tree.path("out")).empty());
}

TEST(MergeJob, FileShrinkingWhileReadStopsWithoutContainer) {
    TempTree tree;
    const std::string big = tree.write("d/big.bin", std::string(beyond_read_ahead, 'b'));
    tree.make_folder("out");
    RecordingUi ui;
    // The first progress call comes after the first piece is written, when part of an 8388608 byte
    // file is still unread. Cutting it to 1000 bytes then means the promised length can no longer
    // be delivered. Later calls would cut to the same size again, which changes nothing.
    ui.on_progress = [&](std::int64_t) { fs::resize_file(big, 1000); };
    EXPECT_EQ(run_merge_job(request_for(tree, "out/x.rux", {{"d/*", "c"}}), ui).ending,
              MergeEnding::failed);
    // By now bytes of the file are already in the body, so it cannot be skipped like one that
    // changed before its turn, and the whole job fails.
    EXPECT_EQ(ui.statuses.back(), "Error: " + big + " changed while it was being read");
    EXPECT_TRUE(names_in(tree.path("out")).empty());
}

// The largest size a record takes is 2147483647 bytes, and this file is one byte longer. It is
// dropped during the listing, before the converting status, and the small file beside it is still
// stored.
TEST(MergeJob, FileTooLargeForItsRecordIsLeftOut) {
    TempTree tree;
    const std::string huge = tree.write("d/huge.bin", "");
    fs::resize_file(huge, 2147483648u); // sparse: nothing is written
    tree.write("d/small.txt", "s");
    RecordingUi ui;
    ASSERT_EQ(run_merge_job(request_for(tree, "x.rux", {{"d/*", "c"}}), ui).ending,
              MergeEnding::success);
    const std::string notice = huge + " is larger than 2147483647 bytes; ignore it";
    EXPECT_EQ(ui.statuses, (std::vector<std::string>{start, notice, converting, success}));
    EXPECT_EQ(ui.boxes.front(), error_box(notice));
    const auto container = read_container(tree.path("x.rux"));
    ASSERT_TRUE(container);
    EXPECT_EQ(container->files, (std::vector<StoredFile>{{"small.txt", "s"}}));
}

TEST(MergeJob, TargetThatCannotBeWrittenStopsWithTheReason) {
    // The reason is searched for within the message, so the words around it may change without
    // touching these cases.
    struct Case {
        const char* title;
        std::string target; // relative to the tree unless it has no "/"
        const char* reason;
    };
    const Case cases[] = {
        {"folder missing", "missing/x.rux", "No such file or directory"},
        {"no folder part", "x.rux", save_to_full_path_text},
        {"a folder stands at the target", "out/folder.rux", "Is a directory"},
    };
    for (const Case& c : cases) {
        TempTree tree;
        tree.write("d/a.txt", "abc");
        // Makes a folder at out/folder.rux, the very path that the last case uses as its target.
        tree.make_folder("out/folder.rux/keep");
        MergeRequest request = request_for(tree, c.target, {{"d/*", "c"}});
        // request_for makes each target absolute, so the bare name has to be put back here for the
        // case that tests a path without a folder.
        if (c.target.find('/') == std::string::npos)
            request.target_path = c.target;
        RecordingUi ui;
        // Needed where something already stands at the target: the answer is yes, and the job must
        // still fail, because a folder cannot be replaced by a file.
        ui.answers = {true};
        EXPECT_EQ(run_merge_job(request, ui).ending, MergeEnding::failed) << c.title;
        ASSERT_FALSE(ui.statuses.empty()) << c.title;
        const std::string& last = ui.statuses.back();
        // rfind with position 0 can match only at the very beginning, so this tests that the
        // message starts with "Error: ".
        EXPECT_EQ(last.rfind("Error: ", 0), 0u) << c.title << ": " << last;
        EXPECT_NE(last.find(c.reason), std::string::npos) << c.title << ": " << last;
        // files() gives files and not the folders made above, so the untouched input is all that
        // may show up. A temporary file left anywhere in the tree would appear here.
        EXPECT_EQ(tree.files(), (std::vector<std::string>{"d/a.txt"})) << c.title;
    }
}

// A stop request seen at any pause ends the job at once: no container, no temporary file.
TEST(MergeJob, StopRequestEndsWithNothingWritten) {
    struct Case {
        const char* title;
        std::string event; // the recording view's event after which the stop is requested
        std::string text;  // "" for any text
        std::vector<std::string> statuses_before_stop;
    };
    // The stop points follow the job from start to copying. Progress value "0" comes after the
    // first piece; with 300000 bytes to pack there are more pieces to come, so this case stops in
    // the middle of writing.
    const Case cases[] = {
        {"after the start is painted", "status", start, {start}},
        {"during the walk", "events", "frequent", {start}},
        {"as the copying begins", "status", converting, {start, converting}},
        {"after the first piece", "value", "0", {start, converting}},
    };
    for (const Case& c : cases) {
        TempTree tree;
        tree.write("d/a.txt", "abc");
        tree.write("d/s/big.bin", std::string(300000, 'b'));
        tree.make_folder("out");
        RecordingUi ui;
        // Sets a flag and returns, so the job has to notice the request by itself at its next
        // check. The statuses below show that it does so before announcing anything further.
        ui.hook = [&](const std::string& event, const std::string& text) {
            if (event == c.event && (c.text.empty() || text == c.text))
                ui.stop = true;
        };
        const MergeOutcome outcome =
            run_merge_job(request_for(tree, "out/x.rux", {{"d/*", "r"}}), ui);
        EXPECT_EQ(outcome.ending, MergeEnding::stopped) << c.title;
        // Tells the caller that neither a container nor an older target is there, in contrast to
        // old_target and incomplete_output in the tests below.
        EXPECT_EQ(outcome.left, WhatIsLeft::nothing) << c.title;
        std::vector<std::string> statuses = c.statuses_before_stop;
        statuses.push_back("Stopped; nothing was written.");
        EXPECT_EQ(ui.statuses, statuses) << c.title;
        EXPECT_TRUE(names_in(tree.path("out")).empty()) << c.title;
    }
}

// Seven files cover every outcome at once: four are stored and three left out, each for a
// different reason. The outcome must carry this as data, so that a caller need not read it out of
// the status texts.
TEST(MergeJob, OutcomeNamesFilesLeftOutAndNamesStoredTwice) {
    TempTree tree;
    tree.write("x/a.txt", "X");
    tree.write("x/empty.txt", "");
    tree.write("x/bad!name.txt", "B");
    tree.write("y/a.txt", "YY");
    tree.write("y/gone.txt", "G");
    tree.write("z/s/a.txt", "Z");
    tree.write("w/s/a.txt", "W");
    RecordingUi ui;
    ui.on_status = [&](const std::string& text) {
        if (text == converting)
            fs::remove(tree.path("y/gone.txt"));
    };
    const MergeOutcome outcome = run_merge_job(
        request_for(tree, "x.rux", {{"x/*", "c"}, {"y/*", "c"}, {"z/*", "r"}, {"w/*", "r"}}), ui);
    ASSERT_EQ(outcome.ending, MergeEnding::success);
    EXPECT_EQ(outcome.files_stored, 4u);
    // The two files refused by the listing come first, in the order of their names, and the one
    // that vanished before copying comes last, because entries are added as the job meets them.
    EXPECT_EQ(outcome.left_out, (std::vector<LeftOutFile>{
                                    {tree.path("x/bad!name.txt"), LeftOutReason::unstorable_name},
                                    {tree.path("x/empty.txt"), LeftOutReason::empty},
                                    {tree.path("y/gone.txt"), LeftOutReason::vanished}}));
    EXPECT_EQ(notice_of(outcome.left_out.back()),
              tree.path("y/gone.txt") + " doesn't exist; ignore it");
    // Each entry has the stored name, the path that took it first and the path that took it again.
    // z/s/a.txt stands before w/s/a.txt because z was queued first; the alphabet plays no part.
    // Both copies are stored all the same, which is why files_stored is 4.
    EXPECT_EQ(outcome.names_stored_twice,
              (std::vector<NameStoredTwice>{
                  {"a.txt", tree.path("x/a.txt"), tree.path("y/a.txt")},
                  {"s\\a.txt", tree.path("z/s/a.txt"), tree.path("w/s/a.txt")}}));
}

// Whoever may rename in the target's parent swaps the target's folder for a link while the
// job runs: the job goes on in the folder it checked, and the link's target receives nothing.
TEST(MergeJob, FolderSwappedForALinkMidMergeReceivesNothing) {
    for (const bool stop_later : {false, true}) {
        TempTree tree;
        tree.write("d/a.txt", "abc");
        tree.write("d/b.txt", std::string(300000, 'b'));
        tree.make_folder("out");
        tree.make_folder("elsewhere");
        RecordingUi ui;
        ui.hook = [&](const std::string& event, const std::string& text) {
            // At the start status the folder is moved away and its old name becomes a link to
            // another folder. A job that built its paths anew from the target's text would from
            // then on write into elsewhere.
            if (event == "status" && text == start) {
                fs::rename(tree.path("out"), tree.path("moved"));
                fs::create_directory_symlink(tree.path("elsewhere"), tree.path("out"));
            }
            // The second round makes the job clean up after the swap: the temporary file has to be
            // removed from the moved folder, which its old path no longer leads to.
            if (stop_later && event == "value")
                ui.stop = true;
        };
        const MergeOutcome outcome =
            run_merge_job(request_for(tree, "out/x.rux", {{"d/*", "c"}}), ui);
        EXPECT_EQ(outcome.ending, stop_later ? MergeEnding::stopped : MergeEnding::success);
        EXPECT_TRUE(names_in(tree.path("elsewhere")).empty()) << stop_later;
        // The container is found under the folder's new name, and after a stop that folder is
        // empty.
        EXPECT_EQ(names_in(tree.path("moved")),
                  stop_later ? std::vector<std::string>{} : std::vector<std::string>{"x.rux"});
    }
}

// Yes to replacing the target: the old container stays until the new one is complete.
TEST(MergeJob, OldTargetSurvivesAFailureOrAStopAfterYes) {
    for (const bool stop : {false, true}) {
        TempTree tree;
        const std::string big = tree.write("d/big.bin", std::string(beyond_read_ahead, 'b'));
        const std::string target = tree.write("out/x.rux", "OLD");
        RecordingUi ui;
        ui.answers = {true};
        // Runs after the first piece is written, so both rounds break off while a temporary file
        // is half done: one by a stop, the other by cutting the input to 1000 bytes.
        ui.on_progress = [&](std::int64_t) {
            if (stop)
                ui.stop = true;
            else
                fs::resize_file(big, 1000);
        };
        const MergeOutcome outcome =
            run_merge_job(request_for(tree, "out/x.rux", {{"d/*", "c"}}), ui);
        EXPECT_EQ(outcome.ending, stop ? MergeEnding::stopped : MergeEnding::failed);
        // The same value for a stop and for a failure, since what matters to the caller is that
        // the earlier container is still there.
        EXPECT_EQ(outcome.left, WhatIsLeft::old_target);
        // After a failure the message adds that the target is unchanged; without an old target, as
        // in the test of the shrinking file above, that part is missing.
        EXPECT_EQ(ui.statuses.back(), stop
                                          ? "Stopped; nothing was written."
                                          : "Error: " + big + " changed while it was being read; " +
                                                target + " is unchanged");
        EXPECT_EQ(tree.read("out/x.rux"), "OLD");
        EXPECT_EQ(names_in(tree.path("out")), std::vector<std::string>{"x.rux"});
    }
}

// A read-only file is not replaced and counts as a failure, at once: read-only for its owner
// (no owner write bit, which holds even for root) or for the user who runs the job.
TEST(MergeJob, TargetThatMayNotBeWrittenIsRefusedAtOnce) {
    for (const bool as_nobody : {false, true}) {
        SCOPED_TRACE(as_nobody ? "as nobody, a file of root's" : "no owner write bit");
        TempTree tree;
        tree.write("d/a.txt", "abc");
        const std::string target = tree.write("out/x.rux", "OLD");
        // With 0444 the owner has no write bit. With 0644 the owner could write, but the job runs
        // as another user, to whom the file is read-only.
        ASSERT_EQ(::chmod(target.c_str(), as_nobody ? 0644 : 0444), 0);
        const MergeRequest request = request_for(tree, "out/x.rux", {{"d/*", "c"}});
        // Ending and statuses are folded into one string, so the result of a run as nobody can be
        // handed back and compared in the same way as that of a direct run.
        const auto run = [&] {
            RecordingUi ui;
            // A yes is ready in case the question comes, so a failure here cannot be mistaken for
            // a declined overwrite.
            ui.answers = {true};
            const MergeOutcome outcome = run_merge_job(request, ui);
            std::string result = std::to_string(static_cast<int>(outcome.ending));
            for (const std::string& status : ui.statuses)
                result += "\n" + status;
            return result;
        };
        std::string result;
        if (as_nobody) {
            // Everyone may rename in the folder, so only the file's own mode stands in the way.
            for (const char* folder : {"", "d", "out"})
                ASSERT_EQ(::chmod(tree.path(folder).c_str(), 0777), 0);
            ASSERT_EQ(::chmod(tree.path("d/a.txt").c_str(), 0644), 0);
            // Gives no value when the user cannot be switched. The skip comes in the second round,
            // so the owner's case has been checked by then in any event.
            const auto nobody_result = run_as_nobody(run);
            if (!nobody_result)
                GTEST_SKIP() << "this process cannot run as nobody (not root)";
            result = *nobody_result;
        } else {
            result = run();
        }
        // The error is the only line after the ending. The start is missing, which is how "at
        // once" is checked: the refusal comes before any work is announced.
        EXPECT_EQ(result, std::to_string(static_cast<int>(MergeEnding::failed)) +
                              "\nError: cannot replace " + target + ": Permission denied");
        EXPECT_EQ(tree.read("out/x.rux"), "OLD");
        EXPECT_EQ(names_in(tree.path("out")), std::vector<std::string>{"x.rux"});
    }
}

// Each level adds 200 characters and a separator, so 22 levels make 4422 characters, more than the
// 4096 that Linux accepts in one path. The job can therefore not reach deep.txt by handing its
// full path to a single system call.
TEST(MergeJob, FilesBeyondPathMaxAreMerged) {
    TempTree tree;
    tree.write("d/top.txt", "t");
    const std::string folder_name(200, 'n');
    DeepTree deep(tree.path("d"), folder_name, 22);
    // Without the deep folders the rest would test nothing, so the test ends here if they could
    // not be made.
    ASSERT_TRUE(deep.made());
    deep.write("deep.txt", "xyz");
    std::string deep_name;
    for (int level = 0; level < 22; ++level)
        deep_name += folder_name + "\\";
    deep_name += "deep.txt";
    RecordingUi ui;
    ASSERT_EQ(run_merge_job(request_for(tree, "x.rux", {{"d/*", "r"}}), ui).ending,
              MergeEnding::success);
    const auto container = read_container(tree.path("x.rux"));
    ASSERT_TRUE(container);
    ASSERT_EQ(container->files.size(), 2u);
    EXPECT_EQ(container->files[0], (StoredFile{"top.txt", "t"}));
    // Written as a plain comparison so that a failure does not print a name of more than 4400
    // characters.
    EXPECT_TRUE(container->files[1] == (StoredFile{deep_name, "xyz"}));
}

// What the listing cannot read is named, never dropped in silence: a folder that cannot be
// opened, and a file in a folder that can be listed but not searched.
TEST(MergeJob, WhatTheListingCannotReadIsReported) {
    TempTree tree;
    tree.write("d/a.txt", "abc");
    tree.write("d/locked/b.txt", "b");
    tree.write("d/unsearchable/c.txt", "c");
    tree.make_folder("out");
    // The tree is made by one user and the job runs as another, who must be able to pass through
    // these folders and create the temporary file in out.
    for (const char* folder : {"", "d", "out"})
        ASSERT_EQ(::chmod(tree.path(folder).c_str(), 0777), 0);
    ASSERT_EQ(::chmod(tree.path("d/a.txt").c_str(), 0644), 0);
    // Just the owner may open this folder, so for nobody the listing fails at the folder itself
    // and b.txt is never seen.
    ASSERT_EQ(::chmod(tree.path("d/locked").c_str(), 0700), 0);
    // Others may read the folder but not search it: the name c.txt can be listed, yet the file
    // behind it cannot be examined. The notice therefore names the file and not the folder.
    ASSERT_EQ(::chmod(tree.path("d/unsearchable").c_str(), 0744), 0);
    const MergeRequest request =
        request_for(tree, "out/x.rux", {{"d/*", "r"}, {"d/locked/*", "c"}});
    const auto result = run_as_nobody([&] {
        RecordingUi ui;
        const MergeOutcome outcome = run_merge_job(request, ui);
        std::string text = std::to_string(outcome.left_out.size());
        for (const std::string& status : ui.statuses)
            text += "\n" + status;
        return text;
    });
    if (!result)
        GTEST_SKIP() << "this process cannot run as nobody (not root)";
    const std::string denied = ": Permission denied; ignore it";
    EXPECT_EQ(*result, "3\n" + start + "\n" + tree.path("d/locked") + " cannot be read" + denied +
                           "\n" + tree.path("d/unsearchable/c.txt") + " cannot be read" + denied +
                           "\n" + tree.path("d/locked") + " cannot be read" + denied + "\n" +
                           converting + "\n" + success);
    const auto container = read_container(tree.path("out/x.rux"));
    ASSERT_TRUE(container);
    EXPECT_EQ(container->files, (std::vector<StoredFile>{{"a.txt", "abc"}}));
}

// rux merge - writes to standard output: the same bytes, straight to the descriptor.
TEST(MergeJob, WritesToAnOpenDescriptor) {
    for (const bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "a pipe" : "a file in the queued folder");
        TempTree tree;
        tree.write("d/a.txt", "abc");
        tree.write("d/b.txt", "abc");
        int fds[2] = {-1, -1};
        if (pipe) {
            // The job writes everything before the test reads anything, which works because the
            // container's 31 bytes fit in the pipe's buffer. A container larger than that buffer
            // would block the job forever.
            ASSERT_EQ(::pipe(fds), 0);
        } else {
            // Listed too, yet never packed into itself.
            fds[1] = ::open(tree.path("d/out.rux").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            ASSERT_GE(fds[1], 0);
        }
        MergeRequest request = request_for(tree, "", {{"d/*", "c"}});
        // Just a label for messages when an open descriptor is given; no file of this name is
        // looked for or created.
        request.target_path = "standard output";
        request.output_fd = fds[1];
        RecordingUi ui;
        const MergeOutcome outcome = run_merge_job(request, ui);
        ::close(fds[1]);
        EXPECT_EQ(outcome.ending, MergeEnding::success);
        // out.rux is empty while the listing runs. Were it treated as an ordinary input, a notice
        // about its size would stand between these lines.
        EXPECT_EQ(ui.statuses, (std::vector<std::string>{start, converting, success}));
        std::string written;
        if (pipe) {
            char buffer[256];
            ssize_t got = 0;
            // The loop ends when read returns 0, which happens on a pipe only after its write end
            // was closed. The close after the job must therefore stay before this loop.
            while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0)
                written.append(buffer, static_cast<std::size_t>(got));
            ::close(fds[0]);
        } else {
            written = tree.read("d/out.rux");
        }
        EXPECT_EQ(written, read_file(data_path("worked-example.rux")));
        const std::vector<std::string> inputs{"a.txt", "b.txt"};
        const std::vector<std::string> with_output{"a.txt", "b.txt", "out.rux"};
        // The folder holds the inputs and, in the second round, the output itself, so no temporary
        // file was left there.
        EXPECT_EQ(names_in(tree.path("d")), pipe ? inputs : with_output);
    }
}

// What a descriptor received cannot be rewritten: a file whose length changed after the
// listing cannot be stored as its record says, so the job fails rather than pad or cut it.
TEST(MergeJob, DescriptorOutputFailsWhenAListedFileChanged) {
    // The same changes that a merge through a temporary file copes with, including the shrinking
    // from 3 bytes to 2, all fail here, because the header with the old size has already gone out.
    // The first case changes nothing and shows that the setup works; the last one asks for a stop
    // instead.
    const std::vector<std::pair<const char*, std::function<void(TempTree&)>>> changes = {
        {"unchanged", [](TempTree&) {}},
        {"vanished", [](TempTree& t) { fs::remove(t.path("d/b.txt")); }},
        {"emptied", [](TempTree& t) { t.write("d/b.txt", ""); }},
        {"grew", [](TempTree& t) { t.write("d/b.txt", "abcdef"); }},
        {"shrank", [](TempTree& t) { t.write("d/b.txt", "ab"); }},
        {"stopped", [](TempTree&) {}},
    };
    for (const auto& [title, planned_change] : changes) {
        SCOPED_TRACE(title);
        // Named for the lambda below: clang before 16 cannot capture a structured binding.
        const std::function<void(TempTree&)> change = planned_change;
        TempTree tree;
        tree.write("d/a.txt", "abc");
        tree.write("d/b.txt", "abc");
        const int output =
            ::open(tree.path("out.bin").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(output, 0);
        MergeRequest request = request_for(tree, "", {{"d/*", "c"}});
        request.target_path = "standard output";
        request.output_fd = output;
        RecordingUi ui;
        // The stop is tied to the case's title, so renaming that entry would turn it into a second
        // unchanged case, which then fails below.
        const bool stop = std::string(title) == "stopped";
        ui.on_status = [&](const std::string& text) {
            if (text == converting) {
                change(tree);
                ui.stop = stop;
            }
        };
        const MergeOutcome outcome = run_merge_job(request, ui);
        ::close(output);
        if (std::string(title) == "unchanged") {
            EXPECT_EQ(outcome.ending, MergeEnding::success);
            EXPECT_EQ(tree.read("out.bin"), read_file(data_path("worked-example.rux")));
            continue;
        }
        EXPECT_EQ(outcome.ending, stop ? MergeEnding::stopped : MergeEnding::failed);
        // Unlike a target file, the output cannot be withdrawn, so the caller is told that it
        // holds part of a container, after a failure and after a stop alike.
        EXPECT_EQ(outcome.left, WhatIsLeft::incomplete_output);
        EXPECT_EQ(ui.statuses.back(),
                  stop ? std::string("Stopped; the output is incomplete.")
                       : "Error: " + tree.path("d/b.txt") +
                             " changed after it was listed; standard output cannot be corrected "
                             "and is incomplete");
        EXPECT_EQ(names_in(tree.path()), (std::vector<std::string>{"d", "out.bin"}));
    }
}

// Many threads, a queue far smaller than the files and chunks smaller than most: every file
// still comes whole and in order, as the single reading loop gives it, and a reader ended
// halfway stops its threads.
TEST(FileReader, ThreadsGiveEveryFileWholeAndInOrder) {
    TempTree tree;
    std::vector<std::string> paths;
    std::vector<std::string> contents;
    for (int i = 0; i < 300; ++i) {
        // Every seventh file is empty, and the others vary between 0 and 69999 bytes: number 100
        // has 231100 % 70000 = 21100, which is two chunks of 16384 at most. Empty files matter
        // because they have a place in the order but no chunk.
        const std::size_t size = (i % 7 == 3) ? 0 : static_cast<std::size_t>(i * 2311 % 70000);
        std::string text(size, '\0');
        // The letters run on from a start that depends on the file's number. A chunk of 16384
        // bytes is 4 letters past a multiple of 26, so chunks given in the wrong order change the
        // text.
        for (std::size_t k = 0; k < size; ++k)
            text[k] = static_cast<char>('a' + (i + k) % 26);
        contents.push_back(text);
        paths.push_back(tree.write("f/" + std::to_string(1000 + i), text));
    }
    // The last path does not exist. It must come in its turn with a state other than readable, and
    // it counts as an empty text in the comparison.
    paths.push_back(tree.path("f/missing"));
    contents.emplace_back();
    const auto read_all = [&](unsigned threads, std::size_t stop_after) {
        // The reader fetches each path through the callback, which hands out a reference into
        // paths, so that vector must stay unchanged while the reader lives.
        FileReader reader(paths.size(),
                          [&](std::size_t i) -> const std::string& { return paths[i]; },
                          {.threads = threads, .chunk_size = 16 * 1024, .queue_bytes = 64 * 1024});
        std::vector<std::string> read;
        for (std::size_t i = 0; i < std::min(paths.size(), stop_after); ++i) {
            const FileStart opened = reader.next_file();
            std::string& text = read.emplace_back();
            // The size found on opening decides how many chunks are asked for. A file that is
            // empty or not readable starts at 0, so next_chunk is not called for it at all.
            for (std::int64_t left = opened.state == FileStart::State::readable ? opened.size : 0;
                 left > 0;) {
                std::span<const std::uint8_t> bytes;
                EXPECT_FALSE(reader.next_chunk(bytes)) << paths[i];
                // The bytes are copied out before the next call, so the test does not depend on
                // how long the reader keeps a chunk.
                text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
                left -= static_cast<std::int64_t>(bytes.size());
            }
        }
        return read;
    };
    // Zero threads must give the same result as the threaded runs below. SIZE_MAX means that no
    // early end is wanted.
    EXPECT_TRUE(read_all(0, SIZE_MAX) == contents);
    for (const unsigned threads : {1u, 3u, 8u})
        EXPECT_TRUE(read_all(threads, SIZE_MAX) == contents) << threads << " threads";
    const std::vector<std::string> first(contents.begin(), contents.begin() + 17);
    // Just 17 of 301 files are taken, and the reader is destroyed on leaving the lambda, while its
    // threads may be waiting for room in the queue. If they were not woken and ended, the test
    // would hang here.
    EXPECT_TRUE(read_all(8, 17) == first);
}

// Layouts where the ring of places, the queue or both hold the readers back, so that they
// sleep and are woken many times over: every file still comes whole and in order.
struct ReadAheadCase {
    const char* name;
    int files;
    // A plain function pointer, so the lambdas in the layouts below can be used only as long as
    // they capture nothing.
    std::size_t (*size_of)(int);
    std::size_t queue_bytes;
};

class ReadAhead : public testing::TestWithParam<ReadAheadCase> {};

TEST_P(ReadAhead, GivesEveryFileWholeAndInOrder) {
    const ReadAheadCase& layout = GetParam();
    TempTree tree;
    std::vector<std::string> paths;
    std::vector<std::string> contents;
    for (int i = 0; i < layout.files; ++i) {
        std::string text(layout.size_of(i), '\0');
        // The start letter moves by 7 with each file, so neighbouring files of the same length
        // still differ and a swap is noticed.
        for (std::size_t k = 0; k < text.size(); ++k)
            text[k] = static_cast<char>('a' + (i * 7 + k) % 26);
        paths.push_back(tree.write("f/" + std::to_string(100000 + i), text));
        contents.push_back(std::move(text));
    }
    // One thread shows the sleeping and waking between a single reader and the caller; four add
    // the contest among readers for the same places.
    for (const unsigned threads : {1u, 4u}) {
        FileReader reader(
            paths.size(), [&](std::size_t i) -> const std::string& { return paths[i]; },
            {.threads = threads, .chunk_size = 16 * 1024, .queue_bytes = layout.queue_bytes});
        // Files are counted instead of checked one by one, so a broken order gives a single
        // failure with a number and not thousands of messages.
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const FileStart opened = reader.next_file();
            std::string text;
            for (std::int64_t left = opened.state == FileStart::State::readable ? opened.size : 0;
                 left > 0;) {
                std::span<const std::uint8_t> bytes;
                // Must end the test at the first error: a failed call may leave the bytes empty,
                // and then the count would never reach 0.
                ASSERT_FALSE(reader.next_chunk(bytes)) << paths[i];
                text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
                left -= static_cast<std::int64_t>(bytes.size());
            }
            wrong += text != contents[i];
        }
        EXPECT_EQ(wrong, 0u) << threads << " threads";
    }
}

// The tiny files have 1 to 20 bytes, 31500 in all, less than the queue of 65536, so only the ring
// can hold the readers back there. In the second layout a file of 100000 bytes takes seven chunks
// while the queue has room for two. In the third, each file fills the queue with exactly four
// chunks.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ReadAhead,
    testing::Values(
        // Far more files than the ring has places, each far smaller than the queue.
        ReadAheadCase{"tiny_files_beyond_the_ring", 3000,
                      [](int i) { return static_cast<std::size_t>(1 + i % 20); }, 64 * 1024},
        // The ring and the queue fill by turns; now and then a file of several chunks.
        ReadAheadCase{"ring_and_queue_by_turns", 2500,
                      [](int i) { return static_cast<std::size_t>(i % 400 == 7 ? 100000 : 60); },
                      32 * 1024},
        // Fewer files than the ring holds, each as large as the whole queue.
        ReadAheadCase{"files_the_size_of_the_queue", 40,
                      [](int) { return static_cast<std::size_t>(64 * 1024); }, 64 * 1024}),
    [](const testing::TestParamInfo<ReadAheadCase>& layout) {
        // GoogleTest accepts only letters, digits and underscores in these names and wants them
        // unique, so the name of a new layout has to keep to that.
        return std::string(layout.param.name);
    });

} // namespace
} // namespace rux::test

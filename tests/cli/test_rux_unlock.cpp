// `rux info`, `rux list`, `rux extract` and `rux set-admin-password`, run as a person would
// from a script: no terminal, the password on standard input.

#include "admin_password.h"
#include "rux/container.h"
#include "rux/functions.h"
#include "support/case_names.h"
#include "support/private_admin_file.h"
#include "support/rux_runner.h"
#include "support/stored_files.h"
#include "support/temp_tree.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using rux::test::data_path;
using rux::test::describe;
using rux::test::run_rux;
using rux::test::RuxOptions;
using rux::test::RuxRun;
using rux::test::TempTree;

using rux::test::patterned;
using rux::test::scrambled_container;
using rux::test::StoredFile;

using rux::test::contains;

// Base of the command tests below. The fixture is built anew for each test, so no container,
// export or setting passes from one test to the next; the child is pointed at the same tree
// through its environment and working folder.
class RuxCommand : public ::testing::Test {
protected:
    RuxCommand() {
        tree.make_folder("home/config");
        tree.make_folder("system");
        // The child starts in this folder, so it has to exist before the first run. A relative
        // argument is resolved from here: "../out" names the same folder as out("").
        tree.make_folder("work");
    }

    // The child gets its own home, user configuration and system configuration.
    RuxOptions options(const std::string& input = {}) const {
        RuxOptions options;
        options.input = input;
        options.environment = {{"HOME", tree.path("home")},
                               {"XDG_CONFIG_HOME", tree.path("home/config")},
                               {"XDG_CONFIG_DIRS", tree.path("system")}};
        options.working_folder = tree.path("work");
        return options;
    }
    // Runs one command with the fixture's environment. A test that needs more than arguments and
    // input, such as a terminal, a umask or a descriptor limit, changes the result of options()
    // and starts the child itself.
    RuxRun rux(const std::vector<std::string>& args, const std::string& input = {}) const {
        return run_rux(args, options(input));
    }

    // The hash the child reads: the admin password file is this process's own, and so the
    // child's (see RuxAdminCommand).
    void configure_admin_password(const std::string& password) {
        // set() runs in the test process, not through the command, and gives something that tests
        // true when it fails. ASSERT leaves only this helper on failure: the calling test is
        // marked failed but goes on.
        ASSERT_FALSE(rux::admin_password::set(password));
    }

    // With an empty argument this is the export folder itself, with its slash at the end, the form
    // the extract tests pass on the command line.
    std::string out(const std::string& relative) const { return tree.path("out/" + relative); }

    TempTree tree;
};

struct InfoCase {
    const char* description;
    // A fixture; a file of garbage below the tree when it starts with "tree:"; a fixture copied
    // to a name below the tree with "copy:" (copy:fixture>name).
    std::string container;
    int exit_code;
    std::string out;
    std::string err;
};

// What `rux info` says first of a container of the older kind.
const std::string scrambled_kind =
    "Kind: scrambled (not encrypted: anyone who reads the file can read it)\n";

// The parameter comes in through WithParamInterface because RuxCommand is already a
// ::testing::Test; TestWithParam would bring in that base a second time.
class RuxInfo : public RuxCommand, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(RuxInfo, PrintsThePaneTextOrItsMessage) {
    std::string container = GetParam().container;
    // rfind with position 0 looks only at the start, so this asks whether the text begins with the
    // prefix. Both prefixes have five characters, hence substr(5) in each branch. A plain name
    // falls through to the fixture folder.
    if (container.rfind("tree:", 0) == 0) {
        container = tree.write(container.substr(5), "no delimiters in here at all");
    } else if (container.rfind("copy:", 0) == 0) {
        // For "copy:worked-example.rux>box.bak" the arrow is at 23: the 18 characters from 5 on
        // are the fixture and those from 24 on are the new name. A copy case must contain the '>'.
        const std::size_t arrow = container.find('>');
        container = tree.write(container.substr(arrow + 1),
                               rux::test::read_file(data_path(container.substr(5, arrow - 5))));
    } else
        container = data_path(container);

    const RuxRun run = rux({"info", container});

    EXPECT_EQ(run.exit_code, GetParam().exit_code);
    EXPECT_EQ(run.out, GetParam().out);
    EXPECT_EQ(run.err, GetParam().err);
}

// Both garbage cases write the same text under different names, and the same message is expected:
// the extension plays no part in the refusal. limits.rux gives just the kind line here, while
// RuxList gets its names with the password.
INSTANTIATE_TEST_SUITE_P(
    Containers, RuxInfo,
    ::testing::Values(
        InfoCase{"WorkedExample", "worked-example.rux", 0,
                 scrambled_kind +
                     "Name: demo\nNumber of files: 2\n\nFile names and sizes in bytes: \n"
                     "a.txt (3)\nb.txt (3)\n",
                 ""},
        InfoCase{"EverythingHidden", "limits.rux", 0, scrambled_kind, ""},
        // A container given by path is read whatever its name: the extension is the window's
        // rule for what its file list shows.
        InfoCase{"AnyName", "copy:worked-example.rux>box.bak", 0,
                 scrambled_kind +
                     "Name: demo\nNumber of files: 2\n\nFile names and sizes in bytes: \n"
                     "a.txt (3)\nb.txt (3)\n",
                 ""},
        InfoCase{"NotAContainer", "tree:notes.txt", 2, "",
                 "rux info: Invalid .rux file: 2 DELIMITERS not found in first 14 bytes.\n"},
        InfoCase{"BadHeader", "tree:bad.rux", 2, "",
                 "rux info: Invalid .rux file: 2 DELIMITERS not found in first 14 bytes.\n"}),
    [](const ::testing::TestParamInfo<InfoCase>& info_case) {
        // googletest takes only letters, digits and underscores in a case name, and each name must
        // be unique within the suite, so descriptions have to keep to that.
        return std::string(info_case.param.description);
    });

// The file is never made. The test looks for the path and the system's own text rather than the
// whole message, so the wording around them may change.
TEST_F(RuxCommand, InfoOnAMissingFileGivesTheSystemsReason) {
    const std::string container = tree.path("gone.rux");

    const RuxRun run = rux({"info", container});

    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(contains(run.err, container)) << run.err;
    EXPECT_TRUE(contains(run.err, "No such file or directory")) << run.err;
}

struct ListCase {
    const char* description;
    std::string container;
    std::string password;
    int exit_code;
    std::string out;
    std::string err;
};

class RuxList : public RuxCommand, public ::testing::WithParamInterface<ListCase> {};

TEST_P(RuxList, ChecksThePasswordThenListsEveryFile) {
    const ListCase& list_case = GetParam();

    // The newline ends the password line. It is sent for an empty password too, which the command
    // therefore sees as an empty line and not as the end of its input.
    const RuxRun run = rux({"list", "--password-stdin", data_path(list_case.container)},
                           list_case.password + "\n");

    EXPECT_EQ(run.exit_code, list_case.exit_code);
    EXPECT_EQ(run.out, list_case.out);
    EXPECT_EQ(run.err, list_case.err);
    // An empty string is found in any text, so the check that the password is not echoed would
    // fail for a case without one.
    if (!list_case.password.empty()) {
        EXPECT_FALSE(contains(run.out + run.err, list_case.password));
    }
}

// A wrong password ends with 3, a container that cannot be read with 2. Each line of a listing is
// number, name and size with tabs between them. Stored backslashes are printed as they are; only
// extract turns them into folders.
INSTANTIATE_TEST_SUITE_P(
    Passwords, RuxList,
    ::testing::Values(ListCase{"RightEmptyPassword", "worked-example.rux", "", 0,
                               "Name: demo\n1\ta.txt\t3\n2\tb.txt\t3\n", ""},
                      ListCase{"WrongPassword", "worked-example.rux", "wrong-secret", 3, "",
                               "rux list: Incorrect password.\n"},
                      ListCase{"WindowsCodePage", "cp1252.rux", "pässwört", 0,
                               "Name: Café €\n1\tcafé.txt\t1\n2\tsub\\naïve.txt\t2\n", ""},
                      ListCase{"HiddenListShownInFull", "limits.rux", "0123456789", 0,
                               "Name: NNNNNNNNNNNNNNNNNNNNNNNNNNNNNN\n1\ta.txt\t3\n2\tb.txt\t4\n",
                               ""},
                      ListCase{"NoEndMarker", "no-end-marker.rux", "", 2, "",
                               "rux list: " + data_path("no-end-marker.rux") +
                                   " is not a valid .rux file: its header has no end marker.\n"}),
    [](const ::testing::TestParamInfo<ListCase>& list_case) {
        return std::string(list_case.param.description);
    });

TEST_F(RuxCommand, ListRefusesAHeaderWithoutADelimiterInItsFirstBytes) {
    // Twelve characters stand before the first '!', which is at index 12, so the first ten bytes
    // hold no delimiter. The text is written plainly and then scrambled in place, since the
    // command swaps the nibbles back when it reads.
    std::string bytes = "0123456789ab!0!n!a!1!!x";
    rux::swap_nibbles(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
    const std::string container = tree.write("long.rux", bytes);

    const RuxRun run = rux({"list", "--password-stdin", container}, "\n");

    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, "rux list: Invalid .rux file: no DELIMITER found in first 10 bytes.\n");
}

TEST_F(RuxCommand, ListShowsControlCharactersEscaped) {
    // ESC ]0; and ESC [2J are sequences a terminal acts on: one sets the window title, the other
    // clears the screen. In these literals the bracket also ends the hex escape, which would
    // otherwise take in any hex digits after it.
    const std::string container =
        tree.write("c.rux", scrambled_container("", "n\x1b]0;t\x07", {{"a\x1b[2Jb.txt", "x"}}));

    const RuxRun run = rux({"list", "--password-stdin", container}, "\n");

    EXPECT_EQ(run.exit_code, 0);
    // Each control byte comes out as four visible characters, a backslash, an x and two hex
    // digits, in the container's name as well as in a file's name.
    EXPECT_EQ(run.out, "Name: n\\x1b]0;t\\x07\n1\ta\\x1b[2Jb.txt\t1\n");
}

TEST_F(RuxCommand, ExtractWritesEveryFileByteForByte) {
    // 250001 is odd, so the file cannot be a whole number of even-sized blocks and its last one is
    // a short one. The backslashes in the stored names must become folders on the disk.
    const std::vector<StoredFile> files{
        {"big.bin", patterned(250001)}, {"sub\\deeper\\a.txt", "abc"}, {"sub\\b.txt", "b"}};
    const std::string container = tree.write("c.rux", scrambled_container("secret", "n", files));

    // The relative export folder is resolved from the child's working folder, so the files land in
    // the tree's own out folder, where the reads below look for them.
    const RuxRun run = rux({"extract", "--password-stdin", container, "../out"}, "secret\n");

    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(tree.read("out/big.bin"), files[0].contents);
    EXPECT_EQ(tree.read("out/sub/deeper/a.txt"), "abc");
    EXPECT_EQ(tree.read("out/sub/b.txt"), "b");
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(contains(run.out + run.err, "secret"));
    // An export leaves nothing in the user's configuration folder.
    EXPECT_TRUE(fs::is_empty(tree.path("home/config")));
}

TEST_F(RuxCommand, ExtractReadsTheContainerFromStandardInput) {
    const std::vector<StoredFile> files{{"big.bin", patterned(250001)}, {"sub\\a.txt", "abc"}};
    // Standard input carries the container here, so the password has to come from a file; "-"
    // stands where the container's path would be.
    RuxOptions piped = options();
    piped.input = scrambled_container("secret", "n", files);

    const RuxRun run =
        run_rux({"extract", "--password-file", tree.write("pw", "secret\n"), "-", out("")}, piped);

    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(tree.read("out/big.bin"), files[0].contents);
    EXPECT_EQ(tree.read("out/sub/a.txt"), "abc");
}

// Two files stored under one name: the first is kept, even with --overwrite, the second named.
TEST_F(RuxCommand, ExtractWritesANameStoredTwiceOnce) {
    const std::string container = tree.write(
        "c.rux", scrambled_container("", "n", {{"a.txt", "first"}, {"a.txt", "second"}}));

    const RuxRun run =
        rux({"extract", "--overwrite", "--password-stdin", container, out("")}, "\n");

    // 4 means that the export ran to its end but left something out unasked. --overwrite does not
    // alter that: it concerns files that were there before, not one this same export has just
    // written.
    EXPECT_EQ(run.exit_code, 4) << run.err;
    EXPECT_EQ(tree.read("out/a.txt"), "first");
    EXPECT_EQ(run.err, "rux extract: " + out("a.txt") +
                           " is stored twice in the container; kept the first one.\n");
}

TEST_F(RuxCommand, ExtractDecodesStoredNamesIntoUtf8) {
    // The accented letters are one byte each in the Windows code page and two in UTF-8. The
    // password is typed in UTF-8 as well, so it must be matched against the container's encoding
    // for the unlock to work.
    const RuxRun run =
        rux({"extract", "--password-stdin", data_path("cp1252.rux"), out("")}, "pässwört\n");

    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(tree.read("out/café.txt"), "x");
    EXPECT_EQ(tree.read("out/sub/naïve.txt"), "yy");
}

struct ExistingCase {
    const char* description;
    std::vector<std::string> flags;
    int exit_code;
    std::string contents; // of a.txt afterwards
    std::string err;      // "OUT/" stands for the export folder
};

// Each case starts from the same folder, where a.txt exists and b.txt does not. Whatever happens
// to a.txt, b.txt must be written.
class RuxExtractExisting : public RuxCommand, public ::testing::WithParamInterface<ExistingCase> {};

TEST_P(RuxExtractExisting, FollowsTheFlagOrKeepsTheFile) {
    const std::string container =
        tree.write("c.rux", scrambled_container("", "n", {{"a.txt", "new"}, {"b.txt", "b"}}));
    tree.write("out/a.txt", "old contents");
    std::vector<std::string> args{"extract", "--password-stdin"};
    // The flags go in before the container and the folder, so that a case can give none, one or
    // several without moving the two operands.
    args.insert(args.end(), GetParam().flags.begin(), GetParam().flags.end());
    args.insert(args.end(), {container, out("")});

    const RuxRun run = rux(args, "\n");

    EXPECT_EQ(run.exit_code, GetParam().exit_code);
    EXPECT_EQ(tree.read("out/a.txt"), GetParam().contents);
    EXPECT_EQ(tree.read("out/b.txt"), "b");
    std::string err = GetParam().err;
    // Replaces each placeholder, three of them in the verbose case. The slash is part of the four
    // characters replaced because out("") brings its own.
    for (std::size_t at = err.find("OUT/"); at != std::string::npos; at = err.find("OUT/", at))
        err.replace(at, 4, out(""));
    EXPECT_EQ(run.err, err);
}

// Keeping the old file ends with 0 when --skip-existing asked for it and with 4 when nobody did.
// In the second case the message names the flag that would replace the file; with the first flag
// alone there is no message.
INSTANTIATE_TEST_SUITE_P(
    Flags, RuxExtractExisting,
    ::testing::Values(
        ExistingCase{"Overwrite", {"--overwrite"}, 0, "new", ""},
        ExistingCase{"SkipExisting", {"--skip-existing"}, 0, "old contents", ""},
        ExistingCase{"SkipExistingVerbose",
                     {"--skip-existing", "-v"},
                     0,
                     "old contents",
                     "rux extract: Checking the export folder and the container...\n"
                     "rux extract: Exporting OUT/a.txt...\n"
                     "rux extract: OUT/a.txt exists; kept it.\n"
                     "rux extract: Exporting OUT/b.txt...\nrux extract: Export done.\n"},
        ExistingCase{"NoFlagNoTerminal",
                     {},
                     4,
                     "old contents",
                     "rux extract: OUT/a.txt exists; kept it (--overwrite replaces it).\n"}),
    [](const ::testing::TestParamInfo<ExistingCase>& existing) {
        return std::string(existing.param.description);
    });

// Without a terminal nobody says No to going on: f2, whose end the container lacks, goes. On a
// terminal a person's No keeps it, as far as it came.
TEST_F(RuxCommand, ExtractOfATruncatedContainerFailsKeepingOnlyWhatAPersonChose) {
    const RuxRun run =
        rux({"extract", "--password-stdin", data_path("truncated.rux"), out("")}, "\n");

    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(contains(run.err, "Export aborted due to file corruption error.")) << run.err;
    EXPECT_EQ(tree.read("out/f1"), std::string(1000, '1'));
    EXPECT_FALSE(tree.exists("out/f2"));

    // The second run has a folder of its own, so that f1 from the first run does not raise the
    // question about existing files. The password comes from a file, which leaves the corruption
    // question as the one thing to answer.
    RuxOptions on_terminal = options();
    on_terminal.terminal = true;
    rux::test::RuxProcess asked({"extract", "--password-file", tree.write("pw", "\n"),
                                 data_path("truncated.rux"), out("asked")},
                                on_terminal);
    // The text after << is evaluated only when the assertion fails, so finish() does not wait here
    // for a child that is itself waiting for an answer.
    ASSERT_TRUE(asked.wait_for_output("File corruption; continue?")) << asked.finish().err;
    asked.type("n\n");
    // Keeping the part does not make the export a success. f2 should have 1000 bytes and the
    // container ends after 500 of them, so the other 500 are zeros.
    EXPECT_EQ(asked.finish().exit_code, 2);
    EXPECT_EQ(tree.read("out/asked/f2"), std::string(500, '2') + std::string(500, '\0'));
}

// A large file is written in batches; a person's No keeps every byte that came before the
// cut, not only the batches written so far.
TEST_F(RuxCommand, APersonsNoKeepsALargeFileAsFarAsItCame) {
    std::string big(3'000'000, '\0');
    // The letters run from a to w with a period of 23, which divides no power of ten or two, so a
    // piece shifted by such a distance does not match. No byte is zero, so a filled tail cannot
    // pass for contents.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 23);
    std::string bytes = rux::test::scrambled_container("", "n", {{"big.bin", big}});
    constexpr std::size_t came = 1'250'000;
    // The one file's contents come last in the container, so cutting 3,000,000 - 1,250,000 =
    // 1,750,000 bytes off the end leaves the whole header and the first 1,250,000 bytes of the
    // file.
    bytes.resize(bytes.size() - (big.size() - came));
    const std::string container = tree.write("cut.rux", bytes);
    RuxOptions on_terminal = options();
    on_terminal.terminal = true;
    rux::test::RuxProcess asked(
        {"extract", "--password-file", tree.write("pw", "\n"), container, out("")}, on_terminal);
    ASSERT_TRUE(asked.wait_for_output("File corruption; continue?")) << asked.finish().err;
    asked.type("n\n");
    EXPECT_EQ(asked.finish().exit_code, 2);
    // The piece the cut fell in ends in zeros; every piece before it is whole.
    const std::string kept = tree.read("out/big.bin");
    // The cut falls inside a piece that ends at 1,300,000, so 50,000 zeros follow the 1,250,000
    // bytes that came. Nothing is kept for the pieces after it, although the header gives the file
    // 3,000,000 bytes. A change of the piece size changes this number.
    ASSERT_EQ(kept.size(), 1'300'000U);
    EXPECT_EQ(kept.substr(0, came), big.substr(0, came));
    EXPECT_EQ(kept.substr(came), std::string(kept.size() - came, '\0'));
}

// Under a low descriptor limit (ulimit -n 40) the export holds fewer folders ahead and uses
// fewer writers instead of failing with "Too many open files".
TEST_F(RuxCommand, ExtractFitsALowDescriptorLimit) {
    std::vector<rux::test::StoredFile> files;
    // 200 folders with 50 files each make 10,000 files, far more folders than the 40 descriptors
    // allowed below could keep open at once. Each "\\" is one stored backslash and so one folder
    // level.
    for (int folder = 0; folder < 200; ++folder)
        for (int file = 0; file < 50; ++file)
            files.push_back({"d" + std::to_string(folder) + "\\f" + std::to_string(file), "x"});
    const std::string container =
        tree.write("many.rux", rux::test::scrambled_container("", "n", files));
    RuxOptions limited = options("\n");
    limited.open_files_limit = 40;
    const RuxRun run = run_rux({"extract", "--password-stdin", container, out("")}, limited);
    EXPECT_EQ(run.exit_code, 0) << describe(run);
    // This is the last file of the last folder: the export got through the whole list under the
    // limit.
    EXPECT_EQ(tree.read("out/d199/f49"), "x");
}

// A container that leaves many files out keeps a count and the first few of them, not a
// record of each.
TEST_F(RuxCommand, ExtractOfManyRefusedNamesCountsThem) {
    std::vector<rux::test::StoredFile> files;
    // Each name climbs out of the export folder and is refused. The good file comes after all
    // 5000, so finding it shows that the refusals did not stop the export.
    for (int i = 0; i < 5000; ++i)
        files.push_back({"..\\up" + std::to_string(i), "x"});
    files.push_back({"good.txt", "fine"});
    const std::string container =
        tree.write("up.rux", rux::test::scrambled_container("", "n", files));
    const RuxRun run = rux({"extract", "-q", "--password-stdin", container, out("")}, "\n");
    EXPECT_EQ(run.exit_code, 4) << describe(run);
    EXPECT_EQ(tree.read("out/good.txt"), "fine");
}

// A stored name of megabytes is cut in the middle of a message, which keeps its end.
TEST_F(RuxCommand, MessagesCutAVeryLongName) {
    // The leading "..\" makes the name unsafe, so the message about it has to quote it. Without
    // the cut that message would be over five million bytes long.
    const std::string long_name = "..\\" + std::string(5'000'000, 'n');
    const std::string container = tree.write(
        "long.rux", rux::test::scrambled_container("", "n", {{long_name, "x"}, {"ok.txt", "y"}}));
    const RuxRun run = rux({"extract", "--password-stdin", container, out("")}, "\n");
    EXPECT_EQ(run.exit_code, 4) << describe(run);
    EXPECT_LT(run.err.size(), 5000u);
    // An n after the cut mark shows that the end of the name is kept too, and the next check that
    // the sentence after it is whole. On failure only the first 300 bytes are printed.
    EXPECT_TRUE(contains(run.err, "bytes cut ...] nnnn")) << run.err.substr(0, 300);
    EXPECT_TRUE(contains(run.err, "is not a safe file name; ignore it\n"));
}

TEST_F(RuxCommand, ExtractRefusesHostileNamesAndWritesNothingOutside) {
    const RuxRun run =
        rux({"extract", "--password-stdin", data_path("hostile-names.rux"), tree.path("a/b/out")},
            "\n");

    EXPECT_EQ(run.exit_code, 4);
    EXPECT_EQ(tree.files(), std::vector<std::string>{"a/b/out/good.txt"});
    EXPECT_EQ(tree.read("a/b/out/good.txt"), "fine");
    EXPECT_TRUE(contains(run.err, "..\\escape1.txt is not a safe file name; ignore it")) << run.err;
}

// Commands that read or write the admin password file, in a private folder.
using RuxAdminCommand = rux::test::WithPrivateAdminFile<RuxCommand>;

// The parameter is the command: true for extract, false for list.
class RuxAdminNotConfigured : public RuxAdminCommand, public ::testing::WithParamInterface<bool> {};

TEST_P(RuxAdminNotConfigured, SaysSoAndStops) {
    const bool extract = GetParam();
    // No admin password is set beforehand, and the container's own password is not the one typed,
    // so the answer has to come from the missing configuration and not from a comparison.
    std::vector<std::string> args{extract ? "extract" : "list", "--admin", "--password-stdin",
                                  data_path("cp1252.rux")};
    if (extract)
        args.push_back(out(""));

    const RuxRun run = rux(args, "x\n");

    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string("rux ") + (extract ? "extract" : "list") +
                           ": No admin password is configured.\n");
    // The refusal comes before the export folder is made, so a failed start leaves no empty folder
    // behind.
    EXPECT_FALSE(tree.exists("out"));
}

INSTANTIATE_TEST_SUITE_P(ListAndExtract, RuxAdminNotConfigured, ::testing::Bool(),
                         rux::test::ByAnswer("Extract", "List"));

struct AdminCase {
    std::string typed;
    int exit_code;
};

class RuxAdmin : public RuxAdminCommand, public ::testing::WithParamInterface<AdminCase> {};

// The container's own password is no admin password.
TEST_P(RuxAdmin, UnlocksAnyContainerWithTheAdminPassword) {
    // Must come before the run: the child reads the stored admin password when it starts on
    // --admin, and without one it would stop with 2 instead of comparing.
    configure_admin_password("admin-secret");

    const RuxRun run =
        rux({"extract", "--admin", "--password-stdin", data_path("cp1252.rux"), out("")},
            GetParam().typed + "\n");

    EXPECT_EQ(run.exit_code, GetParam().exit_code) << run.err;
    // One comparison serves both cases: the file is there exactly when the exit code is 0. The
    // second case types the password that opens this same container without --admin, and in admin
    // mode it gives 3.
    EXPECT_EQ(tree.exists("out/café.txt"), GetParam().exit_code == 0);
    EXPECT_FALSE(contains(run.out + run.err, GetParam().typed));
}

INSTANTIATE_TEST_SUITE_P(Passwords, RuxAdmin,
                         ::testing::Values(AdminCase{"admin-secret", 0}, AdminCase{"pässwört", 3}),
                         [](const ::testing::TestParamInfo<AdminCase>& c) {
                             // The typed passwords contain a hyphen and letters outside ASCII,
                             // which googletest does not take in a case name, so they go through
                             // name_part.
                             return rux::test::name_part(c.param.typed);
                         });

TEST_F(RuxAdminCommand, SetAdminPasswordStoresAHashTheLoginAccepts) {
    // One line is enough because no admin password exists yet. Once there is one, keeping its key
    // takes the current password on a line before the new one.
    const RuxRun set = rux({"set-admin-password", "--password-stdin"}, "new-admin-secret\n");

    EXPECT_EQ(set.exit_code, 0) << set.err;
    const RuxRun list =
        rux({"list", "--admin", "--password-stdin", data_path("worked-example.rux")},
            "new-admin-secret\n");
    EXPECT_EQ(list.exit_code, 0) << list.err;
    EXPECT_EQ(list.out, "Name: demo\n1\ta.txt\t3\n2\tb.txt\t3\n");
    EXPECT_FALSE(contains(set.out + set.err + list.out + list.err, "new-admin-secret"));
    // The test process and the child use the same file, so what the command stored can be read
    // here directly.
    const std::string stored = rux::test::read_file(rux::admin_password::file_path());
    EXPECT_FALSE(contains(stored, "new-admin-secret"));
}

// Changing the admin password keeps the admin key pair only for whoever gives the current
// one: sealed containers made for the key stay open in admin mode.
struct AdminChangeCase {
    const char* name;
    // The password option must come last: the test looks at the last argument to decide where the
    // input goes.
    std::vector<std::string> options;
    std::string input; // standard input, or the password file's text with --password-file
    int exit_code;
    // After a refused change this is still the old password, so the same checks hold for success
    // and failure.
    const char* now_opens; // the admin password afterwards
    bool same_key;
    const char* told; // on standard error
};

// googletest finds this by the type's namespace and prints the case's name instead of a dump of
// the struct's bytes.
void PrintTo(const AdminChangeCase& c, std::ostream* out) {
    *out << c.name;
}

class RuxAdminChange : public RuxAdminCommand,
                       public ::testing::WithParamInterface<AdminChangeCase> {};

TEST_P(RuxAdminChange, KeepsTheKeyPairOnlyWithTheCurrentPassword) {
    // "first-secret" has twelve characters, the fewest that set-admin-password accepts.
    configure_admin_password("first-secret");
    // Taken before the command runs, since a change may replace the pair; the comparison at the
    // end needs the old public half.
    const std::optional<rux::sealed::AdminPublicKey> before = rux::admin_password::public_key();
    ASSERT_TRUE(before);
    const std::string stored_before = rux::test::read_file(rux::admin_password::file_path());

    std::vector<std::string> args{"set-admin-password"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    std::string input = GetParam().input;
    // For a password file, the text moves into a file whose path follows the option, and standard
    // input is left empty, so the command cannot get the passwords from there by mistake.
    if (args.back() == "--password-file") {
        args.push_back(tree.write("passwords", input));
        input.clear();
    }
    const RuxRun run = rux(args, input);

    EXPECT_EQ(run.exit_code, GetParam().exit_code) << describe(run);
    EXPECT_TRUE(contains(run.err, GetParam().told)) << run.err;
    EXPECT_TRUE(rux::admin_password::verify(GetParam().now_opens));
    rux::sealed::AdminSecretKey key;
    // The secret key opens only with the password now valid, and its public half is compared with
    // the one from before. ASSERT is needed because a key that was not unlocked would make the
    // comparison meaningless.
    ASSERT_FALSE(rux::admin_password::unlock_secret_key(GetParam().now_opens, key));
    EXPECT_EQ(key.public_key() == *before, GetParam().same_key);
    // A refused change must leave the file the same byte for byte, not merely with the same
    // password: even storing the old one afresh would be noticed.
    if (GetParam().exit_code != 0) {
        EXPECT_EQ(rux::test::read_file(rux::admin_password::file_path()), stored_before);
    }
}

// With two lines the first is the current password and the second the new one. --new-key takes
// just the new one, so nobody proves to know the old one, and the price is a different key pair.
INSTANTIATE_TEST_SUITE_P(
    Cases, RuxAdminChange,
    ::testing::Values(AdminChangeCase{"CurrentGiven",
                                      {"--password-stdin"},
                                      "first-secret\nsecond-secret\n",
                                      0,
                                      "second-secret",
                                      true,
                                      ""},
                      AdminChangeCase{"CurrentInTheFile",
                                      {"--password-file"},
                                      "first-secret\nsecond-secret\n",
                                      0,
                                      "second-secret",
                                      true,
                                      ""},
                      AdminChangeCase{"CurrentWrong",
                                      {"--password-stdin"},
                                      "wrong\nsecond-secret\n",
                                      3,
                                      "first-secret",
                                      true,
                                      "Incorrect password; nothing was changed."},
                      AdminChangeCase{
                          "NewKey",
                          {"--new-key", "--password-stdin"},
                          "second-secret\n",
                          0,
                          "second-secret",
                          false,
                          "a new admin key was made: sealed containers made before open only "
                          "with their own password"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// The mask drops the file type and keeps the permission bits: a folder's 040755 becomes 0755. If
// stat fails the test is marked failed and the zeroed status gives 0.
mode_t mode_of(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// root's umask is no one else's business: the folder the command makes and its file can be
// read by every user's program, and written by root alone.
TEST_F(RuxAdminCommand, SetAdminPasswordMakesItsFolderForEveryUserWhateverTheUmask) {
    const std::string folder = fs::path(rux::admin_password::file_path()).parent_path();
    // A container any user can reach.
    tree.make_folder("shared");
    const std::string container =
        tree.write("shared/w.rux", rux::test::read_file(data_path("worked-example.rux")));
    // The other account needs search permission on each folder on the way to the container. chmod
    // sets the bits exactly, where the mode given at creation is cut by the umask.
    for (const std::string& path : {tree.path(), tree.path("shared")})
        ::chmod(path.c_str(), 0755);
    // The two masks pull in opposite directions. 077 would cut 0755 to 0700 and 0644 to 0600,
    // shutting other users out; 000 would let a folder asked for as 0777 stay writable by all.
    // Only modes set regardless of the umask pass both rounds.
    for (const mode_t mask : {mode_t{077}, mode_t{000}}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        // The folder has to be missing at the start of each round, because the mode checked is
        // that of a folder the command makes. Where that cannot be arranged, the test is skipped
        // rather than failed.
        const rux::test::FolderGone gone(folder);
        if (!gone.problem().empty())
            GTEST_SKIP() << gone.problem();
        RuxOptions as_root = options("admin-secret\n");
        as_root.umask = mask;
        RuxOptions as_a_user = options("admin-secret\n");
        as_a_user.user = 65534;

        const RuxRun set =
            run_rux(std::vector<std::string>{"set-admin-password", "--password-stdin"}, as_root);
        const RuxRun list = run_rux(
            std::vector<std::string>{"list", "--admin", "--password-stdin", container}, as_a_user);

        EXPECT_EQ(set.exit_code, 0) << describe(set);
        EXPECT_EQ(mode_of(folder), 0755u);
        EXPECT_EQ(mode_of(rux::admin_password::file_path()), 0644u);
        // The modes alone do not prove access, so a second account really unlocks the container
        // with the admin password, for which it must read the file just written.
        EXPECT_EQ(list.exit_code, 0) << describe(list);
        EXPECT_EQ(list.out, "Name: demo\n1\ta.txt\t3\n2\tb.txt\t3\n");
    }
}

// Every account can read the admin file and guess at it offline: a weak password is refused,
// with the rule said.
TEST_F(RuxAdminCommand, SetAdminPasswordRefusesAnEmptyShortOrCommonOne) {
    // "Sh0rt-pass!" has 11 characters, one too few in spite of its mix. "password1234" with 12 and
    // "Qwertyuiop123" with 13 are long enough and are refused as common ones.
    for (const char* weak : {"", "a", "Sh0rt-pass!", "password1234", "Qwertyuiop123"}) {
        const RuxRun run =
            rux({"set-admin-password", "--password-stdin"}, std::string(weak) + "\n");
        EXPECT_EQ(run.exit_code, 2) << weak;
        // A refusal must come before anything is written. As no file appears, each round still
        // meets a machine without an admin password, and so does the strong one after the loop.
        EXPECT_FALSE(fs::exists(rux::admin_password::file_path())) << weak;
        if (*weak != '\0') {
            EXPECT_EQ(run.err, "rux set-admin-password: The admin password must have at least 12 "
                               "characters and must not be one of the most common passwords. "
                               "Nothing was changed.\n")
                << weak;
        }
    }
    // 21 characters, lower case and spaces only: length is what counts, no mix of kinds of
    // character is asked for.
    const RuxRun strong =
        rux({"set-admin-password", "--password-stdin"}, "correct horse battery\n");
    EXPECT_EQ(strong.exit_code, 0) << describe(strong);
}

} // namespace

// `rux merge` as a person runs it: the built program, real files, a pipe or a terminal.

#include "merge_test_support.h"
#include "support/rux_runner.h"
#include "support/temp_tree.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>

namespace fs = std::filesystem;

namespace rux::test {
namespace {

// Runs the built rux program and checks what its user can observe: exit code, standard output,
// standard error and the files on disk. Most tests go through the fixture's merge(), which sets
// the input, the working folder and the kind of container; tests that need a terminal hold a
// RuxProcess session instead. The fixture's two files, merged under the name demo with an empty
// password line, must give exactly the bytes read here, so many tests compare against them. Exit
// code 0 is success, 1 a wrong command line, 2 a refusal or failure, and 4 a merge that left
// something out or an original in place.
std::string worked_example() {
    return read_file(data_path("worked-example.rux"));
}

using rux::test::contains;

// Every line rux wrote on standard error says who wrote it.
void expect_every_line_prefixed(const std::string& errors) {
    // Empty text passes without a check, so a caller has to test separately that something was
    // written.
    std::size_t start = 0;
    while (start < errors.size()) {
        // 11 is the length of "rux merge: ". A line shorter than that fails too, since its newline
        // then falls inside the compared part.
        EXPECT_EQ(errors.compare(start, 11, "rux merge: "), 0) << errors;
        // On a last line without a newline, find gives npos, and npos + 1 wraps round to 0; that
        // is what the test for 0 below stops on.
        start = errors.find('\n', start) + 1;
        if (start == 0)
            break;
    }
}

// The test framework builds a new fixture for each test, so no test sees another's files. d holds
// the two inputs of the worked example, and out starts empty for the targets.
class RuxMerge : public ::testing::Test {
protected:
    void SetUp() override {
        tree.write("d/a.txt", "abc");
        tree.write("d/b.txt", "abc");
        tree.make_folder("out");
    }
    // The arguments may use paths relative to the tree, because it is the working folder. input
    // and working_folder are overwritten whatever options held, so options serves for the other
    // settings. The default input is one empty line, which --password-stdin takes as the password.
    RuxRun merge(const std::vector<std::string>& arguments, const std::string& input = "\n",
                 RuxOptions options = {}) {
        options.input = input;
        options.working_folder = tree.path();
        // The older kind, whose bytes these tests know, unless the test asks for sealing.
        std::vector<std::string> all{"merge"};
        // --scrambled goes in front of the test's own arguments, so it still counts as an option
        // when they contain "--", as in the AfterTheEndOfOptions case.
        if (std::find(arguments.begin(), arguments.end(), "--seal") == arguments.end())
            all.push_back("--scrambled");
        all.insert(all.end(), arguments.begin(), arguments.end());
        return run_rux(all, options);
    }
    // Anything at all in out counts, so a temporary file left beside the target fails a test just
    // as a container would.
    bool out_is_empty() const { return fs::is_empty(tree.path("out")); }
    TempTree tree;
};

struct EntryCase {
    const char* label;
    std::vector<std::string> entries; // "TREE/" stands for the tree's path
    std::string output;
};

class RuxMergeEntries : public RuxMerge, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(RuxMergeEntries, WritesTheWorkedExampleQuietly) {
    std::vector<std::string> arguments{"--name", "demo", "--password-stdin", GetParam().output};
    // The parameters are built before any fixture has a tree, so an absolute path can only be
    // completed here: "TREE/d" loses its first 5 characters and becomes tree.path("d"). Entries
    // without the mark stay relative.
    for (std::string entry : GetParam().entries) {
        if (entry.rfind("TREE/", 0) == 0)
            entry = tree.path(entry.substr(5));
        arguments.push_back(entry);
    }

    const RuxRun run = merge(arguments);

    EXPECT_EQ(run.exit_code, 0) << describe(run);
    EXPECT_EQ(run.err, "");
    const std::string written = tree.path(GetParam().output);
    EXPECT_EQ(read_file(written), worked_example());
    // The mode is compared exactly: read and write for the owner, nothing for the group or others.
    EXPECT_EQ(permissions_of(written), 0600u);
}

// TheOutputsOwnFolder writes into the folder it merges and still expects the two files alone, so
// neither the output nor a temporary file may be picked up as input. TwoRelativeFiles passes
// through ".." and must still store the plain name b.txt.
INSTANTIATE_TEST_SUITE_P(
    Entries, RuxMergeEntries,
    ::testing::Values(EntryCase{"Folder", {"TREE/d"}, "out/demo.rux"},
                      EntryCase{"QuotedPattern", {"TREE/d/*.txt"}, "out/demo.rux"},
                      EntryCase{"TwoRelativeFiles", {"d/a.txt", "./d/../d/b.txt"}, "out/demo.rux"},
                      EntryCase{"TheOutputsOwnFolder", {"d/"}, "d/demo.rux"},
                      EntryCase{"AfterTheEndOfOptions", {"--", "d"}, "out/demo.rux"}),
    [](const auto& test_case) { return std::string(test_case.param.label); });

TEST_F(RuxMerge, VerbosePrintsTheStatusLines) {
    const RuxRun run = merge({"-v", "--name=demo", "--password-stdin", "out/demo.rux", "d"});

    EXPECT_EQ(run.exit_code, 0) << describe(run);
    // The whole of standard error is compared, so one status line more, fewer or in another order
    // fails.
    EXPECT_EQ(run.err, "rux merge: Start merging...\nrux merge: Converting/Encrypting...\n"
                       "rux merge: File merge success\n");
}

TEST_F(RuxMerge, RecursiveEntriesHideFlagsAndOrder) {
    tree.write("d/s/c.txt", "cc");

    // The three entries all reach d/s/c.txt: by its own path, through -r d and through the
    // --recursive pattern. It is stored once, at the place and under the plain name that the first
    // entry gives it, which is why c.txt stands before a.txt in the expected list.
    const RuxRun run =
        merge({"--hide", "name,count,names,sizes", "--name", "box", "--password-stdin", "out/x.rux",
               "d/s/c.txt", "-r", "d", "--recursive=" + tree.path("d/s/*.txt")},
              "pw\n");

    ASSERT_EQ(run.exit_code, 0) << describe(run);
    const auto container = read_container(tree.path("out/x.rux"));
    ASSERT_TRUE(container);
    EXPECT_EQ(container->password, "pw");
    // The list names all four items that can be hidden, and 15 is four bits set: 1 + 2 + 4 + 8.
    EXPECT_EQ(container->flags, 15);
    EXPECT_EQ(container->name, "box");
    EXPECT_EQ(container->files,
              (std::vector<StoredFile>{{"c.txt", "cc"}, {"a.txt", "abc"}, {"b.txt", "abc"}}));
}

// The header of a sealed container shows only what no --hide took away: here nothing.
// A new user's container is sealed; the older kind only when asked for, and never both.
TEST_F(RuxMerge, SealsByDefault) {
    // run_rux is called directly because merge() would add --scrambled and the default would never
    // be seen. No working folder is set here, so the paths have to be absolute.
    const RuxRun sealed =
        run_rux({"merge", "--password-stdin", tree.path("out/s.rux"), tree.path("d/a.txt")}, [] {
            RuxOptions options;
            options.input = "pw\n";
            return options;
        }());
    ASSERT_EQ(sealed.exit_code, 0) << describe(sealed);
    // rfind with position 0 matches only at the very start, so the kind must be the first thing
    // info prints.
    EXPECT_EQ(run_rux({"info", tree.path("out/s.rux")}).out.rfind("Kind: sealed", 0), 0u);
    const RuxRun scrambled = merge({"--password-stdin", "out/o.rux", "d/a.txt"}, "pw\n");
    ASSERT_EQ(scrambled.exit_code, 0) << describe(scrambled);
    EXPECT_EQ(run_rux({"info", tree.path("out/o.rux")}).out.rfind("Kind: scrambled", 0), 0u);
    // Exit code 1 marks this as a wrong command line, like the Usage cases further down, and not
    // as the 2 that a missing path gives.
    const RuxRun both =
        run_rux(std::vector<std::string>{"merge", "--seal", "--scrambled", "x.rux", "d"});
    EXPECT_EQ(both.exit_code, 1) << describe(both);
}

// Hidden files left behind are counted and named as left out; --hidden packs them, also one
// named on its own.
TEST_F(RuxMerge, HiddenFilesAreLeftOutAloudUnlessAskedFor) {
    // d/.env lies beside two ordinary files, so the first merge has something to pack and ends
    // with 4 instead of a refusal.
    tree.write("d/.env", "secret");
    const RuxRun run = merge({"--password-stdin", "out/x.rux", "d"}, "pw\n");
    EXPECT_EQ(run.exit_code, 4) << describe(run);
    EXPECT_TRUE(contains(run.err, "1 hidden file was left out: " + tree.path("d/.env") +
                                      " (--hidden packs them)"))
        << run.err;
    const RuxRun with = merge({"--hidden", "--password-stdin", "out/y.rux", "d"}, "pw\n");
    EXPECT_EQ(with.exit_code, 0) << describe(with);
    const RuxRun listed =
        run_rux({"list", "--null", "--password-stdin", tree.path("out/y.rux")}, [] {
            RuxOptions options;
            options.input = "pw\n";
            return options;
        }());
    // With --null each name ends in a null byte. The length 5 keeps that byte in the string;
    // without it the string would end after .env and would also match a longer name that starts
    // the same way.
    EXPECT_TRUE(contains(listed.out, std::string(".env\0", 5))) << describe(listed);

    // A hidden file named as an entry is refused with 2, whereas one met inside a folder is only
    // reported with 4. The refusal writes nothing, so the next run can use the same target without
    // --overwrite.
    const RuxRun named = merge({"--password-stdin", "out/z.rux", "d/.env"}, "pw\n");
    EXPECT_EQ(named.exit_code, 2) << describe(named);
    EXPECT_TRUE(contains(named.err, "--hidden merges it")) << named.err;
    const RuxRun named_with =
        merge({"--hidden", "--password-stdin", "out/z.rux", "d/.env"}, "pw\n");
    EXPECT_EQ(named_with.exit_code, 0) << describe(named_with);
}

// A move names each original that stayed and exits 4; one to standard output is refused.
TEST_F(RuxMerge, RemoveSourcesMovesTheFilesAndNamesWhatStayed) {
    tree.write("m/a.txt", "alpha");
    tree.write("m/b.txt", "bravo");
    // The link leads to a file of the same move. Both are packed, but only m/a.txt may be removed,
    // which leaves the link pointing at nothing.
    fs::create_symlink(tree.path("m/a.txt"), tree.path("m/link.txt"));
    const RuxRun run = merge({"--remove-sources", "--password-stdin", "out/m.rux", "m"}, "pw\n");
    EXPECT_EQ(run.exit_code, 4) << describe(run);
    EXPECT_EQ(run.err, "rux merge: " + tree.path("m/link.txt") +
                           " was not removed: it is a link; the file it leads to was packed\n");
    EXPECT_FALSE(fs::exists(tree.path("m/a.txt")));
    EXPECT_FALSE(fs::exists(tree.path("m/b.txt")));
    // is_symlink looks at the link itself. exists would follow it to the removed m/a.txt and
    // report false although the link is still there.
    EXPECT_TRUE(fs::is_symlink(tree.path("m/link.txt")));
    // A container sent to standard output cannot be read back, and originals are removed only
    // after a read-back; the combination is refused as a wrong command line.
    const RuxRun streamed = merge({"--remove-sources", "--password-stdin", "-", "d"}, "pw\n");
    EXPECT_EQ(streamed.exit_code, 1) << describe(streamed);
    EXPECT_TRUE(fs::exists(tree.path("d/a.txt")));
}

TEST_F(RuxMerge, RepeatedHideListsAddUp) {
    tree.write("layoffs.txt", "names");

    // Neither list hides everything: one takes name and names, the other count and sizes. If the
    // second replaced the first, info would still show the name Plans. The explicit --seal also
    // keeps merge() from adding --scrambled.
    const RuxRun run = merge({"--seal", "--name", "Plans", "--hide", "name,names", "--hide",
                              "count,sizes", "--password-stdin", "out/c.rux", "layoffs.txt"},
                             "pw\n");
    const RuxRun info = run_rux({"info", tree.path("out/c.rux")});

    ASSERT_EQ(run.exit_code, 0) << describe(run);
    ASSERT_EQ(info.exit_code, 0) << describe(info);
    // The full output is compared, so any further line, such as a name or a count, would fail the
    // test.
    EXPECT_EQ(info.out, "Kind: sealed (encrypted and authenticated: its password opens it)\n"
                        "Not verified: what follows is checked only when the container is opened "
                        "with its password.\n");
}

// The windows' words ("the same\r\nas the target file") do not reach the terminal.
TEST_F(RuxMerge, RefusesToMergeTheContainerIntoItself) {
    tree.write("out/x.rux", "old");

    // out is an entry as well as the target's folder, so the existing x.rux is found among the
    // inputs. --overwrite rules out the refusal for an existing target, which would otherwise be a
    // second reason to stop with 2.
    const RuxRun run = merge({"--overwrite", "--password-stdin", "out/x.rux", "out", "d"});

    EXPECT_EQ(run.exit_code, 2) << describe(run);
    EXPECT_EQ(run.err, "rux merge: the container to write is itself among the files to merge; "
                       "nothing was written\n");
    EXPECT_EQ(read_file(tree.path("out/x.rux")), "old");
}

TEST_F(RuxMerge, ReadsThePasswordFromTheFirstLineOfAFile) {
    // The password is the text before the first newline, without the newline itself: secret, and
    // nothing of the second line.
    const std::string file = tree.write("pw.txt", "secret\nignored\n");

    const RuxRun run = merge({"--password-file", file, "out/x.rux", "d"}, "");

    ASSERT_EQ(run.exit_code, 0) << describe(run);
    EXPECT_EQ(read_container(tree.path("out/x.rux"))->password, "secret");
}

// A command line that must fail, with the input it is given and the exit code and message it must
// end with.
struct ProblemCase {
    const char* label;
    std::vector<std::string> arguments;
    std::string input;
    int exit_code;
    std::string message; // standard error holds "rux merge: " + it
};

class RuxMergeProblems : public RuxMerge, public ::testing::WithParamInterface<ProblemCase> {};

TEST_P(RuxMergeProblems, WriteNothingAndSayWhy) {
    // These serve the refusal cases and are made for every case, whichever it needs: a folder with
    // only an empty file, a hidden file, and a named pipe, which is neither a regular file nor a
    // folder.
    tree.write("e/empty.txt", "");
    tree.write("d/.hidden", "h");
    ::mkfifo(tree.path("fifo").c_str(), 0600);
    std::string message = GetParam().message;
    // "TREE/gone.txt" becomes the full path of gone.txt in this test's tree. Only the first mark
    // is replaced, so a message may hold one at most; a message without a mark stays as it is.
    if (const std::size_t at = message.find("TREE/"); at != std::string::npos)
        message.replace(at, 5, tree.path() + "/");

    const RuxRun run = merge(GetParam().arguments, GetParam().input);

    EXPECT_EQ(run.exit_code, GetParam().exit_code) << describe(run);
    // The message may stand anywhere in the output. A case whose message ends in a newline also
    // fixes where that line ends.
    EXPECT_TRUE(contains(run.err, "rux merge: " + message)) << run.err;
    expect_every_line_prefixed(run.err);
    EXPECT_TRUE(out_is_empty());
}

// Command lines that are wrong in themselves, all with exit code 1. No file f exists in the tree,
// yet the cases that name it expect a complaint about the options, so these must be judged before
// a password file is opened. NameGivenTwice mixes "--name a" with "--name=b": both spellings count
// as the same option. A short option is reported by its long name, -r as --recursive.
INSTANTIATE_TEST_SUITE_P(
    Usage, RuxMergeProblems,
    ::testing::Values(
        ProblemCase{"NoArguments", {}, "\n", 1, "missing operand"},
        ProblemCase{"NoEntry", {"--password-stdin", "out/x.rux"}, "\n", 1, "no ENTRY to merge"},
        ProblemCase{
            "UnknownOption", {"--colour", "out/x.rux", "d"}, "\n", 1, "unknown option '--colour'"},
        ProblemCase{"UnknownShortOption", {"-x", "out/x.rux", "d"}, "\n", 1, "unknown option '-x'"},
        ProblemCase{"UnknownHideItem",
                    {"--hide", "name,colour", "out/x.rux", "d"},
                    "\n",
                    1,
                    "--hide takes a subset of name,count,names,sizes, not 'name,colour'"},
        ProblemCase{"NameWithoutValue",
                    {"out/x.rux", "d", "--name"},
                    "\n",
                    1,
                    "option --name needs a value (NAME)"},
        ProblemCase{"RecursiveWithoutEntry",
                    {"out/x.rux", "-r"},
                    "\n",
                    1,
                    "option --recursive needs a value (ENTRY)"},
        ProblemCase{"ValueForAFlag",
                    {"--overwrite=yes", "out/x.rux", "d"},
                    "\n",
                    1,
                    "option --overwrite takes no value"},
        ProblemCase{"TwoPasswordSources",
                    {"--password-stdin", "--password-file", "f", "out/x.rux", "d"},
                    "\n",
                    1,
                    "--password-stdin and --password-file exclude each other"},
        ProblemCase{"QuietAndVerbose",
                    {"-q", "-v", "out/x.rux", "d"},
                    "\n",
                    1,
                    "--quiet and --verbose contradict each other"},
        ProblemCase{"NameGivenTwice",
                    {"--name", "a", "--password-stdin", "out/x.rux", "d", "--name=b"},
                    "\n",
                    1,
                    "--name given twice"},
        ProblemCase{"PasswordFileGivenTwice",
                    {"--password-file", "f", "--password-file", "f", "out/x.rux", "d"},
                    "\n",
                    1,
                    "--password-file given twice"}),
    [](const auto& test_case) { return std::string(test_case.param.label); });

// Command lines that are well formed but cannot be carried out, all with exit code 2. The length
// cases sit one past their limits: 31 characters for a name of at most 30, and 11 for a password
// of at most 10. PasswordLineWithoutEnd sends 100000 bytes with no newline and must be refused at
// the 4096 limit. PatternMatchingNothingAlone finds no file at all, while OnlyEmptyFiles finds one
// and then leaves it out, so their messages differ. A pattern in a missing folder is reported by
// the folder, not by the pattern.
INSTANTIATE_TEST_SUITE_P(
    Refusals, RuxMergeProblems,
    ::testing::Values(
        ProblemCase{"MissingFile",
                    {"--password-stdin", "out/x.rux", "d", "gone.txt"},
                    "\n",
                    2,
                    "TREE/gone.txt: No such file or directory"},
        ProblemCase{"MissingFolder",
                    {"--password-stdin", "out/x.rux", "-r", "nowhere"},
                    "\n",
                    2,
                    "TREE/nowhere: No such file or directory"},
        ProblemCase{"PatternInAMissingFolder",
                    {"--password-stdin", "out/x.rux", "nowhere/*.txt"},
                    "\n",
                    2,
                    "TREE/nowhere: No such file or directory"},
        ProblemCase{"HiddenFile",
                    {"--password-stdin", "out/x.rux", "d/.hidden"},
                    "\n",
                    2,
                    "TREE/d/.hidden is hidden"},
        ProblemCase{"NotARegularFile",
                    {"--password-stdin", "out/x.rux", "fifo"},
                    "\n",
                    2,
                    "TREE/fifo is not a regular file or a folder"},
        ProblemCase{"PatternMatchingNothingAlone",
                    {"--password-stdin", "out/x.rux", "d/*.jpg"},
                    "\n",
                    2,
                    "nothing to merge: no file was found\n"},
        ProblemCase{"OnlyEmptyFiles",
                    {"--password-stdin", "out/x.rux", "e"},
                    "\n",
                    2,
                    "nothing left to merge: every file was left out\n"},

        ProblemCase{"NameTooLong",
                    {"--name", std::string(31, 'n'), "--password-stdin", "out/x.rux", "d"},
                    "\n",
                    2,
                    "Name must not exceed 30 characters."},
        ProblemCase{"PasswordTooLong",
                    {"--password-stdin", "out/x.rux", "d"},
                    "01234567890\n",
                    2,
                    "Password must not exceed 10 characters."},
        ProblemCase{"DelimiterInThePassword",
                    {"--password-stdin", "out/x.rux", "d"},
                    "a!b\n",
                    2,
                    "Password must not contain \"!\"."},
        ProblemCase{"WrongExtension",
                    {"--password-stdin", "out/x.zip", "d"},
                    "\n",
                    2,
                    "Extension of save file path must be \"rux\""},
        ProblemCase{"NoPasswordGiven",
                    {"--password-stdin", "out/x.rux", "d"},
                    "",
                    2,
                    "no password in standard input"},
        ProblemCase{"PasswordLineWithoutEnd",
                    {"--password-stdin", "out/x.rux", "d"},
                    std::string(100000, 'p'),
                    2,
                    "the password in standard input is longer than 4096 bytes; refused"},
        ProblemCase{"NoTerminalToAskOn",
                    {"out/x.rux", "d"},
                    "\n",
                    2,
                    "no terminal to ask for the password on"},
        ProblemCase{"MissingPasswordFile",
                    {"--password-file", "nofile", "out/x.rux", "d"},
                    "",
                    2,
                    "cannot open nofile: No such file or directory"}),
    [](const auto& test_case) { return std::string(test_case.param.label); });

// A file the queue covers but the container cannot hold is named, the rest is merged.
struct LeftOutCase {
    const char* label;
    std::string file; // below d/
    std::string contents;
    std::string notice; // after the file's path
};

// Here the merge goes through although one file in the folder cannot be stored; contrast
// RuxMergeProblems, where nothing is written.
class RuxMergeLeavesOut : public RuxMerge, public ::testing::WithParamInterface<LeftOutCase> {};

TEST_P(RuxMergeLeavesOut, NamesTheFileAndExitsFour) {
    // The extra file joins a.txt and b.txt in d. The container must still equal the worked
    // example, so the file may leave no trace in it, not even in a count.
    const std::string path = tree.write("d/" + GetParam().file, GetParam().contents);

    // -q does not silence the notice of a file left out, although it does silence the warning of a
    // name stored twice.
    const RuxRun run = merge({"-q", "--name", "demo", "--password-stdin", "out/demo.rux", "d"});

    EXPECT_EQ(run.exit_code, 4) << describe(run);
    EXPECT_EQ(run.err, "rux merge: " + path + GetParam().notice + "\n");
    EXPECT_EQ(read_file(tree.path("out/demo.rux")), worked_example());
}

INSTANTIATE_TEST_SUITE_P(
    Files, RuxMergeLeavesOut,
    ::testing::Values(LeftOutCase{"Empty", "c.txt", "", " is size 0; ignore it"},
                      LeftOutCase{"DelimiterInTheName", "c!.txt", "c",
                                  " has a name that cannot be stored; ignore it"},
                      LeftOutCase{"BackslashInTheName", "c\\.txt", "c",
                                  " has a name that cannot be stored; ignore it"},
                      LeftOutCase{"NoWindows1252Form", "c\u4e2d.txt", "c",
                                  " has a name that cannot be stored; ignore it"}),
    [](const auto& test_case) { return std::string(test_case.param.label); });

// Files given one by one are stored under the last part of their path, so d/a.txt and e/a.txt both
// become a.txt. That is a warning and not a failure: the exit code stays 0.
TEST_F(RuxMerge, WarnsOfANameStoredTwice) {
    tree.write("e/a.txt", "second");

    const RuxRun run = merge({"--password-stdin", "out/x.rux", "d/a.txt", "e/a.txt"});

    EXPECT_EQ(run.exit_code, 0) << describe(run);
    EXPECT_EQ(run.err, "rux merge: " + tree.path("e/a.txt") + " is stored under the same name as " +
                           tree.path("d/a.txt") + " (a.txt); an extraction keeps the first\n");
    // The first run has already written out/x.rux, so this one needs --overwrite to get as far as
    // the warning that -q holds back.
    const RuxRun quiet =
        merge({"-q", "--overwrite", "--password-stdin", "out/x.rux", "d/a.txt", "e/a.txt"});
    EXPECT_EQ(quiet.exit_code, 0) << describe(quiet);
    EXPECT_EQ(quiet.err, "");
}

TEST_F(RuxMerge, ExistingOutputNeedsOverwrite) {
    const std::string target = tree.write("out/x.rux", "OLD");

    // Standard input is no terminal here, so rux refuses at once instead of asking. RuxMergeAsks
    // covers the question itself.
    const RuxRun refused = merge({"--name", "demo", "--password-stdin", "out/x.rux", "d"});

    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.err, "rux merge: " + target + " exists; use --overwrite to replace it\n");
    EXPECT_EQ(tree.read("out/x.rux"), "OLD");
    const RuxRun replaced =
        merge({"--overwrite", "--name", "demo", "--password-stdin", "out/x.rux", "d"});
    EXPECT_EQ(replaced.exit_code, 0) << describe(replaced);
    EXPECT_EQ(tree.read("out/x.rux"), worked_example());
    // The list covers the whole tree, so it also shows that replacing the target left no temporary
    // file behind.
    EXPECT_EQ(tree.files(), (std::vector<std::string>{"d/a.txt", "d/b.txt", "out/x.rux"}));
}

TEST_F(RuxMerge, WritesToStandardOutput) {
    const RuxRun run = merge({"--name", "demo", "--password-stdin", "-", "d"});

    EXPECT_EQ(run.exit_code, 0) << describe(run);
    // Standard output carries the container and nothing else; any message mixed into it would
    // break this comparison.
    EXPECT_EQ(run.out, worked_example());
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(out_is_empty());
}

// A reader that went away: the merge fails, says so, and leaves nothing on the disk.
TEST_F(RuxMerge, AClosedStandardOutputIsAFailure) {
    tree.write("big/1.bin", std::string(1 << 20, '1'));
    RuxOptions options;
    // With the reading end closed, rux has nobody to take the container it writes.
    options.close_output = true;

    const RuxRun run = merge({"--password-stdin", "-", "big"}, "\n", options);

    EXPECT_EQ(run.exit_code, 2) << describe(run);
    EXPECT_TRUE(contains(run.err, "rux merge: Error: ")) << run.err;
    // This is the system's text for EPIPE. A write returns that error only if SIGPIPE does not end
    // the process first, so seeing it shows that rux outlived the signal.
    EXPECT_TRUE(contains(run.err, "Broken pipe")) << run.err;
    EXPECT_TRUE(contains(run.err, "rux merge: the container on standard output is incomplete"))
        << run.err;
    EXPECT_EQ(tree.files(), (std::vector<std::string>{"big/1.bin", "d/a.txt", "d/b.txt"}));
}

TEST_F(RuxMerge, RefusesToWriteAContainerToATerminal) {
    RuxOptions options = {};
    options.terminal_streams = true;
    options.working_folder = tree.path();
    // The password comes from a file, so there is no prompt to answer and the session can be
    // finished straight away. The refusal is therefore about the output and not about a missing
    // password.
    RuxProcess session(
        {"merge", "--scrambled", "--password-file", tree.write("pw", "\n"), "-", "d"}, options);

    EXPECT_EQ(session.finish().exit_code, 2);
    EXPECT_TRUE(
        contains(session.terminal_text(), "rux merge: refusing to write a container to a terminal"))
        << session.terminal_text();
}

// Past the file-size limit the write fails with EFBIG instead of ending rux: started as a
// shell starts it, SIGXFSZ at its default action, rux ignores it itself.
TEST_F(RuxMerge, FileSizeLimitIsAFailureThatLeavesNothing) {
    tree.write("big/1.bin", std::string(300000, '1'));
    tree.write("big/2.bin", std::string(300000, '2'));
    RuxOptions options;
    // Each input alone has 300000 bytes, more than the limit of 200000, so the container cannot be
    // completed.
    options.file_size_limit = 200000;

    const RuxRun run = merge({"--password-stdin", "out/x.rux", "big"}, "\n", options);

    EXPECT_EQ(run.exit_code, 2) << describe(run);
    // The path in the message is that of the temporary file, t_x.rux0, which is written in the
    // target's folder. This is why an empty out afterwards shows that it was removed.
    EXPECT_EQ(run.err,
              "rux merge: Error: cannot write " + tree.path("out/t_x.rux0") + ": File too large\n");
    EXPECT_TRUE(out_is_empty());
}

// Options for a RuxProcess, whose input is typed during the session. Such tests do not pass
// through merge(), so they have to give --scrambled themselves when they compare bytes.
RuxOptions on_a_terminal(const std::string& folder) {
    RuxOptions options;
    options.working_folder = folder;
    options.terminal_streams = true;
    return options;
}

TEST_F(RuxMerge, AsksThePasswordTwiceWithoutEcho) {
    RuxProcess session({"merge", "--scrambled", "--name", "demo", "out/demo.rux", "d"},
                       on_a_terminal(tree.path()));
    ASSERT_TRUE(session.wait_for_output("Password: ")) << session.terminal_text();
    // The prompt is already on the screen, so the echo must have been turned off before it was
    // printed. In the other order, the first characters of a quick answer could show.
    EXPECT_EQ(session.terminal_attributes().c_lflag & ECHO, 0u);
    session.type("\n");
    ASSERT_TRUE(session.wait_for_output("Re-enter Password: ")) << session.terminal_text();
    session.type("\n");
    EXPECT_EQ(session.finish().exit_code, 0) << session.terminal_text();
    EXPECT_EQ(tree.read("out/demo.rux"), worked_example());

    RuxProcess differing({"merge", "--scrambled", "out/x.rux", "d"}, on_a_terminal(tree.path()));
    ASSERT_TRUE(differing.wait_for_output("Password: "));
    // The two answers differ only in the case of K and Q, so the comparison has to respect case.
    // With 10 characters the password is just within the limit, and the refusal can only come from
    // the difference.
    differing.type("Kept-Quiet\n");
    ASSERT_TRUE(differing.wait_for_output("Re-enter Password: "));
    differing.type("kept-quiet\n");
    EXPECT_EQ(differing.finish().exit_code, 2);
    EXPECT_TRUE(
        contains(differing.terminal_text(), "rux merge: You re-entered a different password."));
    EXPECT_FALSE(contains(differing.terminal_text(), "Kept-Quiet")) << "echoed";
    // The attributes are read after rux has ended, on the failing path. An echo left off would
    // outlast the program and leave the user typing blind.
    EXPECT_NE(differing.terminal_attributes().c_lflag & ECHO, 0u) << "the echo stays off";
    EXPECT_FALSE(tree.exists("out/x.rux"));
}

class RuxMergeAsks : public RuxMerge, public ::testing::WithParamInterface<bool> {};

TEST_P(RuxMergeAsks, BeforeReplacingAnExistingOutput) {
    const bool yes = GetParam();
    const std::string target = tree.write("out/demo.rux", "OLD");
    // The password is read from a file, so the question about overwriting is the only one the
    // session has to answer.
    RuxProcess session({"merge", "--scrambled", "--password-file", tree.write("pw", "\n"), "--name",
                        "demo", "out/demo.rux", "d"},
                       on_a_terminal(tree.path()));

    ASSERT_TRUE(session.wait_for_output("rux merge: " + target + " exists; overwrite? [y/N] "))
        << session.terminal_text();
    session.type(yes ? "y\n" : "n\n");

    const RuxRun run = session.finish();
    // Declining ends with 2, the same code as the refusal without a terminal, and the old contents
    // stay.
    EXPECT_EQ(run.exit_code, yes ? 0 : 2) << session.terminal_text();
    EXPECT_EQ(tree.read("out/demo.rux"), yes ? worked_example() : "OLD");
    // The comparison with !yes checks both ways: the message must appear after "n" and must be
    // absent after "y".
    EXPECT_EQ(contains(session.terminal_text(), "Overwrite denied; operation failed"), !yes);
}

INSTANTIATE_TEST_SUITE_P(Answers, RuxMergeAsks, ::testing::Bool(),
                         [](const auto& test_case) { return test_case.param ? "Yes" : "No"; });

} // namespace
} // namespace rux::test

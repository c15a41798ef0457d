// The conventions every `rux` command shares: help, version, options, messages, verbosity,
// "-" for standard input, and output that cannot be written.

#include "support/rux_runner.h"
#include "support/stored_files.h"
#include "support/temp_tree.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace rux::test {
namespace {

using rux::test::contains;

// Runs rux with chosen arguments and streams, then compares its exit status, standard output and
// standard error with expected texts. Tests that hold for all ten commands take their parameter
// from this list, while tables of cases cover completion, calls without a command, failing output
// and verbosity. The options parsed from a command's live help are the reference for the shell
// completions and the man page, so an option added to the help must be added there too. Tests that
// need a container share a fixture that builds one in a temporary tree, and the tables that also
// need it derive from that fixture.
const std::vector<std::string> commands{"merge",   "add", "remove", "info",  "list",
                                        "extract", "cat", "test",   "mount", "set-admin-password"};

// GoogleTest allows only letters, digits and underscores in a test name, so "set-admin-password"
// becomes "setadminpassword". Two commands that differ only in their hyphens would get the same
// name.
std::string command_name(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    std::erase(name, '-');
    return name;
}

class EveryCommand : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryCommand, PrintsItsHelpOnStandardOutput) {
    for (const std::string option : {"--help", "-h"}) {
        const RuxRun run = run_rux(std::vector<std::string>{GetParam(), option});

        EXPECT_EQ(run.exit_code, 0) << option << ": " << describe(run);
        // rfind with position 0 can match only at the very start, so this is a "starts with" test:
        // 0 on a match, npos otherwise.
        EXPECT_EQ(run.out.rfind("Usage: rux " + GetParam() + " [OPTION]...", 0), 0u) << run.out;
        EXPECT_TRUE(contains(run.out, "  -v, --verbose")) << run.out;
        EXPECT_EQ(run.err, "");
    }
    // Both ways to ask for help must print the same bytes; what the usage line says was checked
    // above.
    EXPECT_EQ(run_rux(std::vector<std::string>{"help", GetParam()}).out,
              run_rux(std::vector<std::string>{GetParam(), "--help"}).out);
}

// Each line's columns: the help is ASCII.
std::size_t widest_line(const std::string& text) {
    // getline drops the newline, so "ab\nabcd\n" gives 4 and an empty text gives 0. The size is in
    // bytes: a character outside ASCII would count as several columns.
    std::istringstream lines(text);
    std::size_t widest = 0;
    for (std::string line; std::getline(lines, line);)
        widest = std::max(widest, line.size());
    return widest;
}

TEST_P(EveryCommand, ItsHelpFitsEightyColumns) {
    const RuxRun run = run_rux(std::vector<std::string>{GetParam(), "--help"});

    EXPECT_LE(widest_line(run.out), 80u) << run.out;
    EXPECT_EQ(run.out.find(" \n"), std::string::npos) << "a line ends in a space:\n" << run.out;
}

// The general help belongs to no command, so the suite run per command does not reach it.
TEST(RuxHelp, FitsEightyColumns) {
    const RuxRun run = run_rux(std::vector<std::string>{"--help"});

    EXPECT_LE(widest_line(run.out), 80u) << run.out;
}

TEST_P(EveryCommand, NamesAnUnknownOptionAndExitsOne) {
    // The test makes no x.rux: the expected message shows that options are judged before the
    // operand is opened. The message names the option without its "=1".
    const RuxRun run = run_rux(std::vector<std::string>{GetParam(), "--bogus=1", "x.rux"});

    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "rux " + GetParam() + ": unknown option '--bogus'; 'rux " + GetParam() +
                           " --help' shows the usage\n");
}

TEST_P(EveryCommand, HelpThatCannotBeWrittenFails) {
    RuxOptions options;
    // On Linux a write to /dev/full fails with ENOSPC. Output may be buffered, so the error can
    // show up as late as the last flush, and rux must still report it.
    options.output_file = "/dev/full";

    const RuxRun run = run_rux(std::vector<std::string>{GetParam(), "--help"}, options);

    // Status 2 is a failure while working; a wrong command line gives 1.
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err,
              "rux " + GetParam() + ": cannot write standard output: No space left on device\n");
}

std::string completion_file(const std::string& name) {
    // The completions are read from the source tree, relative to the test data folder, so no
    // installed copy is needed.
    return std::string(RUX_TEST_DATA_DIR) + "/../../platform/linux/completions/" + name;
}

// What the bash completion offers, one per line, for a command line whose last word is
// being typed.
std::string bash_completion(const std::string& words) {
    TempTree tree;
    // Stands in for an interactive bash: it fills COMP_WORDS and COMP_CWORD, calls _rux and prints
    // COMPREPLY. For "rux ex" the array has 2 words, so COMP_CWORD is 1, the word being typed. The
    // words go into the script unquoted for the shell to split, so they must hold no character
    // special to it. With nothing to offer, printf still prints one empty line.
    const std::string script = tree.write(
        "complete.sh", "source '" + completion_file("rux.bash") + "'\nCOMP_WORDS=(" + words +
                           ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n_rux\n"
                           "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
    std::string offered;
    // Only standard output comes through the pipe. If the shell cannot be started the result stays
    // empty, which the callers' comparisons then report.
    if (FILE* shell = ::popen(("bash '" + script + "'").c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, shell))
            offered.append(buffer, got);
        ::pclose(shell);
    }
    return offered;
}

// Every long option of a command's help, from its Options section.
std::vector<std::string> long_options_of(const std::string& command) {
    // The first loop skips up to and including the line that is exactly "Options:", the second
    // reads on to the next empty line. Both the heading and that empty line are therefore part of
    // what this parser relies on.
    std::istringstream help(run_rux(std::vector<std::string>{command, "--help"}).out);
    std::vector<std::string> options;
    std::string line;
    while (std::getline(help, line) && line != "Options:") {
    }
    while (std::getline(help, line) && !line.empty()) {
        // A long help goes on in lines of its own, which start with spaces alone.
        const std::size_t at = line.find("--");
        // An option's line has a hyphen as its first character after the spaces. "  -v, --verbose
        // text" has both positions at 2 and yields "--verbose", cut at the next space; a
        // continuation such as "      see --verbose" starts with a letter and is skipped.
        if (line.find_first_not_of(' ') == line.find('-') && at != std::string::npos)
            options.push_back(line.substr(at, line.find(' ', at) - at));
    }
    return options;
}

TEST_P(EveryCommand, ShellCompletionsKnowEveryOption) {
    const std::string zsh = read_file(completion_file("_rux"));
    const std::string fish = read_file(completion_file("rux.fish"));
    const std::string offered = bash_completion("rux " + GetParam() + " --");
    for (const std::string& option : long_options_of(GetParam())) {
        // The newline makes this a whole-line match: an offered "--password-file" does not pass
        // for "--password".
        EXPECT_TRUE(contains(offered, option + "\n")) << "bash: " << option;
        EXPECT_TRUE(contains(zsh, option)) << "zsh: " << option;
        // fish declares a long option as "-l name", without the two hyphens, hence substr(2).
        EXPECT_TRUE(contains(fish, "-l " + option.substr(2))) << "fish: " << option;
    }
}

// The man page documents each option the help names ("\\-" is the page's minus sign), as a
// whole word.
bool names_option(const std::string& page, const std::string& option) {
    // The option as the page's source spells it: "--verbose" becomes "\-\-verbose".
    std::string written;
    for (const char c : option)
        written += c == '-' ? std::string("\\-") : std::string(1, c);
    for (std::size_t at = page.find(written); at != std::string::npos;
         at = page.find(written, at + 1)) {
        // For a match at the very end of the page this index equals the size, where std::string
        // gives a null character, so the match counts.
        const char next = page[at + written.size()];
        // A following letter, digit or backslash means the word goes on: "\-\-password" inside
        // "\-\-password\-file" is no match, and the search moves on. A formatting escape right
        // after the option, such as "\fR", rules out that occurrence as well.
        if (!std::isalnum(static_cast<unsigned char>(next)) && next != '\\')
            return true;
    }
    return false;
}

TEST_P(EveryCommand, TheManPageDocumentsEveryOption) {
    const std::string page =
        read_file(std::string(RUX_TEST_DATA_DIR) + "/../../platform/linux/rux.1");
    for (const std::string& option : long_options_of(GetParam()))
        EXPECT_TRUE(names_option(page, option)) << option;
}

// The last argument names the cases by command, so a failure shows "merge" or "list" instead of an
// index.
INSTANTIATE_TEST_SUITE_P(Commands, EveryCommand, ::testing::ValuesIn(commands), command_name);

struct CompletionCase {
    const char* label;
    std::string words; // the last is being typed
    // The whole expected output: one offer per line, in order, with a newline after the last.
    std::string offered;
};

// GoogleTest finds this overload through the type's namespace and prints the label in its
// messages; without it a failure would show the struct's raw bytes.
void PrintTo(const CompletionCase& completion, std::ostream* out) {
    *out << completion.label;
}

class BashCompletion : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(BashCompletion, OffersWhatFitsThePlace) {
    // An exact comparison, so an extra offer fails as well as a missing one.
    EXPECT_EQ(bash_completion(GetParam().words), GetParam().offered);
}

// In HideItem the typed word is a comma-separated list: only its last part is completed, and
// "name," must stay in the offer because it replaces the whole word.
INSTANTIATE_TEST_SUITE_P(
    Places, BashCompletion,
    ::testing::Values(CompletionCase{"Command", "rux ex", "extract\n"},
                      CompletionCase{"Option", "rux extract --ov", "--overwrite\n"},
                      CompletionCase{"HideItem", "rux merge --hide name,co", "name,count\n"},
                      CompletionCase{"HelpTopic", "rux help set", "set-admin-password\n"}),
    [](const auto& test_case) { return std::string(test_case.param.label); });

struct TopLevelCase {
    const char* label;
    std::vector<std::string> arguments;
    int exit_code;
    // Only the start is compared, so the version row holds for any release whose number begins
    // with "1.". An empty text fits any output.
    std::string out_start;
    std::string err;
};

void PrintTo(const TopLevelCase& top_level, std::ostream* out) {
    *out << top_level.label;
}

class TopLevel : public ::testing::TestWithParam<TopLevelCase> {};

TEST_P(TopLevel, AnswersWithoutACommand) {
    const RuxRun run = run_rux(GetParam().arguments);

    EXPECT_EQ(run.exit_code, GetParam().exit_code);
    EXPECT_EQ(run.out.rfind(GetParam().out_start, 0), 0u) << run.out;
    EXPECT_EQ(run.err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(
    Words, TopLevel,
    ::testing::Values(
        TopLevelCase{"Version", {"--version"}, 0, "rux (Rux Files Merger) 1.", ""},
        TopLevelCase{"Help", {"--help"}, 0, "Usage: rux COMMAND", ""},
        TopLevelCase{"ShortHelp", {"-h"}, 0, "Usage: rux COMMAND", ""},
        TopLevelCase{"HelpWord", {"help"}, 0, "Usage: rux COMMAND", ""},
        TopLevelCase{"NoCommand", {}, 1, "", "rux: no command given; 'rux --help' lists them\n"},
        TopLevelCase{"UnknownCommand",
                     {"frobnicate"},
                     1,
                     "",
                     "rux: unknown command 'frobnicate'; 'rux --help' lists them\n"},
        TopLevelCase{"UnknownOption",
                     {"--frobnicate"},
                     1,
                     "",
                     "rux: unknown option '--frobnicate'; 'rux --help' shows the usage\n"}),
    [](const auto& test_case) { return std::string(test_case.param.label); });

class RuxConventions : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture object for each test, so each gets its own tree, container
    // and password file and may change them freely.
    void SetUp() override {
        container = tree.write(
            "c.rux", scrambled_container("pw", "demo", {{"a.txt", "abc"}, {"b.txt", "b"}}));
        // The newline ends the password line and is not part of "pw", the password the container
        // was made with.
        password_file = tree.write("pw.txt", "pw\n");
    }
    TempTree tree;
    std::string container;
    std::string password_file;
    // One line per stored file, with tabs between number, name and size in bytes: "abc" gives 3
    // and "b" gives 1.
    const std::string listed = "Name: demo\n1\ta.txt\t3\n2\tb.txt\t1\n";
};

TEST_F(RuxConventions, OptionValuesComeAfterAnEqualsSignOrAsTheNextArgument) {
    // Five spellings of one request: a separate value, one after "=", a shortened option name, the
    // option after the operand, and "--" before the operand. They must give the same listing.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"list", "--password-file", password_file, container},
          {"list", "--password-file=" + password_file, container},
          {"list", "--password-f", password_file, container},
          {"list", container, "--password-file", password_file},
          {"list", "--password-file", password_file, "--", container}}) {
        const RuxRun run = run_rux(arguments);

        EXPECT_EQ(run.exit_code, 0) << arguments[1] << ": " << describe(run);
        EXPECT_EQ(run.out, listed);
    }
}

TEST_F(RuxConventions, AnOperandLikeAnOptionFollowsTheEndOfOptions) {
    const std::string odd = tree.write("-odd.rux", read_file(container));
    RuxOptions options;
    // The name has to be given bare to start with a hyphen; a path with its folder in front would
    // not look like an option.
    options.working_folder = tree.path();

    const RuxRun refused = run_rux(std::vector<std::string>{"info", "-odd.rux"}, options);
    const RuxRun run = run_rux(std::vector<std::string>{"info", "--", "-odd.rux"}, options);

    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(run.exit_code, 0) << describe(run);
    EXPECT_TRUE(contains(run.out, "Name: demo")) << run.out;
}

TEST_F(RuxConventions, ReadsTheContainerFromStandardInput) {
    RuxOptions options;
    // The container itself becomes standard input, which the operand "-" then names.
    options.input_file = container;

    const RuxRun info = run_rux(std::vector<std::string>{"info", "-"}, options);
    const RuxRun list = run_rux({"list", "--password-file", password_file, "-"}, options);
    // The password and the container cannot both come from standard input, so this is a usage
    // error with status 1.
    const RuxRun refused =
        run_rux(std::vector<std::string>{"list", "--password-stdin", "-"}, options);

    EXPECT_EQ(info.exit_code, 0) << describe(info);
    // info is given no password, though the container was made with one: for a scrambled container
    // it can show the names and sizes anyway.
    EXPECT_EQ(info.out, "Kind: scrambled (not encrypted: anyone who reads the file can read it)\n"
                        "Name: demo\nNumber of files: 2\n\nFile names and sizes in bytes: \n"
                        "a.txt (3)\nb.txt (1)\n");
    EXPECT_EQ(list.exit_code, 0) << describe(list);
    EXPECT_EQ(list.out, listed);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_TRUE(contains(refused.err, "rux list: standard input carries the container"))
        << refused.err;
}

struct UnwritableCase {
    const char* label;
    std::vector<std::string> arguments; // "C" is the container, "P" the password file
    bool full_disk;                     // else a pipe nobody reads
    std::string reason;
};

void PrintTo(const UnwritableCase& unwritable, std::ostream* out) {
    *out << unwritable.label;
}

// RuxConventions already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class UnwritableOutput : public RuxConventions,
                         public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableOutput, IsAFailureWithTheReason) {
    std::vector<std::string> arguments = GetParam().arguments;
    // The case table is built before a fixture exists, so it cannot hold the temporary paths. An
    // argument that is exactly "C" or "P" is replaced here; others stay as they are.
    for (std::string& argument : arguments)
        argument = argument == "C" ? container : argument == "P" ? password_file : argument;
    RuxOptions options;
    if (GetParam().full_disk)
        options.output_file = "/dev/full";
    else
        options.close_output = true;

    const RuxRun run = run_rux(arguments, options);

    // For the closed pipe, a status and a message mean that rux outlived the write: by default
    // SIGPIPE would end the process before it could say anything.
    EXPECT_EQ(run.exit_code, 2) << describe(run);
    EXPECT_EQ(run.err, "rux " + arguments[0] +
                           ": cannot write standard output: " + GetParam().reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, UnwritableOutput,
    ::testing::Values(
        UnwritableCase{"InfoToAFullDisk", {"info", "C"}, true, "No space left on device"},
        UnwritableCase{"InfoToAClosedPipe", {"info", "C"}, false, "Broken pipe"},
        UnwritableCase{"ListToAFullDisk",
                       {"list", "--password-file", "P", "C"},
                       true,
                       "No space left on device"},
        UnwritableCase{
            "ListToAClosedPipe", {"list", "--password-file", "P", "C"}, false, "Broken pipe"}),
    [](const auto& test_case) { return std::string(test_case.param.label); });

// A status pipe that closes (`rux extract -v C OUT 2>&1 | head -1`) ends the status lines, not
// the export.
TEST_F(RuxConventions, AClosedStatusPipeStopsTheMessagesNotTheExport) {
    // With -v each exported file gets a status line, so 3000 files keep rux writing messages long
    // after the pipe is gone.
    std::vector<StoredFile> files;
    for (int i = 0; i < 3000; ++i)
        files.push_back({"f" + std::to_string(i), "x"});
    const std::string many = tree.write("many.rux", scrambled_container("", "n", files));
    RuxOptions options;
    // An empty line is the empty password, which this container was made with.
    options.input = "\n";
    options.close_errors = true;

    const RuxRun run =
        run_rux({"extract", "-v", "--password-stdin", many, tree.path("out")}, options);

    EXPECT_EQ(run.exit_code, 0) << describe(run);
    // The entries of the folder are counted: an export that stopped at the first failed message
    // would leave fewer than 3000.
    EXPECT_EQ(std::distance(fs::directory_iterator(tree.path("out")), fs::directory_iterator()),
              3000);
}

// On a terminal the default shows a progress bar and no status line; -q shows neither.
TEST_F(RuxConventions, AProgressBarOnATerminalOnly) {
    const std::string big =
        tree.write("big.rux", scrambled_container("", "n", {{"big.bin", patterned(1000000)}}));
    for (const bool quiet : {false, true}) {
        RuxOptions options;
        options.terminal_streams = true;
        // The password file holds just a newline, an empty password. The two runs export into
        // different folders, so the second does not meet the files of the first.
        std::vector<std::string> arguments{"extract", "--password-file", tree.write("e", "\n"), big,
                                           tree.path(quiet ? "quiet" : "normal")};
        if (quiet)
            arguments.insert(arguments.begin() + 1, "-q");
        RuxProcess extract(arguments, options);

        EXPECT_EQ(extract.finish().exit_code, 0) << extract.terminal_text();
        // The carriage return shows that the bar is drawn over its own line. The two sides must
        // agree: a bar without -q, none with it.
        EXPECT_EQ(contains(extract.terminal_text(), "\rrux extract: [####"), !quiet)
            << extract.terminal_text();
        EXPECT_FALSE(contains(extract.terminal_text(), "Exporting")) << extract.terminal_text();
    }
}

// What the terminal was sent: each bar drawn ("] 42%") and each line blanked ("\r   \r").
struct DrawnBars {
    std::vector<std::vector<int>> bars; // the percentages of each bar, until its line was blanked
    bool ends_blanked = false;
};

DrawnBars bars_drawn(const std::string& terminal) {
    // Either a percentage after the bar's bracket, with its digits in group 1, or a run of at
    // least 20 spaces between two carriage returns, which wipes the line.
    static const std::regex event(R"(\] +([0-9]+)%|\r {20,}\r)");
    DrawnBars drawn;
    bool open = false;
    for (auto at = std::sregex_iterator(terminal.begin(), terminal.end(), event);
         at != std::sregex_iterator(); ++at) {
        if ((*at)[1].matched) {
            // A percentage after a blanked line, or the first one, starts a new bar; later ones
            // join it. "] 50%", "] 100%", a blanking, then "] 30%" gives {50, 100} and {30}.
            if (!open)
                drawn.bars.emplace_back();
            drawn.bars.back().push_back(std::stoi((*at)[1].str()));
            open = true;
        } else {
            open = false;
        }
        // Set anew at each event, so the last one decides: it must be a blanking whose match
        // reaches the end of the text. position() counts from the start of the whole text, not
        // from the previous match.
        drawn.ends_blanked =
            !open && at->position() + at->length() == static_cast<std::ptrdiff_t>(terminal.size());
    }
    return drawn;
}

// Each bar (merge: the container; extract: each file of several pieces) rises to 100 % and
// then leaves its line blank for the shell.
TEST_F(RuxConventions, AProgressBarEndsAtAHundredAndLeavesItsLineBlank) {
    const std::string big = tree.write("big.bin", patterned(3000000));
    const std::string two = tree.write(
        "two.rux", scrambled_container(
                       "", "n", {{"a.bin", patterned(1000000)}, {"b.bin", patterned(700000)}}));
    const std::string no_password = tree.write("e", "\n");
    const struct {
        const char* label;
        std::vector<std::string> arguments;
        std::size_t bars;
    } cases[] = {
        {"merge",
         {"merge", "--scrambled", "--password-file", no_password, tree.path("m.rux"), big},
         1},
        {"extract", {"extract", "--password-file", no_password, two, tree.path("x")}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RuxOptions options;
        options.terminal_streams = true;
        RuxProcess job(c.arguments, options);

        ASSERT_EQ(job.finish().exit_code, 0) << job.terminal_text();
        const std::string& shown = job.terminal_text();
        const DrawnBars drawn = bars_drawn(shown);
        // If the line were not blanked between two files, their percentages would run together as
        // one bar and the count would be 1 instead of 2. Stopping here also keeps the checks below
        // to the expected bars.
        ASSERT_EQ(drawn.bars.size(), c.bars) << shown;
        for (const std::vector<int>& bar : drawn.bars) {
            // Repeated percentages such as 42, 42 are allowed; a step back is not. back() below is
            // valid because bars_drawn adds a number to each bar as it makes it.
            EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end())) << shown;
            EXPECT_EQ(bar.back(), 100) << shown;
        }
        EXPECT_TRUE(drawn.ends_blanked) << shown;
        // A doubled sign would be a format string's escape printed as it stands.
        EXPECT_FALSE(contains(shown, "%%")) << shown;
    }
}

TEST_F(RuxConventions, AFolderToExtractIntoIsNeverStandardOutput) {
    RuxOptions options;
    // If "-" were taken as a name, the folder would appear in the tree, where the last check looks
    // for it.
    options.working_folder = tree.path();

    const RuxRun run = run_rux(
        std::vector<std::string>{"extract", "--password-file", password_file, container, "-"},
        options);

    EXPECT_EQ(run.exit_code, 1) << describe(run);
    EXPECT_EQ(run.err, "rux extract: FOLDER must be a folder, not '-'; 'rux extract --help' "
                       "shows the usage\n");
    EXPECT_FALSE(fs::exists(tree.path("-")));
}

// An option of one value given twice would lose one of them without a word.
TEST_F(RuxConventions, AnOptionOfOneValueGivenTwiceIsAUsageError) {
    for (const std::string command : {"list", "extract"}) {
        SCOPED_TRACE(command);
        // The option is given once in each spelling and with the same value: it is the repetition
        // that is refused, not a conflict.
        std::vector<std::string> arguments{command, "--password-file", password_file,
                                           "--password-file=" + password_file, container};
        // extract also needs a folder; without it the command line would have a second mistake.
        if (command == "extract")
            arguments.push_back(tree.path("out"));

        const RuxRun run = run_rux(arguments);

        EXPECT_EQ(run.exit_code, 1) << describe(run);
        EXPECT_EQ(run.err, "rux " + command + ": --password-file given twice; 'rux " + command +
                               " --help' shows the usage\n");
    }
}

std::string descriptor_target(pid_t process, int fd) {
    // With an error code, a link that cannot be read gives an empty path instead of an exception,
    // and the caller's comparison fails. The process must still be running, since its /proc entry
    // goes with it.
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(process) + "/fd/" + std::to_string(fd), error)
        .string();
}

// Started with `<&- 2>&-`, the files rux opens (the container, the terminal) must not
// become its standard input or error, which are /dev/null instead.
TEST_F(RuxConventions, ClosedStandardStreamsAreNullNotTheFilesItOpens) {
    // On POSIX systems open() returns the lowest free descriptor, so a closed 0 or 2 would go to
    // the next file opened unless something fills it first.
    for (const std::vector<int>& closed : {std::vector<int>{2}, std::vector<int>{0, 2}}) {
        SCOPED_TRACE(closed.size() == 1 ? "2>&-" : "<&- 2>&-");
        RuxOptions options;
        options.terminal = true;
        options.closed_streams = closed;
        RuxProcess list({"list", container}, options);
        // At the prompt rux is waiting for the password, so its descriptors can be looked at while
        // it is alive. The password is typed only after that.
        ASSERT_TRUE(list.wait_for_output("Password: ")) << list.terminal_text();

        for (const int fd : closed)
            EXPECT_EQ(descriptor_target(list.pid(), fd), "/dev/null") << "descriptor " << fd;
        list.type("pw\n");
        const RuxRun run = list.finish();
        EXPECT_EQ(run.exit_code, 0) << describe(run);
        EXPECT_EQ(run.out, listed);
    }
}

TEST_F(RuxConventions, AnEndlessPasswordLineIsRefused) {
    RuxOptions options;
    // /dev/zero gives zero bytes without end and no newline, so only the limit of 4096 bytes can
    // end the reading of this line.
    options.input_file = "/dev/zero";
    options.timeout_ms = 20000;

    const RuxRun run = run_rux({"list", "--password-stdin", container}, options);

    EXPECT_EQ(run.exit_code, 2) << describe(run);
    EXPECT_EQ(run.err, "rux list: the password in standard input is longer than 4096 bytes; "
                       "refused\n");
}

// Quiet by default: what explains the exit status, and warnings; -v adds the status lines,
// -q leaves only what explains the status.
struct VerbosityCase {
    const char* label;
    // An empty text stands for no option at all; it is not passed on, as it would count as an
    // argument of its own.
    std::string option;
    std::string err; // "OUT/" stands for the export folder
};

void PrintTo(const VerbosityCase& verbosity, std::ostream* out) {
    *out << verbosity.label;
}

class Verbosity : public RuxConventions, public ::testing::WithParamInterface<VerbosityCase> {};

TEST_P(Verbosity, DecidesWhatExtractSays) {
    const std::string refused = tree.write(
        "refused.rux", scrambled_container("", "n", {{"..\\up.txt", "u"}, {"ok.txt", "k"}}));
    std::vector<std::string> arguments{"extract", "--password-stdin", refused, tree.path("out")};
    if (!GetParam().option.empty())
        arguments.insert(arguments.begin() + 1, GetParam().option);
    RuxOptions options;
    options.input = "\n";
    std::string err = GetParam().err;
    // The search goes on from the start of the inserted path, so it ends only because that path
    // does not itself contain "OUT/"; the folder's own name is in small letters.
    for (std::size_t at = err.find("OUT/"); at != std::string::npos; at = err.find("OUT/", at))
        err.replace(at, 4, tree.path("out/"));

    const RuxRun run = run_rux(arguments, options);

    // Status 4 is expected at all three levels: one file was left out and the other exported, and
    // verbosity changes the messages only.
    EXPECT_EQ(run.exit_code, 4) << describe(run);
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(tree.read("out/ok.txt"), "k");
}

// Default and quiet expect the same line here, because the refused name is what explains status 4.
INSTANTIATE_TEST_SUITE_P(
    Levels, Verbosity,
    ::testing::Values(VerbosityCase{"Default", "",
                                    "rux extract: ..\\up.txt is not a safe file name; ignore it\n"},
                      VerbosityCase{"Quiet", "-q",
                                    "rux extract: ..\\up.txt is not a safe file name; ignore it\n"},
                      VerbosityCase{"Verbose", "-v",
                                    "rux extract: Checking the export folder and the "
                                    "container...\n"
                                    "rux extract: Creating folder...\n"
                                    "rux extract: ..\\up.txt is not a safe file name; ignore it\n"
                                    "rux extract: Exporting OUT/ok.txt...\n"
                                    "rux extract: Export done.\n"}),
    [](const auto& test_case) { return std::string(test_case.param.label); });

} // namespace
} // namespace rux::test

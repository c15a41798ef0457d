// A container's contents without unpacking it all: `rux extract` of some names, `rux cat` of
// one file, `rux test` of the whole, and `rux list` for scripts; each over both kinds, as a
// script runs them.

#include "support/rux_runner.h"
#include "support/temp_tree.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using rux::test::contains;
using rux::test::describe;
using rux::test::run_rux;
using rux::test::RuxOptions;
using rux::test::RuxRun;
using rux::test::TempTree;

// Runs the rux program on freshly packed containers and checks the exit code, the two output
// streams and the files left on disk. For the parameterised tests, SetUp writes three files and
// merges them with the flags of the current Kind, so each starts from c.rux beside its source
// folder d and can compare what comes out with what went in. The tests after the suite is
// instantiated pack their own files through seal_folder. The password is pw throughout, given on
// standard input except in the terminal test.
struct Kind {
    const char* name;
    std::vector<std::string> merge_flags;
};

// The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 and byte 256 is
// 1. The 64 KiB pieces differ as well, since byte 65536 is 5, so a piece lost, repeated or out of
// order shows in a comparison.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Three files, one of several 64 KiB pieces, packed from a tree with a sub-folder.
class RuxContents : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        tree.write("d/a.txt", "alpha\n");
        tree.write("d/sub/b.txt", "bravo\n");
        // 300000 bytes make four full pieces of 65536 bytes and a fifth of 37856.
        tree.write("d/sub/big.bin", big);
        std::vector<std::string> args{"merge", "--password-stdin", "--name", "box"};
        args.insert(args.end(), GetParam().merge_flags.begin(), GetParam().merge_flags.end());
        // With -r the names are stored relative to d, so d/sub/b.txt is asked for as sub/b.txt.
        args.insert(args.end(), {container(), "-r", tree.path("d")});
        const RuxRun merged = run_rux(args, with_password());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on without
        // its container.
        ASSERT_EQ(merged.exit_code, 0) << describe(merged);
    }

    std::string container() const { return tree.path("c.rux"); }
    // Each call builds new options, so a test can add a setting such as output_file without
    // changing another run's.
    static RuxOptions with_password() {
        RuxOptions options;
        options.input = "pw\n";
        return options;
    }
    // Meant for arguments that include --password-stdin; a test that needs other options calls
    // run_rux itself.
    RuxRun rux(std::vector<std::string> args) const { return run_rux(args, with_password()); }

    // The container cut to length.
    std::string cut(std::size_t length) {
        // substr stops at the end, so a length past it gives the whole container. c.rux itself is
        // not changed, and the returned path goes straight into a command line.
        return tree.write("cut.rux", tree.read("c.rux").substr(0, length));
    }

    TempTree tree;
    const std::string big = patterned(300000);
};

TEST_P(RuxContents, ExtractWritesOnlyTheNamedFilesAndFolders) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> written;
    };
    // The names cover a file, a folder with and without its slash, a backslash as separator, and
    // an overlap: in the last case sub/big.bin is named by itself and again through sub, yet is
    // expected once. Each written list is in sorted order, as the comparison below needs.
    const Case cases[] = {
        {{"a.txt"}, {"a.txt"}},
        {{"sub"}, {"sub/b.txt", "sub/big.bin"}},
        {{"sub/"}, {"sub/b.txt", "sub/big.bin"}},
        {{"sub\\b.txt"}, {"sub/b.txt"}},
        {{"sub/big.bin", "a.txt", "sub"}, {"a.txt", "sub/b.txt", "sub/big.bin"}},
    };
    int round = 0;
    for (const Case& c : cases) {
        // A folder of its own for each round, out0 to out4, so files from an earlier case cannot
        // count for a later one.
        const std::string out = "out" + std::to_string(round++);
        std::vector<std::string> args{"extract", "--password-stdin", container(), tree.path(out)};
        args.insert(args.end(), c.names.begin(), c.names.end());
        const RuxRun run = rux(args);
        ASSERT_EQ(run.exit_code, 0) << describe(run);
        std::vector<std::string> written;
        for (const auto& entry : fs::recursive_directory_iterator(tree.path(out))) {
            if (entry.is_regular_file())
                written.push_back(fs::relative(entry.path(), tree.path(out)).string());
        }
        // Directory iteration has no set order, so the paths are sorted before they are compared.
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, c.written) << c.names.front();
        for (const std::string& file : written)
            EXPECT_EQ(tree.read(out + "/" + file), tree.read("d/" + file)) << file;
    }
}

TEST_P(RuxContents, ExtractOfANameNotStoredWritesNothing) {
    // "su" is only the start of a folder's name; "sub/b" of a file's.
    for (const char* missing : {"nope.txt", "su", "sub/b"}) {
        // a.txt is stored and comes first, so a command that wrote files while still looking up
        // names would leave an out folder behind. Because out must not exist after any round, the
        // same path serves all three.
        const RuxRun run =
            rux({"extract", "--password-stdin", container(), tree.path("out"), "a.txt", missing});
        EXPECT_EQ(run.exit_code, 2) << describe(run);
        EXPECT_TRUE(contains(run.err, std::string(missing) + " is not in the container"))
            << run.err;
        EXPECT_FALSE(tree.exists("out")) << missing;
    }
}

TEST_P(RuxContents, CatWritesOneFileToAPipeOrAFile) {
    const RuxRun piped = rux({"cat", "--password-stdin", container(), "sub/big.bin"});
    ASSERT_EQ(piped.exit_code, 0) << describe(piped);
    // A plain comparison, so that a mismatch does not print two strings of 300000 bytes.
    EXPECT_TRUE(piped.out == big);

    RuxOptions to_file = with_password();
    to_file.output_file = tree.path("copy.txt");
    // The backslash form names the same file that the slash form does, as in extract.
    const RuxRun filed = run_rux({"cat", "--password-stdin", container(), "sub\\b.txt"}, to_file);
    ASSERT_EQ(filed.exit_code, 0) << describe(filed);
    EXPECT_EQ(tree.read("copy.txt"), "bravo\n");

    // A folder is not a file, and neither is a name that is not stored.
    for (const char* not_a_file : {"sub", "nope"}) {
        const RuxRun refused = rux({"cat", "--password-stdin", container(), not_a_file});
        EXPECT_EQ(refused.exit_code, 2) << not_a_file;
        EXPECT_TRUE(refused.out.empty());
        EXPECT_TRUE(contains(refused.err, "is not a file in the container")) << refused.err;
    }
}

TEST_P(RuxContents, CatRefusesATerminalUnlessForced) {
    // No input is set here: the password comes from pw.txt, which the first command writes and the
    // second reads again.
    RuxOptions on_terminal;
    on_terminal.terminal = true;
    on_terminal.terminal_streams = true;
    rux::test::RuxProcess refused(
        {"cat", "--password-file", tree.write("pw.txt", "pw\n"), container(), "a.txt"},
        on_terminal);
    // The process is finished before its terminal text is read, so the whole message is there to
    // search.
    const RuxRun run = refused.finish();
    EXPECT_EQ(run.exit_code, 2) << describe(run);
    EXPECT_TRUE(contains(refused.terminal_text(), "refusing to write a file to a terminal"))
        << refused.terminal_text();

    rux::test::RuxProcess forced(
        {"cat", "--force", "--password-file", tree.path("pw.txt"), container(), "a.txt"},
        on_terminal);
    // Waits for the file's text on the terminal first, and only then collects the exit code.
    EXPECT_TRUE(forced.wait_for_output("alpha"));
    EXPECT_EQ(forced.finish().exit_code, 0);
}

TEST_P(RuxContents, TestPassesAWholeContainerAndWritesNothing) {
    const RuxRun run = rux({"test", "-v", "--password-stdin", container()});
    EXPECT_EQ(run.exit_code, 0) << describe(run);
    EXPECT_TRUE(run.out.empty());
    // The summary is looked for on standard error; standard output must stay empty even with -v.
    EXPECT_TRUE(contains(run.err, "is whole: 3 files")) << run.err;
    EXPECT_EQ(tree.files(),
              (std::vector<std::string>{"c.rux", "d/a.txt", "d/sub/b.txt", "d/sub/big.bin"}));
}

TEST_P(RuxContents, TestNamesTheFirstDamagedFileOfACutContainer) {
    const std::size_t length = fs::file_size(container());
    // Cut inside big.bin, the last file: the two before it are whole.
    const RuxRun run = rux({"test", "--password-stdin", cut(length - 100000)});
    EXPECT_EQ(run.exit_code, 2) << describe(run);
    // The message shows the stored form of the name, with one backslash between folder and file.
    EXPECT_TRUE(contains(run.err, "sub\\big.bin")) << run.err;
    EXPECT_FALSE(contains(run.err, "a.txt")) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Kinds, RuxContents,
                         ::testing::Values(Kind{"Scrambled", {}}, Kind{"Sealed", {"--seal"}}),
                         [](const ::testing::TestParamInfo<Kind>& kind) {
                             // The name becomes the end of the test's name, where GoogleTest takes
                             // only letters, digits and underscores.
                             return std::string(kind.param.name);
                         });

RuxOptions password_in(const std::string& input) {
    RuxOptions options;
    options.input = input;
    return options;
}

// The folder, sealed with the password "pw".
void seal_folder(const std::string& folder, const std::string& container) {
    const RuxRun merged = run_rux({"merge", "--seal", "--password-stdin", container, "-r", folder},
                                  password_in("pw\n"));
    // An ASSERT returns from this function only, not from the test that called it, so callers wrap
    // the call in ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(merged.exit_code, 0) << describe(merged);
}

// Only the sealed kind can tell a changed byte; the older kind's bytes come out changed.
TEST(RuxContentsSealed, TestAndCatRefuseAChangedByteOnlyWhereItLies) {
    TempTree tree;
    tree.write("d/a.txt", "alpha\n");
    tree.write("d/z.bin", patterned(300000));
    const RuxOptions with_password = password_in("pw\n");
    const std::string container = tree.path("c.rux");
    ASSERT_NO_FATAL_FAILURE(seal_folder(tree.path("d"), container));
    std::string bytes = tree.read("c.rux");
    // z.bin is the last file and far longer than 1000 bytes, so the byte lies in it. The exclusive
    // or with 1 flips one bit, so the byte is sure to change whatever it was.
    bytes[bytes.size() - 1000] = static_cast<char>(bytes[bytes.size() - 1000] ^ 1);
    const std::string changed = tree.write("changed.rux", bytes);

    const RuxRun tested = run_rux({"test", "--password-stdin", changed}, with_password);
    EXPECT_EQ(tested.exit_code, 2) << describe(tested);
    EXPECT_TRUE(contains(tested.err, "z.bin")) << tested.err;

    // a.txt lies before the damage and must still come out complete with exit code 0.
    const RuxRun before = run_rux({"cat", "--password-stdin", changed, "a.txt"}, with_password);
    EXPECT_EQ(before.exit_code, 0) << describe(before);
    EXPECT_EQ(before.out, "alpha\n");
    const RuxRun damaged = run_rux({"cat", "--password-stdin", changed, "z.bin"}, with_password);
    EXPECT_EQ(damaged.exit_code, 2) << describe(damaged);
    // Pieces ahead of the damaged one may already have been written, so the output need not be
    // empty, only shorter than the file.
    EXPECT_LT(damaged.out.size(), 300000u) << "nothing after the damage is given";
}

TEST(RuxListForScripts, NulSeparatedNamesAndJson) {
    TempTree tree;
    tree.write("d/a \"q\".txt", "alpha\n");
    tree.write("d/sub/b.txt", "bravo!\n");
    const RuxOptions with_password = password_in("pw\n");
    const std::string container = tree.path("c.rux");
    ASSERT_NO_FATAL_FAILURE(seal_folder(tree.path("d"), container));
    const RuxRun nul = run_rux({"list", "--null", "--password-stdin", container}, with_password);
    EXPECT_EQ(nul.exit_code, 0) << describe(nul);
    // The length is given because a plain C string would end at the first NUL: each name has 9
    // characters and its NUL, which makes 20.
    EXPECT_EQ(nul.out, std::string("a \"q\".txt\0sub\\b.txt\0", 20));
    const RuxRun json = run_rux({"list", "--json", "--password-stdin", container}, with_password);
    EXPECT_EQ(json.exit_code, 0) << describe(json);
    // The quotes and the backslash in the names must come out escaped, and the sizes are those of
    // the contents: 6 for alpha and its newline, 7 for bravo! and its newline.
    EXPECT_EQ(json.out, "[\n{\"name\": \"a \\\"q\\\".txt\", \"size\": 6},\n"
                        "{\"name\": \"sub\\\\b.txt\", \"size\": 7}\n]\n");
}

} // namespace

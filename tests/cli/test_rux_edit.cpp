// `rux add` and `rux remove` as a shell runs them: the container written again with files
// added or left out, its name and hide flags kept, a sealed one under new keys, and the old
// one whole after a refusal or a stop.

#include "admin_password.h"
#include "rux/byte_source.h"
#include "rux/container.h"
#include "rux/functions.h"
#include "rux/open_container.h"
#include "rux/sealed/reader.h"
#include "support/case_names.h"
#include "support/private_admin_file.h"
#include "support/rux_runner.h"
#include "support/temp_tree.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace rux::test {
namespace {

// Runs rux add and rux remove as separate processes, then looks at the rewritten container in two
// ways: through further rux commands, and through the library in this process with open_with and
// public_part. The parameterised RuxEdit tests build a small container of each kind and edit it;
// the sealed tests compare keys, header and admin slot before and after. The stop tests start a
// rewrite of a large container, signal it midway and compare the old bytes. All of them share this
// password, which reaches the program through a file or standard input.
const std::string password = "pass w0rd";

RuxOptions with_input(const std::string& input) {
    RuxOptions options;
    options.input = input;
    return options;
}

// What the tests compare after an edit, with files as pairs of name and size in stored order. When
// opening fails, flags stays at -1 and files stays empty.
struct Listed {
    ContainerKind kind = ContainerKind::scrambled;
    int flags = -1;
    std::string name;
    std::vector<std::pair<std::string, std::uint64_t>> files;
    ContainerKey key;
};

// The container as its password opens it, in this process.
Listed open_with(const std::string& path, const std::string& typed) {
    Listed listed;
    ContainerFailure failure;
    const auto locked = LockedContainer::open(path, failure);
    // The checks here are EXPECT because an ASSERT cannot be used in a function that returns a
    // value. The early returns keep a null pointer from being used and hand back what has been
    // filled in so far.
    EXPECT_TRUE(locked) << failure.message();
    if (!locked)
        return listed;
    // unlock gives a false value on success, as open_contents does. The key is taken only after
    // it, and is kept so that a test can try it on a later container.
    EXPECT_FALSE(locked->unlock(typed)) << "the password no longer opens " << path;
    listed.key = locked->key();
    std::unique_ptr<UnlockedContainer> contents;
    EXPECT_FALSE(locked->open_contents(contents));
    if (!contents)
        return listed;
    listed.kind = contents->kind();
    listed.flags = contents->hide_flags();
    listed.name = contents->files().display_name();
    for (std::size_t i = 0; i < contents->files().count(); ++i)
        listed.files.emplace_back(contents->files().name(i), contents->files().size(i));
    return listed;
}

// A sealed container's public header, as stored: its salt, slots and commitment included.
struct PublicPart {
    // The bytes to compare before and after a rewrite, and whether the header says it has an admin
    // slot.
    std::vector<std::uint8_t> bytes;
    bool admin_slot = false;
};
PublicPart public_part(const std::string& path) {
    // The reader parses the header to learn its length, then the raw bytes are read separately and
    // cut to that length plus 32. No password is needed for this.
    FileSource source;
    EXPECT_FALSE(source.open(path));
    sealed::SealedReader reader(source);
    EXPECT_FALSE(reader.read_header());
    const std::vector<std::uint8_t> all = read_bytes(path);
    const auto length = static_cast<std::size_t>(reader.header().length) + 32;
    // The smaller of the two lengths is used, so a file shorter than its header claims does not
    // push the end iterator past the buffer.
    return {{all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(length, all.size()))},
            reader.header().has_admin_slot};
}

// merge_option goes among the options of merge, and kind is what open_with must then report for
// the container.
struct Kind {
    const char* label;
    ContainerKind kind;
    std::vector<std::string> merge_option;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Kind.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const Kind& kind, std::ostream* out) {
    *out << kind.label;
}

const auto both_kinds =
    ::testing::Values(Kind{"Scrambled", ContainerKind::scrambled, {"--scrambled"}},
                      Kind{"Sealed", ContainerKind::sealed, {}});

// The constructor writes the password file and the inputs but no container; a test calls
// make_container for that. The tree must stay declared ahead of container, whose initialiser asks
// it for a path.
class RuxEdit : public ::testing::TestWithParam<Kind> {
protected:
    RuxEdit() {
        password_file = tree.write("password", password + "\n");
        tree.write("in/a.txt", "alpha\n");
        tree.write("in/b.txt", "bravo\n");
        tree.write("in/dir/c.txt", "charlie\n");
        tree.write("in/dir/sub/d.txt", "delta\n");
        tree.write("new/b.txt", "bravo, the second\n");
    }

    RuxRun rux(std::vector<std::string> args) const {
        // The option goes in right after the subcommand, so args must not be empty: add, box.rux
        // becomes add, --password-file, the file, box.rux.
        args.insert(args.begin() + 1, {"--password-file", password_file});
        return run_rux(args);
    }

    // A container of a.txt and b.txt with the display name "box" and these hide flags.
    std::string make_container(const std::string& hide = "name,sizes") {
        // Files given one by one are stored under their last part, so in/a.txt becomes a.txt.
        std::vector<std::string> args = {"merge", "--name", "box", "--hide", hide};
        args.insert(args.end(), GetParam().merge_option.begin(), GetParam().merge_option.end());
        args.insert(args.end(), {container, tree.path("in/a.txt"), tree.path("in/b.txt")});
        const RuxRun run = rux(args);
        EXPECT_EQ(run.exit_code, 0) << describe(run);
        return container;
    }

    // A failed run is recorded as a failure of the test, and whatever was printed is still
    // returned.
    std::string cat(const std::string& name) const {
        const RuxRun run = rux({"cat", container, name});
        EXPECT_EQ(run.exit_code, 0) << describe(run);
        return run.out;
    }

    TempTree tree;
    std::string password_file;
    const std::string container = tree.path("box.rux");
};

using Files = std::vector<std::pair<std::string, std::uint64_t>>;

TEST_P(RuxEdit, AddAndRemoveKeepTheNameTheFlagsAndTheOtherFiles) {
    make_container();
    // With -r the names start below in/dir, which gives c.txt and sub\d.txt, without dir in front.
    const RuxRun add = rux({"add", container, "-r", tree.path("in/dir")});
    ASSERT_EQ(add.exit_code, 0) << describe(add);

    Listed added = open_with(container, password);
    EXPECT_EQ(added.kind, GetParam().kind);
    EXPECT_EQ(added.flags, hide_name | hide_sizes);
    EXPECT_EQ(added.name, "box");
    // The added files follow the stored ones. The sizes count the newline: charlie makes 8 and
    // delta 6.
    EXPECT_EQ(added.files, (Files{{"a.txt", 6}, {"b.txt", 6}, {"c.txt", 8}, {"sub\\d.txt", 6}}));
    EXPECT_EQ(cat("a.txt"), "alpha\n");
    EXPECT_EQ(cat("sub/d.txt"), "delta\n");

    // A folder's name takes everything below it.
    const RuxRun remove = rux({"remove", container, "a.txt", "sub"});
    ASSERT_EQ(remove.exit_code, 0) << describe(remove);
    const Listed removed = open_with(container, password);
    EXPECT_EQ(removed.flags, hide_name | hide_sizes);
    EXPECT_EQ(removed.name, "box");
    EXPECT_EQ(removed.files, (Files{{"b.txt", 6}, {"c.txt", 8}}));
    EXPECT_EQ(cat("b.txt"), "bravo\n");
    EXPECT_EQ(cat("c.txt"), "charlie\n");
    const RuxRun test = rux({"test", container});
    EXPECT_EQ(test.exit_code, 0) << describe(test);
    // The list holds the container and what the constructor wrote, so any other file left in the
    // folder fails the comparison.
    EXPECT_EQ(tree.files(),
              (std::vector<std::string>{"box.rux", "in/a.txt", "in/b.txt", "in/dir/c.txt",
                                        "in/dir/sub/d.txt", "new/b.txt", "password"}))
        << "a temporary file stays";
}

// A refusal writes nothing: the container stays byte for byte.
TEST_P(RuxEdit, RefusalsLeaveTheContainerAsItWas) {
    make_container();
    const std::vector<std::uint8_t> before = read_bytes(container);
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::string said;
    };
    // The second case names the stored a.txt ahead of the missing zulu.txt, so removing the names
    // one at a time would change the container before the refusal. All cases run on the same
    // container, which works only because each must leave it alone.
    const std::vector<Case> cases = {
        {"a name stored already",
         {"add", container, tree.path("new/b.txt")},
         "b.txt is in the container already"},
        {"a name not stored",
         {"remove", container, "a.txt", "zulu.txt"},
         "zulu.txt is not in the container"},
        {"the container itself", {"add", container, container}, "itself among the files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const RuxRun run = rux(c.args);
        EXPECT_EQ(run.exit_code, 2) << describe(run);
        EXPECT_TRUE(contains(run.err, c.said)) << run.err;
        EXPECT_EQ(read_bytes(container), before);
    }
    // Calls run_rux directly, since rux() would add the file with the right password. A wrong
    // password has its own exit code, 3, where the refusals above give 2.
    const RuxRun wrong = run_rux({"add", "--password-stdin", container, tree.path("in/a.txt")},
                                 with_input("wrong\n"));
    EXPECT_EQ(wrong.exit_code, 3) << describe(wrong);
    EXPECT_EQ(read_bytes(container), before);
    EXPECT_EQ(open_with(container, password).files, (Files{{"a.txt", 6}, {"b.txt", 6}}));
}

TEST_P(RuxEdit, ReplacePutsTheNewFileInTheStoredOnesPlace) {
    make_container();
    const RuxRun run = rux({"add", "--replace", container, tree.path("new/b.txt")});
    ASSERT_EQ(run.exit_code, 0) << describe(run);
    // b.txt is listed once, and its size goes from 6 to 18. The same command without --replace is
    // refused in the test above.
    EXPECT_EQ(open_with(container, password).files, (Files{{"a.txt", 6}, {"b.txt", 18}}));
    EXPECT_EQ(cat("b.txt"), "bravo, the second\n");
    EXPECT_EQ(cat("a.txt"), "alpha\n");
}

// A link to the container stays a link, and points to the new one.
TEST_P(RuxEdit, ALinkToTheContainerStaysALink) {
    make_container();
    const std::string link = tree.path("link.rux");
    fs::create_symlink(container, link);
    const RuxRun run = rux({"add", link, tree.path("in/dir/c.txt")});
    ASSERT_EQ(run.exit_code, 0) << describe(run);
    // is_symlink looks at the link itself. Renaming a new file over the link's own path would turn
    // it into a regular file and leave the container it pointed to unedited.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(open_with(link, password).files.size(), 3U);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RuxEdit, both_kinds, ByLabel());

// A sealed container written again gets a new salt, file key and admin slot: its public
// header is new even where every hide flag leaves nothing else in it, and the old key no
// longer opens it.
TEST(RuxEditSealed, WrittenAgainUnderNewKeys) {
    TempTree tree;
    const std::string password_file = tree.write("password", password + "\n");
    const std::string container = tree.path("box.rux");
    const std::string file = tree.write("a.txt", "alpha\n");
    // All four hide options are given, so the header carries no name, count or size whose change
    // could explain a difference later.
    ASSERT_EQ(run_rux({"merge", "--password-file", password_file, "--hide",
                       "name,count,names,sizes", container, file})
                  .exit_code,
              0);
    // Both are taken before the first rewrite. Two rewrites follow, a remove and an add, and the
    // header and key are checked after the second.
    const PublicPart before = public_part(container);
    const Listed old = open_with(container, password);
    const RuxRun remove = run_rux({"remove", "--password-file", password_file, container, "a.txt"});
    ASSERT_EQ(remove.exit_code, 0) << describe(remove);
    const RuxRun add =
        run_rux({"add", "--password-file", password_file, container, tree.write("b.txt", "b\n")});
    ASSERT_EQ(add.exit_code, 0) << describe(add);

    const PublicPart after = public_part(container);
    // The same length with other bytes: the layout stays as it was while the values in it change.
    EXPECT_EQ(after.bytes.size(), before.bytes.size());
    EXPECT_NE(after.bytes, before.bytes);
    EXPECT_EQ(open_with(container, password).files, (Files{{"b.txt", 2}}));
    ContainerFailure failure;
    // The new container must refuse the key that opened the old one, although the password is the
    // same.
    EXPECT_FALSE(open_unlocked(container, old.key, failure)) << "the old file key opens it";
}

// A sealed box.rux that holds a.txt, and the file its password is read from.
struct SealedBox {
    // The members are initialised before this body runs, in the order they are declared. The tree
    // has to come first, since the other two ask it for their paths.
    SealedBox() {
        EXPECT_EQ(run_rux({"merge", "--password-file", password_file, container,
                           tree.write("a.txt", "alpha\n")})
                      .exit_code,
                  0);
    }
    TempTree tree;
    std::string password_file = tree.write("password", password + "\n");
    std::string container = tree.path("box.rux");
};

// Every file removed leaves a container that lists nothing, and files can be added again.
TEST(RuxEditSealed, EveryFileRemovedAndAddedAgain) {
    SealedBox box;
    const std::string& password_file = box.password_file;
    const std::string& container = box.container;
    TempTree& tree = box.tree;
    // a.txt is the only file, so this leaves an empty container. open_with must still unlock it
    // with the password before the list is found empty.
    const RuxRun remove = run_rux({"remove", "--password-file", password_file, container, "a.txt"});
    ASSERT_EQ(remove.exit_code, 0) << describe(remove);
    EXPECT_TRUE(open_with(container, password).files.empty());
    const RuxRun add = run_rux(
        {"add", "--password-file", password_file, container, tree.write("b.txt", "bravo\n")});
    ASSERT_EQ(add.exit_code, 0) << describe(add);
    EXPECT_EQ(open_with(container, password).files, (Files{{"b.txt", 6}}));
}

using RuxEditAdmin = WithPrivateAdminFile<::testing::Test>;

// The admin slot follows the configuration of now, never the old file's.
TEST_F(RuxEditAdmin, TheAdminSlotIsTheOneConfiguredNow) {
    SealedBox box;
    const std::string& password_file = box.password_file;
    const std::string& container = box.container;
    TempTree& tree = box.tree;
    // The box starts without an admin slot, so the slot seen after the add can only come from the
    // rewrite.
    ASSERT_FALSE(public_part(container).admin_slot);

    ASSERT_FALSE(admin_password::set("admin-secret"));
    const RuxRun add = run_rux(
        {"add", "--password-file", password_file, container, tree.write("b.txt", "bravo\n")});
    ASSERT_EQ(add.exit_code, 0) << describe(add);
    EXPECT_TRUE(public_part(container).admin_slot);

    // An empty string means success. The container has a slot at this point, and the next rewrite
    // must drop it, which shows that slots are not carried over from the old file.
    ASSERT_EQ(use_private_admin_file(), "");
    const RuxRun remove = run_rux({"remove", "--password-file", password_file, container, "a.txt"});
    ASSERT_EQ(remove.exit_code, 0) << describe(remove);
    EXPECT_FALSE(public_part(container).admin_slot);
    EXPECT_EQ(open_with(container, password).files, (Files{{"b.txt", 6}}));
}

// A container whose first file is big enough that the rewrite is still streaming it when
// the signal comes: zeros, which scrambled are zeros, so the file costs no disk.
constexpr std::int64_t big_size = 256 * 1024 * 1024;

std::string big_scrambled(TempTree& tree) {
    std::string header;
    // The records state the sizes the body must have, in the same order: 268435456 bytes for
    // big.bin, then 1 for tiny.txt. The header is finished before it is scrambled in place as a
    // whole.
    append_header_start(header, password, hide_count, "big");
    append_record(header, "big.bin", big_size);
    append_record(header, "tiny.txt", 1);
    append_end_marker(header);
    swap_nibbles(reinterpret_cast<std::uint8_t*>(header.data()), header.size());
    const std::string path = tree.write("box.rux", header);
    // Growing the file fills the new part with zeros, which serve as the contents of both files.
    // The total is the header, big.bin and the single byte of tiny.txt.
    fs::resize_file(path, header.size() + static_cast<std::uintmax_t>(big_size) + 1);
    return path;
}

// The first word of command is the subcommand and goes before the container; the rest follow it.
// SMALL stands for the path of small.txt, which is known only once the test has its tree.
struct StopCase {
    const char* label;
    int signal_number;
    std::vector<std::string> command; // after the container
};

void PrintTo(const StopCase& stop, std::ostream* out) {
    *out << stop.label;
}

class RuxEditStop : public ::testing::TestWithParam<StopCase> {};

// Stopped while the new container is written, the old one stays byte for byte and the
// temporary file goes.
TEST_P(RuxEditStop, LeavesTheOldContainerWhole) {
    TempTree tree;
    const std::string container = big_scrambled(tree);
    tree.write("small.txt", "small\n");
    // The whole container is read into memory, over 256 MiB, and again at the end for the
    // comparison.
    const auto before = read_bytes(container);
    std::vector<std::string> args = {GetParam().command.front(), "--password-stdin", container};
    for (std::size_t i = 1; i < GetParam().command.size(); ++i)
        args.push_back(GetParam().command[i] == "SMALL" ? tree.path("small.txt")
                                                        : GetParam().command[i]);
    // Starts the program without waiting for it to end, so the test can act while the rewrite is
    // running.
    RuxProcess rewrite(args, with_input(password + "\n"));
    const std::string temporary = tree.path("t_box.rux0");
    // The temporary file shows that writing has begun. A signal sent sooner could end the program
    // before there was anything to clean up, and the test would prove nothing. The name waited for
    // must match the one the program uses, or the wait fails.
    ASSERT_TRUE(rewrite.wait_until([&] { return fs::exists(temporary); }))
        << describe(rewrite.finish());

    rewrite.send_signal(GetParam().signal_number);
    const RuxRun run = rewrite.finish();

    // The program must end by the signal itself, not by an ordinary exit code, so a calling shell
    // can tell that it was interrupted.
    EXPECT_EQ(run.signal, GetParam().signal_number) << describe(run);
    EXPECT_TRUE(contains(run.err, "was left as it was")) << run.err;
    EXPECT_FALSE(fs::exists(temporary)) << "the temporary file stays";
    EXPECT_EQ(read_bytes(container), before);
}

// The remove case takes out tiny.txt and not big.bin, so the large file still has to be copied and
// the signal has time to arrive.
INSTANTIATE_TEST_SUITE_P(Signals, RuxEditStop,
                         ::testing::Values(StopCase{"AddSigterm", SIGTERM, {"add", "SMALL"}},
                                           StopCase{"AddSigint", SIGINT, {"add", "SMALL"}},
                                           StopCase{
                                               "RemoveSighup", SIGHUP, {"remove", "tiny.txt"}}),
                         ByLabel());

} // namespace
} // namespace rux::test

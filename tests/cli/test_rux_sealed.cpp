// `rux info`, `list` and `extract` on sealed containers, run as a script runs them: the
// password from a file or standard input, the container written by the sealed writer.

#include "admin_password.h"
#include "rux/sealed/format.h"
#include "sealed_support.h"
#include "support/private_admin_file.h"
#include "support/rux_runner.h"
#include "support/temp_tree.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>

namespace fs = std::filesystem;

namespace {

using rux::test::Bytes;
using rux::test::CaseName;
using rux::test::PlainFile;
using rux::test::run_rux;
using rux::test::RuxOptions;
using rux::test::RuxRun;
using rux::test::seal;
using rux::test::SealOptions;
using rux::test::TempTree;

// No call to seal() in these tests names a password, yet the containers must open with this one:
// it has to stay the same as the one seal() uses by default.
const std::string password = "correct horse";
// The kind, and that the public header is not verified until the container is opened.
const std::string sealed_kind =
    "Kind: sealed (encrypted and authenticated: its password opens it)\n"
    "Not verified: what follows is checked only when the container is opened with its "
    "password.\n";
// The sizes 6 and 7 in the expected outputs count the newline at the end of each text. The
// backslash is the separator inside the container: list and info show it as stored, while extract
// writes dir/b.txt.
const std::vector<PlainFile> two_files = {{"a.txt", "alpha\n"}, {"dir\\b.txt", "bravo!\n"}};
const std::string two_files_listed = "Name: box\n1\ta.txt\t6\n2\tdir\\b.txt\t7\n";

using rux::test::contains;

// Runs rux with a home and configuration folders of its own inside tree, so the settings of
// whoever runs the tests do not change what it prints. The tests write a container, run rux on it,
// and compare its output, its exit code and the files under out.
class RuxSealed : public ::testing::Test {
protected:
    RuxSealed() {
        tree.make_folder("home/config");
        tree.make_folder("system");
        // The file ends with a newline, as an editor would leave it. It is not part of the
        // password, or the containers would not open.
        password_file = tree.write("password", password + "\n");
    }

    // The input is what rux reads from standard input. A password passed this way needs its own
    // newline, which the callers add.
    RuxOptions options(const std::string& input = {}) const {
        RuxOptions options;
        options.input = input;
        options.environment = {{"HOME", tree.path("home")},
                               {"XDG_CONFIG_HOME", tree.path("home/config")},
                               {"XDG_CONFIG_DIRS", tree.path("system")}};
        return options;
    }
    RuxRun rux(const std::vector<std::string>& args, const std::string& input = {}) const {
        return run_rux(args, options(input));
    }
    // The container is standard input.
    RuxRun rux_on_input(const std::vector<std::string>& args, const std::string& container) const {
        // Standard input carries the container here, so no password can be typed: a command that
        // needs one gets it from --password-file. The file is opened for each run, so a second
        // command reads it from the start again.
        RuxOptions piped = options();
        piped.input_file = container;
        return run_rux(args, piped);
    }

    // Returns the full path to pass to rux. Writing under a name already used replaces that
    // container, which the damage test relies on.
    std::string write_container(const std::string& name, const Bytes& bytes) {
        return tree.write(name, std::string(bytes.begin(), bytes.end()));
    }

    // Every file below out, each with its contents.
    std::map<std::string, std::string> exported() const {
        // A missing out folder gives an empty map, so a command that made no folder and one that
        // left it empty compare equal. Folders are passed over, and the keys are paths below out,
        // such as dir/b.txt.
        std::map<std::string, std::string> found;
        const fs::path root = tree.path("out");
        if (!fs::exists(root))
            return found;
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file())
                found[fs::relative(entry.path(), root).string()] =
                    rux::test::read_file(entry.path().string());
        return found;
    }

    TempTree tree;
    std::string password_file;
};

// One set of hide flags and the text info should print for it. The flags are bits that add up: 1
// hides the container's name, 2 the number of files, 4 the file names, 8 their sizes, so 12 hides
// names and sizes.
struct InfoCase {
    std::string name;
    int hide_flags;
    std::string out; // after the kind line
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace. Failures
// then show the case's name instead of its raw contents.
void PrintTo(const InfoCase& c, std::ostream* out) {
    *out << c.name;
}

// RuxSealed is already a Test, so the parameter comes in through WithParamInterface; TestWithParam
// would bring a second Test base.
class RuxSealedInfo : public RuxSealed, public ::testing::WithParamInterface<InfoCase> {};

// Only what the hide flags let through, in the older kind's lines, with no password asked.
TEST_P(RuxSealedInfo, ShowsThePublicHeaderAsTheHideFlagsAllow) {
    SealOptions sealing;
    sealing.hide_flags = GetParam().hide_flags;
    const std::string container = write_container("c.rux", seal(two_files, sealing));

    const RuxRun run = rux({"info", container});
    const RuxRun piped = rux_on_input({"info", "-"}, container);

    EXPECT_EQ(run.exit_code, 0) << rux::test::describe(run);
    // Compared whole, so a hidden field that leaked into the output, or a heading left without its
    // lines, fails the case.
    EXPECT_EQ(run.out, sealed_kind + GetParam().out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(piped.exit_code, 0) << rux::test::describe(piped);
    EXPECT_EQ(piped.out, run.out) << "standard input shows the same";
}

// The blank line belongs to the count: with flag 2 it goes along with it, and with flag 12 it
// stays although no heading follows. With one of names and sizes hidden, the heading changes to
// match what is left.
INSTANTIATE_TEST_SUITE_P(
    HideFlags, RuxSealedInfo,
    ::testing::Values(
        InfoCase{"NothingHidden", 0,
                 "Name: box\nNumber of files: 2\n\nFile names and sizes in bytes: \n"
                 "a.txt (6)\ndir\\b.txt (7)\n"},
        InfoCase{"NameHidden", 1,
                 "Number of files: 2\n\nFile names and sizes in bytes: \na.txt (6)\n"
                 "dir\\b.txt (7)\n"},
        InfoCase{"CountHidden", 2,
                 "Name: box\nFile names and sizes in bytes: \na.txt (6)\ndir\\b.txt (7)\n"},
        InfoCase{"NamesHidden", 4,
                 "Name: box\nNumber of files: 2\n\nFile sizes in bytes: \n6\n7\n"},
        InfoCase{"SizesHidden", 8,
                 "Name: box\nNumber of files: 2\n\nFile names: \na.txt\ndir\\b.txt\n"},
        InfoCase{"NamesAndSizesHidden", 12, "Name: box\nNumber of files: 2\n\n"},
        InfoCase{"CountNamesAndSizesHidden", 14, "Name: box\n"},
        InfoCase{"EverythingHidden", 15, ""}),
    CaseName{});

// Two headers that are refused for different reasons, and the message must tell which. Nothing
// goes to standard output, so a script cannot take part of a refused header for an answer.
TEST_F(RuxSealed, InfoRefusesAHeaderThatDoesNotCheckWithItsReason) {
    const RuxRun version = rux({"info", rux::test::data_path("sealed/header-version-3.rux")});
    const RuxRun limits = rux({"info", rux::test::data_path("sealed/header-memlimit-4-gib.rux")});

    EXPECT_EQ(version.exit_code, 2);
    EXPECT_EQ(version.out, "");
    EXPECT_EQ(version.err, "rux info: Sealed containers of version 3 are not supported (this "
                           "program reads versions 1 and 2).\n");
    EXPECT_EQ(limits.exit_code, 2);
    EXPECT_TRUE(contains(limits.err, "limits are out of range")) << limits.err;
}

// A line typed as the password and the exit code it leads to: 0 when it opens the container, 3
// when it does not. That is a different code from the 2 for a container that is damaged or
// refused.
struct PasswordCase {
    std::string name;
    std::string typed;
    int exit_code;
};

void PrintTo(const PasswordCase& c, std::ostream* out) {
    *out << c.name;
}

class RuxSealedPassword : public RuxSealed, public ::testing::WithParamInterface<PasswordCase> {};

// The password is the key's: anything else, however close, opens nothing and writes nothing.
TEST_P(RuxSealedPassword, OnlyTheSealingPasswordListsAndExtracts) {
    const std::string container = write_container("c.rux", seal(two_files));
    // The expected exit code decides the rest: on success the listing, the files and an empty
    // standard error, otherwise the one message and nothing written.
    const bool right = GetParam().exit_code == 0;

    // The newline is added here, so the case with an empty password sends an empty line and not an
    // input that ends at once.
    const RuxRun list = rux({"list", "--password-stdin", container}, GetParam().typed + "\n");
    const RuxRun extract =
        rux({"extract", "--password-stdin", container, tree.path("out")}, GetParam().typed + "\n");

    EXPECT_EQ(list.exit_code, GetParam().exit_code) << rux::test::describe(list);
    EXPECT_EQ(list.out, right ? two_files_listed : "");
    EXPECT_EQ(list.err, right ? "" : "rux list: Incorrect password.\n");
    EXPECT_EQ(extract.exit_code, GetParam().exit_code) << rux::test::describe(extract);
    EXPECT_EQ(extract.err, right ? "" : "rux extract: Incorrect password.\n");
    using Files = std::map<std::string, std::string>;
    const Files written = {{"a.txt", "alpha\n"}, {"dir/b.txt", "bravo!\n"}};
    EXPECT_EQ(exported(), right ? written : Files{});
}

// The near misses differ from the password in the case of one letter and by one character too
// many, so comparing loosely, or just the beginning, would be caught.
INSTANTIATE_TEST_SUITE_P(Passwords, RuxSealedPassword,
                         ::testing::Values(PasswordCase{"TheOne", password, 0},
                                           PasswordCase{"OtherCase", "Correct horse", 3},
                                           PasswordCase{"OneMore", password + "!", 3},
                                           PasswordCase{"Empty", "", 3}),
                         CaseName{});

// A container on standard input is read once: the password comes from a file, and the key
// derived for the listing is the one the export uses.
TEST_F(RuxSealed, ListsAndExtractsFromStandardInput) {
    const std::string container = write_container("c.rux", seal(two_files));

    const RuxRun list = rux_on_input({"list", "--password-file", password_file, "-"}, container);
    // The same path given as the last argument in other tests is replaced by "-", and the export
    // folder still follows it.
    const RuxRun extract = rux_on_input(
        {"extract", "--password-file", password_file, "-", tree.path("out")}, container);

    EXPECT_EQ(list.exit_code, 0) << rux::test::describe(list);
    EXPECT_EQ(list.out, two_files_listed);
    EXPECT_EQ(extract.exit_code, 0) << rux::test::describe(extract);
    EXPECT_EQ(exported(), (std::map<std::string, std::string>{{"a.txt", "alpha\n"},
                                                              {"dir/b.txt", "bravo!\n"}}));
}

// Piece 1 holds the listing and the first file exactly, piece 2 the second file: a flipped byte
// in piece 2 leaves the first file whole and names the second.
TEST_F(RuxSealed, DamageInALaterPieceNamesItsFileAndRemovesIt) {
    // The 3 is the length of the name box and each 5 the length of a.bin or b.txt; the other terms
    // do not depend on the names. The sum is 39, so a.bin gets piece_size - 39 bytes and ends
    // where piece 1 does. A change to a name here must change the sum too, or part of a file would
    // move to the other piece.
    const std::size_t listing_length = 2 + 3 + 4 + (2 + 5 + 8) + (2 + 5 + 8);
    const std::vector<PlainFile> files = {
        {"a.bin", rux::test::patterned_text(rux::sealed::piece_size - listing_length)},
        {"b.txt", "the second file\n"}};
    Bytes bytes = seal(files);
    // The third byte from the end lies in the last piece, which holds b.txt. One changed byte is
    // enough for the whole piece to fail.
    bytes[bytes.size() - 3] ^= 0xFF;
    const std::string container = write_container("c.rux", bytes);

    const RuxRun run =
        rux({"extract", "--password-file", password_file, container, tree.path("out")});

    EXPECT_EQ(run.exit_code, 2) << rux::test::describe(run);
    EXPECT_TRUE(contains(run.err, "b.txt")) << run.err;
    EXPECT_TRUE(contains(run.err, "damaged")) << run.err;
    // The file from the good piece stays with its full contents, while b.txt must be gone and not
    // left empty or partly written.
    EXPECT_EQ(exported(), (std::map<std::string, std::string>{{"a.bin", files[0].contents}}));
}

// Every single byte flipped and every shorter length of a small container: refused with exit
// 2, and whatever is in the export folder afterwards is a file exactly as it was sealed.
TEST_F(RuxSealed, EveryFlippedByteAndEveryCutIsRefusedAndLeavesNoDamagedFile) {
    const Bytes good = seal(two_files);
    const std::map<std::string, std::string> sealed_files = {{"a.txt", "alpha\n"},
                                                             {"dir/b.txt", "bravo!\n"}};
    struct Damage {
        std::string label;
        Bytes bytes;
    };
    // Two damaged copies for each byte of the container: one with that byte flipped, one cut off
    // just before it. The container is kept small because each copy costs a full run of rux, key
    // derivation included.
    std::vector<Damage> damages;
    for (std::size_t i = 0; i < good.size(); ++i) {
        Bytes flipped = good;
        // Turns over all eight bits, so the byte is different whatever it was: 0x41 becomes 0xBE.
        flipped[i] ^= 0xFF;
        damages.push_back({"byte " + std::to_string(i) + " flipped", std::move(flipped)});
    }
    // Starts at 0, the empty file, and stops one byte short of the whole, which would be a good
    // container.
    for (std::size_t length = 0; length < good.size(); ++length)
        damages.push_back({"cut to " + std::to_string(length) + " bytes",
                           Bytes(good.begin(), good.begin() + static_cast<long>(length))});

    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.label);
        // Without this a file written for an earlier copy would be counted as left by this one.
        fs::remove_all(tree.path("out"));
        const std::string container = write_container("c.rux", damage.bytes);

        const RuxRun run =
            rux({"extract", "--password-file", password_file, container, tree.path("out")});

        EXPECT_EQ(run.exit_code, 2) << rux::test::describe(run);
        EXPECT_FALSE(run.err.empty());
        // No file has to be there: which ones were finished before the damage was met depends on
        // where it lies. Those that are there must have a sealed name and exactly its contents.
        for (const auto& [name, contents] : exported()) {
            // ASSERT and not EXPECT, because at() below throws for a name the map does not have.
            ASSERT_TRUE(sealed_files.contains(name)) << "a file the container never held: " << name;
            EXPECT_EQ(contents, sealed_files.at(name)) << name << " left as if whole";
        }
    }
}

using RuxSealedAdmin = rux::test::WithPrivateAdminFile<RuxSealed>;

// Different from the container's password, so that each case shows which of the two was accepted.
const std::string admin_secret = "admin-secret";

// With an admin slot the admin password opens it; without one rux says so and asks for the
// container's own password, from the same place.
TEST_F(RuxSealedAdmin, TheAdminKeyOpensOnlyContainersSealedForIt) {
    // The admin password has to be set before its public key can be read, and the slot is sealed
    // for that key. The fixture gives the test an admin file of its own.
    ASSERT_FALSE(rux::admin_password::set(admin_secret));
    const auto admin_key = rux::admin_password::public_key();
    ASSERT_TRUE(admin_key);
    SealOptions with_slot;
    with_slot.admin_key = *admin_key;
    const std::string slotted = write_container("slot.rux", seal(two_files, with_slot));
    const std::string plain = write_container("plain.rux", seal(two_files));
    const std::string other_key = rux::test::data_path("sealed/admin-other-key.rux");
    const std::string kit_listed = "Name: kit\n1\ta.txt\t6\n2\tdir\\b.txt\t6\n";
    const std::string no_slot = "sealed without an admin key: its own password is needed";
    const std::string other_slot = "sealed for another admin key: its own password is needed";

    // The first line goes to the admin password if the container has a slot, and otherwise
    // straight to the container's own. So the plain container opens with one line, its own
    // password, while the one with another key's slot uses up the admin's line first and then
    // needs a second. In a slot made for this admin key, the container's own password counts as a
    // wrong admin password: exit code 3, with no second question.
    const struct {
        const char* label;
        std::string container;
        std::string typed; // the lines on standard input: the admin's, then the container's
        int exit_code;
        std::string listed;
        std::string told; // why the container's own password is asked for
    } cases[] = {
        {"slot, admin password", slotted, admin_secret, 0, two_files_listed, ""},
        {"slot, its own password", slotted, password, 3, "", ""},
        {"no slot, its own password", plain, password, 0, two_files_listed, no_slot},
        {"no slot, admin password", plain, admin_secret, 3, "", no_slot},
        {"another key's slot, then its own password", other_key, admin_secret + "\nkit-password", 0,
         kit_listed, other_slot},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(tree.path("out"));
        const RuxRun list =
            rux({"list", "--admin", "--password-stdin", c.container}, c.typed + "\n");
        const RuxRun extract =
            rux({"extract", "--admin", "--password-stdin", c.container, tree.path("out")},
                c.typed + "\n");

        EXPECT_EQ(list.exit_code, c.exit_code) << rux::test::describe(list);
        EXPECT_EQ(list.out, c.listed);
        if (!c.told.empty()) {
            EXPECT_TRUE(contains(list.err, c.told)) << list.err;
        }
        // Checked in both directions: a container that the admin key fits must not print the hint,
        // and the next line does the same for a wrong password.
        EXPECT_EQ(contains(list.err, "own password is needed"), !c.told.empty()) << list.err;
        EXPECT_EQ(contains(list.err, "Incorrect password."), c.exit_code == 3) << list.err;
        EXPECT_EQ(extract.exit_code, c.exit_code) << rux::test::describe(extract);
        // Both kinds of container in the table hold two files, so a count is enough to tell a full
        // export from none.
        EXPECT_EQ(exported().size(), c.exit_code == 0 ? 2u : 0u);
        // Neither password may be repeated in any output of the two commands, whether they succeed
        // or fail.
        EXPECT_FALSE(contains(list.out + list.err + extract.out + extract.err, admin_secret));
        EXPECT_FALSE(contains(list.out + list.err + extract.out + extract.err, password));
    }
}

} // namespace

// The admin password file at its fixed path: where it lies whatever the environment says,
// who may have written it, what it holds, and the admin key pair it keeps for sealed
// containers. A private folder stands in for the machine's own.

#include "admin_password.h"
#include "rux/sealed/admin_key.h"
#include "rux/sealed/reader.h"
#include "rux/sealed/writer.h"
#include "support/private_admin_file.h"
#include "support/temp_tree.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace admin = rux::admin_password;
using rux::test::TempTree;

// The mask drops the file type bits and keeps the permissions with the setuid, setgid and sticky
// bits. stat follows links, so for a link this is the mode of its target.
mode_t mode_of(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

std::string folder() {
    return fs::path(admin::file_path()).parent_path().string();
}

// The full message for a reason. Tests compare the whole text, so a file refused for a different
// reason than the intended one fails them.
std::string refused(const std::string& why) {
    return "The admin password file " + admin::file_path() + " is refused: " + why + ".";
}

class AdminPasswordFile : public rux::test::WithPrivateAdminFile<::testing::Test> {
protected:
    static std::string stored() { return rux::test::read_file(admin::file_path()); }
    static void store(const std::string& text) {
        std::ofstream(admin::file_path(), std::ios::binary | std::ios::trunc) << text;
    }
    // The stored text with one key's value replaced.
    static void replace_value(const std::string& key, const std::string& value) {
        // The newline in the pattern keeps the key from matching in the middle of a line, and the
        // value runs to the line's end. A key that is not found leaves the text unchanged. The
        // value is used as a replacement format, in which $& or $1 would be expanded; the $ signs
        // of the hashes used below come through as they are.
        store(std::regex_replace(stored(), std::regex("\n" + key + "=[^\n]*"),
                                 "\n" + key + "=" + value));
    }
};

// Both variables point at an empty folder, where a settings lookup guided by the environment would
// put its file. That folder must stay empty while the file appears at its built-in path.
TEST_F(AdminPasswordFile, LiesAtItsFixedPlaceWhateverTheEnvironmentSays) {
    TempTree tree;
    setenv("XDG_CONFIG_DIRS", tree.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", tree.path().c_str(), 1);
    ASSERT_FALSE(admin::set("Fixed-Admin"));
    EXPECT_EQ(admin::file_path(), RUX_ADMIN_PASSWORD_FILE_FOR_TESTS);
    EXPECT_TRUE(fs::is_regular_file(admin::file_path()));
    EXPECT_TRUE(tree.files().empty());
    EXPECT_TRUE(admin::verify("Fixed-Admin"));
}

TEST_F(AdminPasswordFile, IsReadableByEveryoneWhateverTheUmask) {
    // Under this mask a file created with 0644 would end up as 0600, so the mode checked below
    // shows that the umask does not decide it. The old mask is put back before the first ASSERT,
    // which could leave the test early, because the mask belongs to the whole process.
    const mode_t old_mask = ::umask(077);
    const auto refusal = admin::set("Private-Umask");
    ::umask(old_mask);
    ASSERT_FALSE(refusal) << refusal.message();
    EXPECT_EQ(mode_of(admin::file_path()), 0644u);
    EXPECT_EQ(fs::directory_iterator(folder())->path(), fs::path(admin::file_path()))
        << "no temporary file is left";
}

// Whoever could have written the file could have put their own hash in it.
TEST_F(AdminPasswordFile, RefusesAFileThatAnyoneButRootCouldHaveWritten) {
    // Each change leaves the contents of the file alone and spoils only its ownership, its
    // permissions or the way it is reached. The sticky bit in 01777 does not excuse a folder that
    // others can write to.
    const struct {
        const char* name;
        std::function<void()> change;
        std::string message;
    } cases[] = {
        {"owned by another user",
         [] { ASSERT_EQ(::chown(admin::file_path().c_str(), 65534, 0), 0); },
         refused("it must be owned by root and writable by nobody else")},
        {"writable by its group", [] { fs::permissions(admin::file_path(), fs::perms(0664)); },
         refused("it must be owned by root and writable by nobody else")},
        {"writable by others", [] { fs::permissions(admin::file_path(), fs::perms(0646)); },
         refused("it must be owned by root and writable by nobody else")},
        {"folder writable by others", [] { fs::permissions(folder(), fs::perms(01777)); },
         refused("its folder must be owned by root and writable by nobody else")},
        {"a link",
         [] {
             // The real file keeps its owner and mode, so only the link itself can be the reason.
             // The expected text is the system's message for ELOOP, which open reports for a link
             // when told not to follow one.
             fs::rename(admin::file_path(), folder() + "/real");
             fs::create_symlink(folder() + "/real", admin::file_path());
         },
         refused("Too many levels of symbolic links")},
    };
    // Each case starts from a new private file and a folder set back to 0755, as an earlier case
    // may have left either spoiled. The successful verify before the change shows that the refusal
    // comes from the change alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(rux::test::use_private_admin_file(), "");
        fs::permissions(folder(), fs::perms(0755));
        ASSERT_FALSE(admin::set("Refused-Admin"));
        ASSERT_TRUE(admin::verify("Refused-Admin"));
        c.change();
        EXPECT_FALSE(admin::is_configured());
        EXPECT_FALSE(admin::verify("Refused-Admin"));
        EXPECT_FALSE(admin::public_key());
        EXPECT_EQ(admin::refusal().message(), c.message);
    }
    fs::permissions(folder(), fs::perms(0755));
}

TEST_F(AdminPasswordFile, OnlyRootCanSetIt) {
    // Privileges are dropped in a child process, because giving up the real, effective and saved
    // ids cannot be undone and later tests still need root.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once the user id is no longer root, the process may not change its
        // group. The child then leaves through _exit, which skips the exit handlers and buffered
        // output inherited from the parent, and reports 0 only if both the drop and the expected
        // refusal happened.
        const bool dropped =
            ::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0;
        const auto refusal = admin::set("User-Admin");
        ::_exit(dropped && refusal && refusal.message().starts_with("only root can set it") ? 0
                                                                                            : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(fs::exists(admin::file_path()));
}

TEST_F(AdminPasswordFile, KeepsAKeyPairWhoseSecretKeyOpensOnlyWithTheAdminPassword) {
    EXPECT_FALSE(admin::public_key());
    ASSERT_FALSE(admin::set("Key-Admin"));
    const auto public_key = admin::public_key();
    ASSERT_TRUE(public_key);

    rux::sealed::AdminSecretKey key;
    // Differs from the password only in the case of one letter.
    EXPECT_EQ(admin::unlock_secret_key("key-admin", key).message(), "Incorrect password.");
    ASSERT_FALSE(admin::unlock_secret_key("Key-Admin", key));
    EXPECT_EQ(key.public_key(), *public_key);

    // A container sealed for the configured key opens with the key the password unlocks.
    const rux::sealed::Listing listing{"box", {{"a.txt", 5}}};
    std::vector<std::uint8_t> container;
    rux::sealed::SealedWriter writer([&](std::span<const std::uint8_t> bytes) {
        container.insert(container.end(), bytes.begin(), bytes.end());
        return rux::Failure();
    });
    const std::string contents = "alpha";
    // The user's password is not the admin's, so the unlock by key further down can only succeed
    // through the admin public key given here.
    ASSERT_FALSE(writer.begin({"the user's own", 0, &listing, public_key}));
    ASSERT_FALSE(writer.append({reinterpret_cast<const std::uint8_t*>(contents.data()), 5}));
    ASSERT_FALSE(writer.end_record());
    ASSERT_FALSE(writer.finish());
    rux::MemorySource source(container);
    rux::sealed::SealedReader reader(source);
    ASSERT_FALSE(reader.read_header());
    EXPECT_FALSE(reader.unlock(key));

    // A new password makes a new key pair.
    ASSERT_FALSE(admin::set("Other-Admin"));
    EXPECT_NE(admin::public_key(), public_key);
}

// Values a hostile file could hold: each refused before any key derivation is started.
TEST_F(AdminPasswordFile, AHostileFileIsRefusedBeforeAnyKeyDerivation) {
    // Limits far too high (4194304 KiB is 4 GiB), a hash of another Argon2 variant, a salt of a
    // single byte and a public key that is not hexadecimal. The exact messages show which check
    // turned the file away.
    const struct {
        const char* key;
        std::string value;
        std::string message;
    } cases[] = {
        {"secret_key_opslimit", "1000000", refused("its admin key's limits are out of range")},
        {"secret_key_memlimit_kib", "4194304", refused("its admin key's limits are out of range")},
        {"password_hash", "$argon2id$v=19$m=4194304,t=2,p=1$c2FsdHNhbHQ$aGFzaA",
         refused("its password hash's limits are out of range")},
        {"password_hash", "$argon2i$v=19$m=65536,t=2,p=1$c2FsdHNhbHQ$aGFzaA",
         refused("its password hash is not an Argon2id hash")},
        {"secret_key_salt", "00", refused("its admin key is incomplete or damaged")},
        {"public_key", "zz", refused("its admin key is incomplete or damaged")},
    };
    for (const auto& c : cases) {
        // Setting the password again writes a good file, so each case has one bad value and not
        // those of earlier cases too.
        ASSERT_FALSE(admin::set("Hostile-Admin"));
        replace_value(c.key, c.value);
        EXPECT_EQ(admin::refusal().message(), c.message) << c.key;
        EXPECT_FALSE(admin::verify("Hostile-Admin")) << c.key;
    }
    ASSERT_FALSE(admin::set("Hostile-Admin"));
    // A line in the usual key=value form is refused as well when its key is unknown, even though
    // everything else in the file is valid.
    store(stored() + "unknown_key=1\n");
    EXPECT_EQ(admin::refusal().message(), refused("it holds a line that is not one of its own"));
}

// The same password is set twice, so it unlocks the secret key in either file. Only the comparison
// of the unlocked key with the stored public key can catch the exchange, and the caller's key must
// then be left empty.
TEST_F(AdminPasswordFile, ASecretKeyThatIsNotThePublicKeysIsNeverUsed) {
    ASSERT_FALSE(admin::set("Swapped-Admin"));
    const std::string first = stored();
    ASSERT_FALSE(admin::set("Swapped-Admin"));
    // The second file's public key with the first file's secret key.
    const std::smatch first_key = [&] {
        // The match holds iterators into first, not copies of its text, so that string must stay
        // alive and unchanged until the value is taken out below. The file on disk is the second
        // one and receives the first one's public key.
        std::smatch match;
        std::regex_search(first, match, std::regex("\npublic_key=([0-9a-f]+)"));
        return match;
    }();
    replace_value("public_key", first_key[1].str());
    rux::sealed::AdminSecretKey key;
    EXPECT_EQ(admin::unlock_secret_key("Swapped-Admin", key).message(),
              "The admin secret key does not belong to the admin public key.");
    EXPECT_TRUE(key.empty());
}

// Qt Core alone costs `rux` several MiB of memory at start.
TEST(CommandLine, LoadsNoQt) {
    // The quotes keep a path with spaces in one piece, and error output is merged in so that a
    // failing ldd explains itself in the test's message.
    const std::string command = std::string("ldd '") + RUX_CLI_PATH + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string libraries;
    std::array<char, 4096> chunk{};
    // fread gives 0 at the end of the output, which ends the loop. Only then is the pipe closed,
    // and pclose returns the command's exit status.
    while (const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), pipe))
        libraries.append(chunk.data(), got);
    ASSERT_EQ(::pclose(pipe), 0) << libraries;
    // Finding libc proves that ldd really listed the libraries; without it, empty or unexpected
    // output would pass the Qt check below.
    EXPECT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("libQt"), std::string::npos) << libraries;
}

} // namespace

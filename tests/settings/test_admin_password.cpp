// The admin password as an Argon2id hash in the admin password file (a private one).

#include "admin_password.h"
#include "private_stores.h"
#include "rux/wipe.h"
#include "support/private_admin_file.h"

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>

namespace {

namespace admin = rux::admin_password;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class SettingsAdminPassword : public rux::test::WithPrivateAdminFile<rux::test::PrivateStores> {
protected:
    // Reads the raw file without going through the admin functions, and gives "" when there is
    // none.
    static std::string stored() { return bytes_of(QString::fromStdString(admin::file_path())); }
    // Replaces the whole file with the text as given, so a test can plant contents that admin::set
    // would not write.
    static void store(const std::string& text) {
        std::ofstream(admin::file_path(), std::ios::binary | std::ios::trunc) << text;
    }
};

// A missing file is not an error: there is no refusal, just nothing configured. Planted contents
// that cannot be used do give one, as a later test checks.
TEST_F(SettingsAdminPassword, WithNoneConfiguredNothingLogsIn) {
    EXPECT_FALSE(admin::is_configured());
    EXPECT_FALSE(admin::refusal());
    for (const char* typed : {"", "admin", "Adm1n-Secret"})
        EXPECT_FALSE(admin::verify(typed)) << typed;
}

TEST_F(SettingsAdminPassword, OnlyTheExactTextLogsIn) {
    ASSERT_FALSE(admin::set("Adm1n-Secret"));
    EXPECT_TRUE(admin::is_configured());
    // Near misses in case, length and surrounding spaces, to show that the typed text is neither
    // trimmed nor folded before it is hashed.
    const struct {
        const char* typed;
        bool accepted;
    } cases[] = {
        {"Adm1n-Secret", true},   {"adm1n-secret", false},
        {"ADM1N-SECRET", false},  {"Adm1n-Secre", false},
        {"Adm1n-Secret ", false}, {" Adm1n-Secret", false},
        {"Adm1n-Secret2", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(admin::verify(c.typed), c.accepted) << '"' << c.typed << '"';
}

TEST_F(SettingsAdminPassword, TheFileHoldsOnlyAnArgon2idHashAndTheKeys) {
    const std::string password = "Plain-Admin-Text";
    ASSERT_FALSE(admin::set(password));
    // The leading newline in the patterns below pins each key to the start of a line. The memory
    // cost m counts KiB, so 262144 is 256 MiB.
    const std::string text = stored();
    EXPECT_EQ(text.find(password), std::string::npos);
    // At the admin key's limits, far above a container's: every account can read the file.
    EXPECT_THAT(text, HasSubstr("\npassword_hash=$argon2id$v=19$m=262144,t=4,p=1$"));
    EXPECT_THAT(text, HasSubstr("\npublic_key="));
    EXPECT_THAT(text, HasSubstr("\nsecret_key="));
}

TEST_F(SettingsAdminPassword, ANewPasswordReplacesTheOldOne) {
    ASSERT_FALSE(admin::set("First-Admin"));
    ASSERT_FALSE(admin::set("Second-Admin"));
    EXPECT_FALSE(admin::verify("First-Admin"));
    EXPECT_TRUE(admin::verify("Second-Admin"));
}

// The refusal has to come before the file is touched, otherwise the old hash would be lost; the
// last check proves that it still verifies.
TEST_F(SettingsAdminPassword, AnEmptyPasswordIsRefusedAndTheOldOneStays) {
    ASSERT_FALSE(admin::set("Kept-Admin"));
    const auto refused = admin::set("");
    ASSERT_TRUE(refused);
    EXPECT_THAT(refused.message(), HasSubstr("empty"));
    EXPECT_TRUE(admin::verify("Kept-Admin"));
}

TEST_F(SettingsAdminPassword, APlainTextPutInTheFileNeverLogsIn) {
    // A value that is not a hash, a hash cut short and a line without a key. Each must count as
    // not configured and also give a refusal, so that a damaged file can be told from a missing
    // one.
    for (const char* line :
         {"password_hash=letmein", "password_hash=$argon2id$v=19$broken", "letmein"}) {
        store(std::string(line) + "\n");
        EXPECT_FALSE(admin::is_configured()) << line;
        EXPECT_FALSE(admin::verify("letmein")) << line;
        EXPECT_TRUE(admin::refusal()) << line;
    }
}

TEST_F(SettingsAdminPassword, AFileThatCannotBeWrittenIsReported) {
    // A directory at the file's own path makes the write fail even for root, whom permission bits
    // would not stop.
    std::filesystem::create_directory(admin::file_path());
    const auto refused = admin::set("Unstored-Admin");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused.message(), "cannot write " + admin::file_path() + ": Is a directory");
    EXPECT_FALSE(admin::is_configured());
}

TEST(SettingsAdminPasswordWipe, LeavesNoTypedTextBehind) {
    std::string typed = "Typed-Admin";
    rux::wipe(typed);
    EXPECT_TRUE(typed.empty());
}

} // namespace

// The admin password as an Argon2id hash in a private system configuration.

#include "admin_password.h"
#include "private_stores.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>

namespace {

namespace admin = rux::admin_password;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const QString hash_path = QStringLiteral("admin/password_hash");

using SettingsAdminPassword = rux::test::PrivateStores;

TEST_F(SettingsAdminPassword, WithNoneConfiguredNothingLogsIn) {
    EXPECT_FALSE(admin::is_configured());
    for (const char* typed : {"", "admin", "Adm1n-Secret"})
        EXPECT_FALSE(admin::verify(typed)) << typed;
}

TEST_F(SettingsAdminPassword, OnlyTheExactTextLogsIn) {
    ASSERT_EQ(admin::set("Adm1n-Secret"), std::nullopt);
    EXPECT_TRUE(admin::is_configured());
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

TEST_F(SettingsAdminPassword, TheConfigurationHoldsOnlyAnArgon2idHash) {
    const std::string password = "Plain-Admin-Text";
    ASSERT_EQ(admin::set(password), std::nullopt);
    EXPECT_EQ(bytes_of(configuration_file()).find(password), std::string::npos);
    EXPECT_THAT(raw_value(configuration_file(), hash_path).toStdString(), StartsWith("$argon2id$"));
}

TEST_F(SettingsAdminPassword, ANewPasswordReplacesTheOldOne) {
    ASSERT_EQ(admin::set("First-Admin"), std::nullopt);
    ASSERT_EQ(admin::set("Second-Admin"), std::nullopt);
    EXPECT_FALSE(admin::verify("First-Admin"));
    EXPECT_TRUE(admin::verify("Second-Admin"));
}

TEST_F(SettingsAdminPassword, AnEmptyPasswordIsRefusedAndTheOldOneStays) {
    ASSERT_EQ(admin::set("Kept-Admin"), std::nullopt);
    const auto refused = admin::set("");
    ASSERT_TRUE(refused);
    EXPECT_THAT(*refused, HasSubstr("empty"));
    EXPECT_TRUE(admin::verify("Kept-Admin"));
}

TEST_F(SettingsAdminPassword, APlainTextPutInTheConfigurationNeverLogsIn) {
    for (const char* stored : {"letmein", "$argon2id$v=19$m=65536,t=2,p=1$broken"}) {
        write_raw_value(configuration_file(), hash_path, stored);
        EXPECT_FALSE(admin::is_configured()) << stored;
        EXPECT_FALSE(admin::verify("letmein")) << stored;
    }
}

TEST_F(SettingsAdminPassword, AConfigurationThatCannotBeWrittenIsReported) {
    tree.write("blocker", "a file, not a folder");
    use_system_folder("blocker/system");
    const auto refused = admin::set("Unstored-Admin");
    ASSERT_TRUE(refused);
    EXPECT_THAT(*refused, HasSubstr("cannot write the system configuration " +
                                    configuration_file().toStdString()));
    EXPECT_THAT(*refused, HasSubstr("Not a directory"));
    EXPECT_FALSE(admin::is_configured());
}

TEST(SettingsAdminPasswordWipe, LeavesNoTypedTextBehind) {
    std::string typed = "Typed-Admin";
    admin::wipe(typed);
    EXPECT_TRUE(typed.empty());
}

} // namespace

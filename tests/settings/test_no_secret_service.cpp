// The settings store on a desktop where no Secret Service answers: no session bus at all.

#include "private_stores.h"
#include "secret_store.h"
#include "settings.h"

#include <chrono>
#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using rux::read_setting;
using rux::write_setting;
using ::testing::HasSubstr;

const QString merge_section = QStringLiteral("merge_form");
const QString pw_key = QStringLiteral("pw");
// The name under which the INI file holds the password entry: section, slash, key. It must match
// the two constants above.
const QString pw_path = QStringLiteral("merge_form/pw");

class SettingsWithoutSecretService : public rux::test::PrivateStores {
protected:
    void SetUp() override {
        // Replaced by hand because this override hides the fixture's own SetUp, which makes the
        // folders private.
        PrivateStores::SetUp();
        // Before anything connects: a bus address where nothing listens.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/rux-no-bus", 1);
        rux::set_secret_timeout(std::chrono::seconds(20));
    }
};

TEST_F(SettingsWithoutSecretService, RememberingAPasswordFailsClearlyAndStoresNothingReadable) {
    const QString password = QStringLiteral("Q7#kLm!zR2");
    const auto refused = write_setting(merge_section, pw_key, password);
    ASSERT_TRUE(refused);
    EXPECT_THAT(refused.message(), HasSubstr("Secret Service"));
    EXPECT_EQ(bytes_of(settings_file()).find(password.toStdString()), std::string::npos);
    EXPECT_EQ(read_setting(merge_section, pw_key), QString());
}

TEST_F(SettingsWithoutSecretService, AFailedWriteClearsAnOlderReference) {
    // Planted past the store, in the form of a reference left by an earlier successful write.
    write_raw_value(settings_file(), pw_path,
                    QStringLiteral("secret-service:0123456789abcdef0123456789abcdef"));
    // With no service to resolve it, the reference reads as empty and its own text is not handed
    // out as a password.
    EXPECT_EQ(read_setting(merge_section, pw_key), QString());
    ASSERT_TRUE(write_setting(merge_section, pw_key, QStringLiteral("Newer-Pass")));
    // If the old reference stayed, a later read with the service back could return the password
    // that the user had meant to replace.
    EXPECT_EQ(raw_value(settings_file(), pw_path), QString());
}

TEST_F(SettingsWithoutSecretService, AnEmptyPasswordAndOtherValuesNeedNoSecretService) {
    // No failure is expected here: an empty password leaves nothing to keep secret.
    EXPECT_FALSE(write_setting(merge_section, pw_key, QString()));
    EXPECT_EQ(read_setting(merge_section, pw_key), QString());
    // The same section as the password, so it is the key that decides whether the service is
    // needed.
    ASSERT_FALSE(write_setting(merge_section, QStringLiteral("name"), QStringLiteral("Box")));
    EXPECT_EQ(read_setting(merge_section, QStringLiteral("name")), QStringLiteral("Box"));
}

} // namespace

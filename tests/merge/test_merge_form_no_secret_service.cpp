// Set as default on a desktop where no Secret Service answers.

#include "merge_form_support.h"
#include "settings.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>

namespace rux::test {
namespace {

// Runs the dialog with a session bus address that nobody answers, so storing a password fails
// while the other settings still work.
class NoSecretServiceTest : public MergeFormTest {
protected:
    void SetUp() override {
        MergeFormTest::SetUp();
        // Before anything connects: a bus address where nothing listens.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/rux-no-bus", 1);
    }
};

// The failure must cost only the password: the remaining fields are saved, and the user is told.
TEST_F(NoSecretServiceTest, OtherDefaultsAreStoredAndThePasswordIsNot) {
    open({{tree.path("a.txt"), "c"}});
    control<QLineEdit>("tbn")->setText("Holiday");
    control<QLineEdit>("tbp")->setText("Zq-83-kept");
    control<QLineEdit>("tbr")->setText("Zq-83-kept");
    control<QLineEdit>("tbs")->setText("/home/ann/box.rux");
    control<QCheckBox>("cn")->setChecked(true);
    QTest::mouseClick(control<QPushButton>("cbs"), Qt::LeftButton);

    ASSERT_EQ(MessageBox::shown().size(), 1u);
    // Only the start is compared, because the rest of the text gives the reason for the failure.
    EXPECT_TRUE(
        MessageBox::shown()[0].text.startsWith("The default password could not be remembered: "));
    EXPECT_EQ(MessageBox::shown()[0].caption, "Error");
    EXPECT_EQ(MessageBox::shown()[0].icon, BoxIcon::error);
    EXPECT_EQ(control<QLabel>("ls")->text(), "Fields set as default, except the password.");
    // A failed store must not fall back to writing the password into the settings file.
    EXPECT_EQ(read_file(settings_file().toStdString()).find("Zq-83-kept"), std::string::npos);

    open({{tree.path("a.txt"), "c"}});
    EXPECT_EQ(control<QLineEdit>("tbn")->text(), "Holiday");
    // Both password boxes reopen empty, so they still match each other.
    EXPECT_EQ(control<QLineEdit>("tbp")->text(), "");
    EXPECT_EQ(control<QLineEdit>("tbr")->text(), "");
    EXPECT_EQ(control<QLineEdit>("tbs")->text(), "/home/ann/box.rux");
    EXPECT_TRUE(control<QCheckBox>("cn")->isChecked());
    EXPECT_FALSE(control<QCheckBox>("cfs")->isChecked());
}

} // namespace
} // namespace rux::test

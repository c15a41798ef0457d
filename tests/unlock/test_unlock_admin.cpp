// The admin login against a hash in the (private) system configuration, and Unlock in admin
// mode.

#include "admin_mode.h"
#include "admin_password.h"
#include "support/private_admin_file.h"
#include "test_unlock_support.h"
#include "unlock_launch.h"

#include <QLabel>

namespace rux::test {
namespace {

// Runs admin_login and unlock_command against real message boxes and modal windows that a
// ModalScript answers. The script has to be filled before the call, because the call returns only
// after its windows are gone. A test that needs a password first stores admin_secret through
// configure(). The shared prompt_state then carries the outcome: a login sets admin_mode in it,
// and a later unlock_command reads the same object and skips the password prompt. What the user is
// told is read back from boxes(), which keeps growing until MessageBox::clear().
const QString admin_secret = QStringLiteral("Adm1n-Secret");

class AdminLogin : public WithPrivateAdminFile<WindowTest> {
protected:
    // Called by each test that needs it and not from SetUp, since the first test relies on no
    // password being stored. A false result from set() means success.
    void configure() { ASSERT_FALSE(admin_password::set(admin_secret.toStdString())); }
};

TEST_F(AdminLogin, WithoutAConfiguredPasswordSaysSoAndNeverSucceeds) {
    ASSERT_FALSE(admin_password::is_configured());
    // A script without steps: this login is expected to end in a message box before it opens a
    // prompt.
    ModalScript no_windows;
    EXPECT_FALSE(admin_login(nullptr, prompt_state));
    EXPECT_FALSE(prompt_state.admin_mode);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].caption, QStringLiteral("Admin"));
    EXPECT_TRUE(boxes()[0].text.contains(QStringLiteral("rux set-admin-password")));
}

TEST_F(AdminLogin, OnlyTheExactPasswordEntersAdminMode) {
    configure();
    const struct {
        const char* label;
        ModalScript::Step answer;
        // Exact list of boxes for the attempt. A wrong or empty password gives one box, while
        // giving up with Cancel or the close box gives an empty list, so staying silent is checked
        // too.
        std::vector<QString> box_texts;
    } failures[] = {
        {"wrong case", type_password(admin_secret.toLower()), {"Incorrect password."}},
        {"empty", type_password(QString()), {"Incorrect password."}},
        {"Cancel", press("cbc"), {}},
        {"close box", close_window(), {}},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.label);
        // Boxes pile up across rounds; without this, "empty" would find two texts, its own and the
        // one from "wrong case".
        MessageBox::clear();
        ModalScript script;
        script.then(failure.answer);
        EXPECT_FALSE(admin_login(nullptr, prompt_state));
        EXPECT_TRUE(script.all_steps_taken());
        EXPECT_FALSE(prompt_state.admin_mode);
        // The same prompt_state serves the next round, so a check left behind by one login would
        // reach a later prompt.
        EXPECT_FALSE(prompt_state.password_check) << "the check is handed back";
        std::vector<QString> texts;
        for (const auto& box : boxes())
            texts.push_back(box.text);
        EXPECT_EQ(texts, failure.box_texts);
    }
}

// The prompt says whose password it wants: the admin's here, a container's name for Unlock.
TEST_F(AdminLogin, ThePromptNamesWhosePasswordItWants) {
    configure();
    const std::string container = tree_.write("my box.rux", scrambled_container("pw", "B", {}));
    QString for_admin;
    QString for_unlock;
    ModalScript script;
    script
        .then([&for_admin](QWidget* prompt) {
            for_admin = child<QLabel>(prompt, "lw")->text();
            click(prompt, "cbc");
        })
        .then([&for_unlock](QWidget* prompt) {
            for_unlock = child<QLabel>(prompt, "lw")->text();
            click(prompt, "cbc");
        });
    EXPECT_FALSE(admin_login(nullptr, prompt_state));
    unlock_command(nullptr, prompt_state, QString::fromStdString(container));
    EXPECT_TRUE(script.all_steps_taken());
    EXPECT_EQ(for_admin, QStringLiteral("The admin password"));
    EXPECT_EQ(for_unlock, QStringLiteral("Container: my box.rux"));
    EXPECT_EQ(script.titles(), (std::vector<QString>{QStringLiteral("Enter Password"),
                                                     QStringLiteral("Enter Password")}));
    EXPECT_TRUE(prompt_state.asking_for.empty()) << "handed back with the check";
}

TEST_F(AdminLogin, RightPasswordEntersOnceAndStays) {
    configure();
    ModalScript script;
    script.then(type_password(admin_secret));
    EXPECT_TRUE(admin_login(nullptr, prompt_state));
    EXPECT_TRUE(prompt_state.admin_mode);
    EXPECT_FALSE(prompt_state.password_check) << "no admin check is left behind";
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text,
              QStringLiteral("You are now an admin and can unlock any .rux file you want."));
    EXPECT_EQ(boxes()[0].caption, QStringLiteral("Success"));
    EXPECT_EQ(boxes()[0].icon, BoxIcon::information);

    MessageBox::clear();
    EXPECT_FALSE(admin_login(nullptr, prompt_state)) << "the second login shows no prompt";
    EXPECT_TRUE(prompt_state.admin_mode);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, QStringLiteral("Already in admin mode."));
    EXPECT_EQ(boxes()[0].caption, QStringLiteral("Admin"));
    EXPECT_EQ(boxes()[0].icon, BoxIcon::information);
    EXPECT_EQ(script.titles().size(), 1u);
}

TEST_F(AdminLogin, AdminModeUnlocksWithoutAPromptButStillRefusesNonContainers) {
    configure();
    ModalScript script;
    script.then(type_password(admin_secret));
    ASSERT_TRUE(admin_login(nullptr, prompt_state));
    MessageBox::clear();
    // Added to the script whose first step the login has used up. The titles then read "Enter
    // Password" from the login and "Unlocked Files" from the command, with no second prompt
    // between them.
    script.then(press("cbd"));
    unlock_command(nullptr, prompt_state, QString::fromStdString(data_path("limits.rux")));
    EXPECT_TRUE(script.all_steps_taken());
    EXPECT_EQ(script.titles(), (std::vector<QString>{"Enter Password", "Unlocked Files"}));
    // The ending is compared with its case, so "x.RUX" is refused by name. The next file has the
    // right name but no "!" in its text, so it gets as far as the delimiter check.
    unlock_command(nullptr, prompt_state, QString::fromStdString(tree_.write("x.RUX", "")));
    unlock_command(nullptr, prompt_state,
                   QString::fromStdString(tree_.write("x.rux", scrambled("no delimiter"))));
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[0].text, QStringLiteral("Invalid .rux file: must end with \".rux\"."));
    EXPECT_EQ(boxes()[1].text,
              QStringLiteral("Invalid .rux file: no DELIMITER found in first 10 bytes."));
}

} // namespace
} // namespace rux::test

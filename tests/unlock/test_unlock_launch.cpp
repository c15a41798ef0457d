// The Unlock command's checks and the password prompt, over real files and real windows.

#include "pw_form.h"
#include "test_unlock_support.h"
#include "unlock_form.h"
#include "unlock_launch.h"

#include <QKeyEvent>
#include <QStyle>
#include <QStyleOption>
#include <cerrno>
#include <cstring>

namespace rux::test {
namespace {

// Runs unlock_command and the password prompt against stored fixtures and files written to a
// temporary tree, and compares what the user would see. ModalScript steps are queued before each
// call, because the call returns only after its modal windows have been answered. Results are then
// read from the recorded message boxes, the window titles the script met and the flags in
// prompt_state. A test that loops over cases keeps one prompt_state for the whole loop, so a case
// can inherit what the case before it left there.
const QString title = QStringLiteral("Rux Files Merger");
const QString wrong_extension = QStringLiteral("Invalid .rux file: must end with \".rux\".");
const QString no_delimiter =
    QStringLiteral("Invalid .rux file: no DELIMITER found in first 10 bytes.");

class UnlockCommand : public WindowTest {};

struct Refusal {
    const char* label;
    const char* file_name;
    // A std::string rather than a char pointer, because one row holds a zero byte: "ab\0!0!n!!" is
    // given with its length of 9, and a plain C string would end after "ab".
    std::string plain_contents; // scrambled when written
    QString text;
};

// The first three rows carry contents with delimiters in them, so only the name can be the reason
// for refusal. The empty "dir.rux/file" must give the extension message while the empty
// "empty.rux" gives the delimiter message, which fixes the order: name first, contents second. In
// "late.rux" eleven digits put the first "!" at byte 12, past the ten bytes the message speaks of.
const Refusal refusals[] = {
    {"upper case extension", "FILE.RUX", "!0!n!a!1!!x", wrong_extension},
    {"mixed case extension", "file.Rux", "!0!n!a!1!!x", wrong_extension},
    {"no extension", "container", "!0!n!a!1!!x", wrong_extension},
    {"extension of a folder only", "dir.rux/file", "", wrong_extension},
    {"shorter than the peek", "short.rux", "abc", no_delimiter},
    {"zero byte before the delimiter", "zero.rux", std::string("ab\0!0!n!!", 9), no_delimiter},
    {"delimiter as byte 12", "late.rux", "01234567890!0!n!!", no_delimiter},
    {"empty file", "empty.rux", std::string(), no_delimiter},
};

TEST_F(UnlockCommand, RefusesWhatIsNoContainerWithItsMessage) {
    // Admin mode must not get round either check, so the whole table runs once in each mode with
    // the same expected text.
    for (const bool admin : {false, true}) {
        for (const auto& refusal : refusals) {
            SCOPED_TRACE(std::string(refusal.label) + (admin ? " (admin)" : ""));
            MessageBox::clear();
            prompt_state.admin_mode = admin;
            const std::string path =
                tree_.write(refusal.file_name, scrambled(refusal.plain_contents));
            ModalScript no_windows;
            unlock_command(nullptr, prompt_state, QString::fromStdString(path));
            // ASSERT rather than EXPECT, since the lines below index boxes()[0] and must not run
            // on an empty vector.
            ASSERT_EQ(boxes().size(), 1u);
            EXPECT_EQ(boxes()[0].text, refusal.text);
            EXPECT_EQ(boxes()[0].caption, title);
            EXPECT_EQ(boxes()[0].icon, BoxIcon::none);
            EXPECT_EQ(boxes()[0].buttons, BoxButtons::ok);
        }
    }
}

TEST_F(UnlockCommand, DoesNothingWithoutASelectedFile) {
    ModalScript no_windows;
    // A null QString stands for no selection; the command must return silently, without even an
    // error box.
    unlock_command(nullptr, prompt_state, QString());
    EXPECT_TRUE(boxes().empty());
}

TEST_F(UnlockCommand, FileThatCannotBeReadGivesTheReasonAndOpensNothing) {
    // The reasons come from strerror, so the expected words follow the platform's own. Both names
    // end in ".rux" and so pass the extension check: one is missing from the disk, the other is a
    // folder.
    const struct {
        std::string path;
        QString reason;
    } cases[] = {
        {tree_.path("vanished.rux"), QString::fromStdString(std::strerror(ENOENT))},
        {tree_.make_folder("folder.rux"), QString::fromStdString(std::strerror(EISDIR))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        MessageBox::clear();
        ModalScript no_windows;
        unlock_command(nullptr, prompt_state, QString::fromStdString(c.path));
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].caption, QStringLiteral("Error"));
        EXPECT_EQ(boxes()[0].icon, BoxIcon::error);
        EXPECT_TRUE(boxes()[0].text.contains(QString::fromStdString(c.path)));
        EXPECT_TRUE(boxes()[0].text.contains(c.reason)) << boxes()[0].text.toStdString();
    }
}

struct PasswordCase {
    const char* fixture;
    QString typed;
    bool opens;
};

TEST_F(UnlockCommand, OpensTheDialogOnlyForTheStoredPassword) {
    // Each rejected entry is a near miss. A space against the empty password shows that nothing is
    // trimmed, nine and eleven characters against the ten stored ones show that neither a prefix
    // nor an overlong entry passes, and the capitals show that case counts for umlauts too.
    const PasswordCase cases[] = {
        {"worked-example.rux", "", true},
        {"worked-example.rux", " ", false},
        {"limits.rux", "0123456789", true},
        {"limits.rux", "012345678", false},
        {"limits.rux", "0123456789x", false},
        {"cp1252.rux", QStringLiteral("pässwört"), true},
        {"cp1252.rux", QStringLiteral("PÄSSWÖRT"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " typed '" + c.typed.toStdString() + "'");
        MessageBox::clear();
        ModalScript script;
        script.then(type_password(c.typed));
        // The Done step is queued only when the dialog is due, because every queued step must be
        // used up for all_steps_taken() to hold.
        if (c.opens)
            script.then(press("cbd"));
        unlock_command(nullptr, prompt_state, QString::fromStdString(data_path(c.fixture)));
        EXPECT_TRUE(script.all_steps_taken());
        // The flag is not reset by the loop. The row with a space follows a successful one, so
        // this also shows that a refusal clears an earlier true.
        EXPECT_EQ(prompt_state.password_ok, c.opens);
        const auto expected_titles = c.opens
                                         ? std::vector<QString>{"Enter Password", "Unlocked Files"}
                                         : std::vector<QString>{"Enter Password"};
        EXPECT_EQ(script.titles(), expected_titles);
        if (c.opens) {
            EXPECT_TRUE(boxes().empty());
        } else {
            ASSERT_EQ(boxes().size(), 1u);
            EXPECT_EQ(boxes()[0].text, QStringLiteral("Incorrect password."));
            EXPECT_EQ(boxes()[0].caption, QStringLiteral("Error"));
            EXPECT_EQ(boxes()[0].icon, BoxIcon::error);
        }
    }
}

TEST_F(UnlockCommand, WrongThenRightPasswordOpensOnTheSecondTry) {
    const QString path = QString::fromStdString(data_path("limits.rux"));
    ModalScript script;
    script.then(type_password("9876543210")).then(type_password("0123456789")).then(press("cbd"));
    unlock_command(nullptr, prompt_state, path);
    EXPECT_FALSE(prompt_state.password_ok);
    unlock_command(nullptr, prompt_state, path);
    EXPECT_TRUE(prompt_state.password_ok);
    EXPECT_FALSE(prompt_state.password_check) << "the check outlives the prompt";
    EXPECT_TRUE(script.all_steps_taken());
    EXPECT_EQ(script.titles(),
              (std::vector<QString>{"Enter Password", "Enter Password", "Unlocked Files"}));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, QStringLiteral("Incorrect password."));
}

TEST_F(UnlockCommand, LeavingThePromptWithoutOkOpensNothing) {
    const struct {
        const char* label;
        ModalScript::Step leave;
    } ways_out[] = {
        {"close box", close_window()},
        {"Cancel", press("cbc")},
        {"Cancel after typing the password",
         [](QWidget* prompt) {
             // The right password is typed and then abandoned: only OK may submit it, so text left
             // in the box must not count.
             QTest::keyClicks(child<QLineEdit>(prompt, "tbp"), "pw");
             click(prompt, "cbc");
         }},
    };
    for (const auto& way : ways_out) {
        SCOPED_TRACE(way.label);
        // A successful unlock first, so a stale result cannot open the dialog.
        ModalScript script;
        // The first two steps complete the successful call, and the third leaves the prompt of the
        // second call, hence three titles in all.
        script.then(type_password("pw")).then(press("cbd")).then(way.leave);
        const QString path = QString::fromStdString(data_path("empty-name.rux"));
        unlock_command(nullptr, prompt_state, path);
        EXPECT_TRUE(prompt_state.password_ok);
        unlock_command(nullptr, prompt_state, path);
        EXPECT_FALSE(prompt_state.password_ok);
        EXPECT_TRUE(script.all_steps_taken());
        EXPECT_EQ(script.titles().size(), 3u);
        EXPECT_TRUE(boxes().empty());
    }
}

class PasswordPrompt : public WindowTest {};

TEST_F(PasswordPrompt, IsAFixedSmallWindowThatMasksWithTilde) {
    PwForm prompt(nullptr, prompt_state);
    prompt.show();
    EXPECT_EQ(prompt.windowTitle(), QStringLiteral("Enter Password"));
    EXPECT_EQ(prompt.size(), QSize(271, 104));
    EXPECT_EQ(prompt.minimumSize(), prompt.maximumSize());
    EXPECT_FALSE(prompt.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(prompt.windowFlags() & Qt::WindowMaximizeButtonHint);
    auto* box = child<QLineEdit>(&prompt, "tbp");
    EXPECT_EQ(box->echoMode(), QLineEdit::Password);
    // The mask character is a style hint, not a property of the line edit, so the test has to ask
    // the box's style with an option filled from the box.
    QStyleOptionFrame option;
    option.initFrom(box);
    EXPECT_EQ(box->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &option, box),
              int('~'));
    EXPECT_DOUBLE_EQ(box->font().pointSizeF(), 9.75);
    for (const char* name : {"cbo", "cbc"}) {
        auto* button = child<QPushButton>(&prompt, name);
        // Push buttons inside a QDialog are auto-default unless told otherwise, and the dialog
        // would then hand Enter to one of them. With both flags off, Enter is left to the text
        // box.
        EXPECT_FALSE(button->isDefault()) << name;
        EXPECT_FALSE(button->autoDefault()) << name;
    }
    EXPECT_EQ(child<QPushButton>(&prompt, "cbo")->text(), QStringLiteral("&OK"));
    EXPECT_EQ(child<QPushButton>(&prompt, "cbc")->text(), QStringLiteral("&Cancel"));
}

TEST_F(PasswordPrompt, EnterInTheBoxIsOkAndEscapeIsNothing) {
    prompt_state.password_check = [](const std::string& typed) { return typed == "secret"; };
    ModalScript script;
    script.then([](QWidget* prompt) {
        auto* box = child<QLineEdit>(prompt, "tbp");
        EXPECT_EQ(prompt->focusWidget(), box);
        QTest::keyClicks(box, "secret");
        QTest::keyClick(box, Qt::Key_Escape);
        EXPECT_TRUE(prompt->isVisible());
        EXPECT_EQ(box->text(), QStringLiteral("secret"));
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_TRUE(ask_password(nullptr, prompt_state));
    EXPECT_TRUE(script.all_steps_taken());
}

TEST_F(PasswordPrompt, AsksTheCheckWithTheTypedText) {
    std::string checked;
    prompt_state.password_check = [&checked](const std::string& typed) {
        checked = typed;
        return typed == "hash ok";
    };
    ModalScript script;
    script.then(type_password("container")).then(type_password("hash ok"));
    EXPECT_FALSE(ask_password(nullptr, prompt_state));
    EXPECT_EQ(checked, "container");
    EXPECT_TRUE(ask_password(nullptr, prompt_state));
    EXPECT_EQ(checked, "hash ok");
}

TEST_F(PasswordPrompt, KeepsNoTypedTextAfterClosing) {
    prompt_state.password_check = [](const std::string& typed) { return typed == "pw"; };
    PwForm prompt(nullptr, prompt_state);
    auto* box = child<QLineEdit>(&prompt, "tbp");
    QTimer::singleShot(0, &prompt, [box, &prompt] {
        QTest::keyClicks(box, "pw");
        click(&prompt, "cbo");
    });
    prompt.exec();
    EXPECT_TRUE(prompt_state.password_ok);
    EXPECT_TRUE(box->text().isEmpty());
}

} // namespace
} // namespace rux::test

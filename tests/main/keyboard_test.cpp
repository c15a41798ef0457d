// The main window's keys as a person presses them: each shortcut from every control that can
// hold the focus, the text boxes' own editing keys, and Tab out of the information box.

#include "main_form.h"
#include "main_test_support.h"
#include "support/private_admin_file.h"

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>

namespace rux::test {
namespace {

// Ctrl+A is the admin login: the admin password file is a private one, empty, so that no
// password prompt of the machine's own admin configuration can wait for an answer.
class KeyboardTest : public WithPrivateAdminFile<BrowserTest> {
protected:
    void SetUp() override {
        WithPrivateAdminFile<BrowserTest>::SetUp();
        if (IsSkipped())
            return;
        tree_.write("notes.txt", "n");
        tree_.make_folder("sub");
    }

    std::unique_ptr<MainForm> open_window() { return shown_main_window(); }

    // The key goes where a keyboard sends it: to whatever holds the focus.
    static void press(QWidget* control, int key, Qt::KeyboardModifiers modifiers) {
        // A dialog that just closed leaves the window inactive on the offscreen platform.
        QApplication::setActiveWindow(control->window());
        control->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), control) << control->objectName().toStdString();
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), modifiers);
    }
};

struct Shortcut {
    const char* name;
    QAction* MainForm::*action;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

const Shortcut shortcuts[] = {
    {"Ctrl+F", &MainForm::maf, Qt::Key_F, Qt::ControlModifier},
    {"Ctrl+P", &MainForm::map, Qt::Key_P, Qt::ControlModifier},
    {"Ctrl+D", &MainForm::mad, Qt::Key_D, Qt::ControlModifier},
    {"Ctrl+R", &MainForm::mremove, Qt::Key_R, Qt::ControlModifier},
    {"Ctrl+U", &MainForm::munlock, Qt::Key_U, Qt::ControlModifier},
    {"Ctrl+M", &MainForm::mmerge, Qt::Key_M, Qt::ControlModifier},
    {"Ctrl+E", &MainForm::mrefresh, Qt::Key_E, Qt::ControlModifier},
    {"Ctrl+A", &MainForm::madmin, Qt::Key_A, Qt::ControlModifier},
    {"Ctrl+B", &MainForm::mabout, Qt::Key_B, Qt::ControlModifier},
    {"F1", &MainForm::mhow, Qt::Key_F1, Qt::NoModifier},
    // Last: it closes the window.
    {"Ctrl+X", &MainForm::mexit, Qt::Key_X, Qt::ControlModifier},
};

struct Control {
    const char* name;
    bool text_box; // keeps Ctrl+A (select all) and Ctrl+X (cut) for itself
};

const Control controls[] = {
    {"Drive1", false}, {"Dir1", false}, {"File1", false}, {"cbre", false}, {"tbp", true},
    {"tv", false},     {"chr", false},  {"cbaf", false},  {"cbap", false}, {"cbad", false},
    {"cbr", false},    {"cbu", false},  {"cbm", false},   {"cbe", false},  {"tbi", true},
};

bool kept_by_text_box(const Shortcut& shortcut) {
    return shortcut.modifiers == Qt::ControlModifier &&
           (shortcut.key == Qt::Key_A || shortcut.key == Qt::Key_X);
}

// One row per control, one column per shortcut: the operation runs, or the text box keeps
// the key, and nothing else happens.
TEST_F(KeyboardTest, EveryShortcutRunsFromEveryControl) {
    // Ctrl+D queues the open folder, so Ctrl+M opens the merge dialog: closed at once.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    closer.start(10);
    for (const Control& control : controls) {
        SCOPED_TRACE(control.name);
        auto window = open_window();
        auto* widget = window->findChild<QWidget*>(QString::fromLatin1(control.name));
        ASSERT_NE(widget, nullptr);
        for (const Shortcut& shortcut : shortcuts) {
            SCOPED_TRACE(shortcut.name);
            QSignalSpy ran(window.get()->*shortcut.action, &QAction::triggered);
            press(widget, shortcut.key, shortcut.modifiers);
            const bool expected = !(control.text_box && kept_by_text_box(shortcut));
            EXPECT_EQ(ran.count(), expected ? 1 : 0);
            MessageBox::clear();
        }
    }
}

TEST_F(KeyboardTest, TextBoxesKeepTheirEditingKeys) {
    auto window = open_window();
    QLineEdit* pattern = window->tbp;
    pattern->setText("*.txt");
    press(pattern, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(pattern->selectedText(), QStringLiteral("*.txt")) << "Ctrl+A selects all";
    press(pattern, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("*.txt"));
    press(pattern, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(pattern->text(), QString()) << "Ctrl+X cuts";
    press(pattern, Qt::Key_V, Qt::ControlModifier);
    press(pattern, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(pattern->text(), QStringLiteral("*.txt*.txt")) << "Ctrl+V pastes";
    press(pattern, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(pattern->text(), QStringLiteral("*.txt")) << "Ctrl+Z undoes";

    QPlainTextEdit* info = window->tbi;
    info->setPlainText("Name: x");
    press(info, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(info->textCursor().selectedText(), QStringLiteral("Name: x"));
    press(info, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Name: x"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(MessageBox::shown().empty()) << "no admin login, no other command";
}

TEST_F(KeyboardTest, TabLeavesTheInformationBoxAndShiftTabComesBack) {
    auto window = open_window();
    window->tbi->setPlainText("Name: x");
    press(window->tbi, Qt::Key_Tab, Qt::NoModifier);
    EXPECT_NE(QApplication::focusWidget(), window->tbi);
    EXPECT_EQ(window->tbi->toPlainText(), QStringLiteral("Name: x")) << "no tab typed";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), window->tbi);
    EXPECT_EQ(window->tbi->toPlainText(), QStringLiteral("Name: x"));
}

} // namespace
} // namespace rux::test

#pragma once
// Shared by the unlock window tests: modal windows answered in turn, containers made from
// plain header text, private settings and system configuration per test.

#include "message_box.h"
#include "prompt_state.h"
#include "rux/functions.h"
#include "support/stored_files.h"
#include "support/temp_tree.h"
#include "support/windows.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace rux::test {

template <typename Widget> Widget* child(QWidget* window, const char* name) {
    auto* found = window->findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << "no control " << name;
    return found;
}

inline void click(QWidget* window, const char* button_name) {
    if (auto* button = child<QPushButton>(window, button_name))
        QTest::mouseClick(button, Qt::LeftButton);
}

// Types text a key at a time, characters beyond ASCII included.
inline void type_text(QWidget* widget, const QString& text) {
    for (const QChar character : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(character));
        QApplication::sendEvent(widget, &release);
    }
}

// Types into the password prompt and presses OK.
inline ModalScript::Step type_password(const QString& text) {
    return [text](QWidget* prompt) {
        auto* box = child<QLineEdit>(prompt, "tbp");
        EXPECT_TRUE(box->text().isEmpty()) << "the prompt must start empty";
        type_text(box, text);
        click(prompt, "cbo");
    };
}

inline ModalScript::Step press(const char* button_name) {
    return [button_name](QWidget* window) { click(window, button_name); };
}

inline ModalScript::Step close_window() {
    return [](QWidget* window) { window->close(); };
}

inline std::vector<ShownBox> boxes() {
    return MessageBox::shown();
}

// Every test starts with the prompt state of a fresh run, no boxes, and empty settings and system
// configuration of its own.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config_.filePath("user"));
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope,
                           config_.filePath("system"));
        setenv("XDG_CONFIG_DIRS", config_.filePath("system").toLocal8Bit().constData(), 1);
        MessageBox::clear();
    }
    void TearDown() override { MessageBox::clear(); }

    TempTree tree_;
    // What the main window would hand to the prompt, Unlock and the admin login.
    PromptState prompt_state;

private:
    QTemporaryDir config_;
};

} // namespace rux::test

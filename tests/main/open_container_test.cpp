// A container named when the program starts (a double click in the file manager) opens as a
// remembered file is restored: its volume, its folder, the file selected, the pane filled.

#include "main_form.h"
#include "main_test_support.h"
#include "native_names.h"
#include "rux/readers.h"
#include "settings.h"
#include "support/stored_files.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

namespace rux::test {
namespace {

class OpenContainerTest : public BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        tree_.write("elsewhere/box.rux", scrambled_container("pw", "Box", {{"a.txt", "abc"}}));
        tree_.write("elsewhere/notes.txt", "n");
        tree_.write("elsewhere/NOTES.RUX", "n");
        tree_.write("elsewhere/broken.rux", "no delimiter at all");
        tree_.make_folder("elsewhere/folder.rux");
        tree_.write("caf\xff/box.rux", scrambled_container("pw", "Caf", {}));
        tree_.make_folder("usb");
        tree_.write("usb/stick.rux", scrambled_container("pw", "Stick", {}));
        tree_.write("remembered.txt", "r");
        // Stored before any window exists, so each window starts in the tree's root with
        // remembered.txt selected. Opening a container elsewhere then shows as a move away from
        // it, and a refusal as staying there.
        EXPECT_FALSE(write_setting(section, QStringLiteral("dir"), path()));
        EXPECT_FALSE(
            write_setting(section, QStringLiteral("file"), QStringLiteral("remembered.txt")));
    }

    const QString section = QStringLiteral("main_form");
};

TEST_F(OpenContainerTest, TheContainerIsOpenedAsARememberedFileIsRestored) {
    // The second volume lies inside the first: usb/stick.rux is under both "/" and the usb folder,
    // and the expected drive is the usb folder, the closer of the two.
    offer_volumes({{"/", "", std::nullopt}, {path("usb"), "STICK", std::nullopt}});
    // The relative case has a ".." in it, yet the open folder has to come out as the plain path of
    // elsewhere. broken.rux is no valid container but still opens, with the pane showing whatever
    // pane_text makes of it.
    const struct {
        const char* label;
        QString given;
        std::string folder;
        const char* name;
        QString drive;
    } cases[] = {
        {"an absolute path", path("elsewhere/box.rux"), "elsewhere", "box.rux", "/"},
        {"a path from the working folder", "elsewhere/../elsewhere/box.rux", "elsewhere", "box.rux",
         "/"},
        {"on another volume", path("usb/stick.rux"), "usb", "stick.rux", path("usb")},
        {"a folder named with byte 0xFF", from_native(tree_.path("caf\xff/box.rux")), "caf\xff",
         "box.rux", "/"},
        {"a container that is not valid", path("elsewhere/broken.rux"), "elsewhere", "broken.rux",
         "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The list of shown messages outlives a window, so it is emptied for each case.
        MessageBox::clear();
        MainForm window;
        EXPECT_TRUE(window.open_container(c.given));
        EXPECT_TRUE(MessageBox::shown().empty());
        EXPECT_EQ(window.Drive1->current_drive(), c.drive);
        // Compared as bytes, so that the folder named with 0xFF is told apart from one that merely
        // looks the same.
        EXPECT_EQ(to_native(window.Dir1->open_folder()), tree_.path(c.folder));
        EXPECT_EQ(window.File1->selected_name(), QString::fromLatin1(c.name));
        // The pane is filled after open_container returns, so its text can be compared only once
        // the read has arrived.
        ASSERT_TRUE(wait_for_pane(window));
        EXPECT_EQ(window.tbi->toPlainText().toStdString(),
                  pane_text(tree_.path(c.folder + "/" + c.name), "\n").text);
        // The stored folder is checked once the window has closed, when the newly opened folder
        // must have replaced the remembered one.
        window.close();
        // As shown: the settings file holds text.
        EXPECT_EQ(read_setting(section, QStringLiteral("dir")),
                  shown_text(from_native(tree_.path(c.folder))))
            << "it wins over the remembered folder";
        // Puts the root back for the next case. The first case ends in elsewhere, which is also
        // where the second one goes, so without this the second would start where it should
        // arrive.
        EXPECT_FALSE(write_setting(section, QStringLiteral("dir"), path()));
    }
}

TEST_F(OpenContainerTest, APathThatIsNoReadableContainerIsToldAndChangesNothing) {
    // An empty caption stands for the program's own title, filled in where the caption is
    // compared. The upper-case NOTES.RUX is judged by its content like notes.txt, while folder.rux
    // has the right extension but fails on being read.
    const struct {
        const char* label;
        QString given;
        QString text;
        QString caption;
    } cases[] = {
        // Of another name, the first bytes decide, as they decide the file's type.
        {"not a container", path("elsewhere/notes.txt"),
         "Invalid .rux file: no DELIMITER found in first 10 bytes.", ""},
        {"an upper-case extension", path("elsewhere/NOTES.RUX"),
         "Invalid .rux file: no DELIMITER found in first 10 bytes.", ""},
        {"a file that is not there", path("elsewhere/gone.rux"),
         path("elsewhere/gone.rux") + " cannot be read: No such file or directory.", "Error"},
        {"a folder", path("elsewhere/folder.rux"),
         path("elsewhere/folder.rux") + " cannot be read: Is a directory.", "Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MessageBox::clear();
        MainForm window;
        EXPECT_FALSE(window.open_container(c.given));
        // Asserted before the message is indexed; it also means that a refusal is told once, not
        // once per step that fails.
        ASSERT_EQ(MessageBox::shown().size(), 1u);
        EXPECT_EQ(MessageBox::shown()[0].text, c.text);
        EXPECT_EQ(MessageBox::shown()[0].caption,
                  c.caption.isEmpty() ? QStringLiteral("Rux Files Merger") : c.caption);
        // Both remembered values are still in place, so a refused path has moved neither the
        // folder nor the selection.
        EXPECT_EQ(window.Dir1->open_folder(), path()) << "the remembered folder";
        EXPECT_EQ(window.File1->selected_name(), QStringLiteral("remembered.txt"));
    }
}

// The window program's command line goes straight to Unlock on the container once the window
// shows it selected, whatever the container's name: its first bytes make it one, as they make
// its type for the file manager.
TEST_F(OpenContainerTest, TheCommandLineGoesStraightToUnlock) {
    // Its inner name differs from the one in box.rux, so the name listed after unlocking tells
    // which container was really opened.
    tree_.write("elsewhere/box.data", scrambled_container("pw", "Data", {{"d.txt", "delta"}}));
    for (const char* name : {"box.rux", "box.data"}) {
        SCOPED_TRACE(name);
        MessageBox::clear();
        MainForm window;
        window.show();
        // The steps are laid down before the container is opened, because each one answers a modal
        // window that appears later: first the password prompt, then the list of unlocked files.
        ModalScript script;
        QString whose;
        QString selected;
        QString listed_name;
        script
            .then([&](QWidget* prompt) {
                // Read while the prompt is up, which proves that the selection was made before the
                // password was asked for. After the dialogs it would prove nothing about the
                // order.
                selected = window.File1->selected_name();
                EXPECT_EQ(prompt->windowTitle(), QStringLiteral("Enter Password"));
                whose = prompt->findChild<QLabel*>(QStringLiteral("lw"))->text();
                auto* box = prompt->findChild<QLineEdit*>(QStringLiteral("tbp"));
                QTest::keyClicks(box, QStringLiteral("pw"));
                QTest::keyClick(box, Qt::Key_Return);
            })
            .then([&](QWidget* dialog) {
                EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Unlocked Files"));
                listed_name = dialog->findChild<QLineEdit*>(QStringLiteral("tbn"))->text();
                QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cbd")),
                                  Qt::LeftButton);
            });
        window.open_from_command_line(path("elsewhere/") + QString::fromLatin1(name));
        // The dialogs come up through the event loop, so the test waits for both steps to be taken
        // before it looks at what they recorded.
        ASSERT_TRUE(wait_until([&] { return script.all_steps_taken(); }));
        EXPECT_EQ(whose, QStringLiteral("Container: ") + QString::fromLatin1(name));
        EXPECT_EQ(selected, QString::fromLatin1(name)) << "shown selected first";
        EXPECT_EQ(listed_name, QString::fromLatin1(name) == "box.rux" ? "Box" : "Data");
        EXPECT_TRUE(MessageBox::shown().empty());
        window.close();
    }
}

// A file of another name that is no container is told as Unlock tells it, and nothing opens.
TEST_F(OpenContainerTest, TheCommandLineRefusesWhatIsNoContainer) {
    MainForm window;
    window.show();
    // Given no steps, it serves only as a witness: a password prompt would leave its title here.
    ModalScript script;
    window.open_from_command_line(path("elsewhere/notes.txt"));
    // Whatever was queued for the window runs now.
    QCoreApplication::processEvents();
    // Exactly one message, counted after the queued work has run, so a second one from a delayed
    // unlock would be noticed.
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].text,
              QStringLiteral("Invalid .rux file: no DELIMITER found in first 10 bytes."));
    // The window stays on the remembered file although notes.txt exists and could have been
    // selected.
    EXPECT_EQ(window.File1->selected_name(), QStringLiteral("remembered.txt"));
    EXPECT_TRUE(script.titles().empty()) << "a window opened";
}

} // namespace
} // namespace rux::test

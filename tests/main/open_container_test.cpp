// A container named when the program starts (a double click in the file manager) opens as a
// remembered file is restored: its volume, its folder, the file selected, the pane filled.

#include "main_form.h"
#include "main_test_support.h"
#include "native_names.h"
#include "rux/readers.h"
#include "settings.h"
#include "support/stored_files.h"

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
        write_setting(section, QStringLiteral("dir"), path());
        write_setting(section, QStringLiteral("file"), QStringLiteral("remembered.txt"));
    }

    const QString section = QStringLiteral("main_form");
};

TEST_F(OpenContainerTest, TheContainerIsOpenedAsARememberedFileIsRestored) {
    offer_volumes({{"/", "", std::nullopt}, {path("usb"), "STICK", std::nullopt}});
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
        MessageBox::clear();
        main_form window;
        EXPECT_TRUE(window.open_container(c.given));
        EXPECT_TRUE(MessageBox::shown().empty());
        EXPECT_EQ(window.Drive1->current_drive(), c.drive);
        EXPECT_EQ(to_native(window.Dir1->open_folder()), tree_.path(c.folder));
        EXPECT_EQ(window.File1->selected_name(), QString::fromLatin1(c.name));
        ASSERT_TRUE(wait_for_pane(window));
        EXPECT_EQ(window.tbi->toPlainText().toStdString(),
                  pane_text(tree_.path(c.folder + "/" + c.name), "\n").text);
        window.close();
        // As shown: the settings file holds text.
        EXPECT_EQ(read_setting(section, QStringLiteral("dir")),
                  shown_text(from_native(tree_.path(c.folder))))
            << "it wins over the remembered folder";
        write_setting(section, QStringLiteral("dir"), path());
    }
}

TEST_F(OpenContainerTest, APathThatIsNoReadableContainerIsToldAndChangesNothing) {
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
        main_form window;
        EXPECT_FALSE(window.open_container(c.given));
        ASSERT_EQ(MessageBox::shown().size(), 1u);
        EXPECT_EQ(MessageBox::shown()[0].text, c.text);
        EXPECT_EQ(MessageBox::shown()[0].caption,
                  c.caption.isEmpty() ? QStringLiteral("Rux Files Merger") : c.caption);
        EXPECT_EQ(window.Dir1->open_folder(), path()) << "the remembered folder";
        EXPECT_EQ(window.File1->selected_name(), QStringLiteral("remembered.txt"));
    }
}

} // namespace
} // namespace rux::test

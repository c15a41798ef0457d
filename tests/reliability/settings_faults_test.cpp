// A settings file that is corrupt or cannot be read: the main window starts with its
// defaults, and closing it does not fail.

#include "main_form.h"
#include "rux/application.h"
#include "settings.h"
#include "support/case_names.h"
#include "support/temp_tree.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace fs = std::filesystem;
using namespace rux::test;

namespace {

// Must name the same file that the settings code under test opens, or the spoiled file would go
// unread.
std::string settings_file() {
    const QString title = QString::fromUtf8(rux::application_title);
    return QSettings(QSettings::IniFormat, QSettings::UserScope, title, title)
        .fileName()
        .toStdString();
}

// The stream is a temporary, so it is flushed and closed at the end of the statement, before
// anything reads the file.
void write_bytes(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// spoil is called with nothing at path and must create any parent folders itself.
struct CorruptCase {
    const char* label;
    std::function<void(const std::string& path)> spoil;
};

// The explicit length keeps the embedded zero bytes; built from the bare literal, the string would
// end after two bytes.
const std::string garbage("\xff\xfe\0\x01[main_form\n\x80\x81pattern\0=*.txt\nfile=x.rux\0", 41);

std::vector<CorruptCase> corrupt_cases() {
    return {
        {"binary_garbage", [](const std::string& p) { write_bytes(p, garbage); }},
        {"folder_in_its_place", [](const std::string& p) { fs::create_directories(p); }},
        {"ten_megabytes_of_one_byte",
         [](const std::string& p) { write_bytes(p, std::string(10 << 20, '\xff')); }},
    };
}

// GoogleTest finds this overload by argument type and shows the label in place of the object's raw
// bytes.
void PrintTo(const CorruptCase& c, std::ostream* out) {
    *out << c.label;
}

class CorruptSettings : public ::testing::TestWithParam<CorruptCase> {
protected:
    void SetUp() override {
        old_folder_ = fs::current_path();
        fs::current_path(tree_.path());
        tree_.write("x.rux", "");
        // remove_all copes with a file, a folder or nothing, so a leftover from an earlier case
        // cannot block the next one.
        fs::remove_all(settings_file());
        GetParam().spoil(settings_file());
    }
    void TearDown() override {
        // Leaves the temporary tree before tree_ is destroyed, which happens after TearDown.
        fs::current_path(old_folder_);
        fs::remove_all(settings_file());
    }

    TempTree tree_;
    fs::path old_folder_;
};

// Reads the settings directly first, then through the window. Unreadable values must come back as
// empty strings in both.
TEST_P(CorruptSettings, MainWindowStartsWithDefaults) {
    EXPECT_EQ(rux::read_setting("main_form", "pattern"), QString());
    EXPECT_EQ(rux::read_setting("merge_form", "pw"), QString());
    {
        // The inner scope destroys the first window before the second one is built, so the second
        // reads whatever the first left on disk.
        rux::MainForm window;
        window.show();
        EXPECT_EQ(window.findChild<QLineEdit*>("tbp")->text(), QString());
        EXPECT_EQ(window.selected_container_path(), QString());
        EXPECT_EQ(window.findChild<QPlainTextEdit*>("tbi")->toPlainText(), QString());
        window.close();
    }
    // The window's closing wrote its four values where it could; a second start still opens.
    rux::MainForm again;
    EXPECT_EQ(again.findChild<QLineEdit*>("tbp")->text(), QString());
}

INSTANTIATE_TEST_SUITE_P(Files, CorruptSettings, ::testing::ValuesIn(corrupt_cases()), ByLabel());

} // namespace

// The information pane reads off the window's thread: selecting a big container never holds
// the window up, and the latest selection is the one shown.

#include "main_form.h"
#include "main_test_support.h"
#include "rux/open_container.h"
#include "rux/paths.h"
#include "rux/readers.h"
#include "sealed_support.h"
#include "settings.h"
#include "support/stored_files.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <filesystem>
#include <memory>

namespace rux::test {
namespace {

class PaneTest : public BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        tree_.write("small.rux", scrambled_container("pw", "Small", {{"a.txt", "abc"}}));
        std::vector<StoredFile> many;
        // The stored files are empty: a long listing is what makes this container slow to show,
        // and it needs no file data.
        for (int i = 0; i < 200000; ++i)
            many.push_back({"file-" + std::to_string(i) + ".txt", ""});
        tree_.write("big.rux", scrambled_container("pw", "Big", many));
        tree_.write("notes.txt", "n");
    }

    // The expected text, read straight from the file without a window.
    QString pane_of(const std::string& name) const {
        return QString::fromStdString(pane_text(tree_.path(name), "\n").text);
    }
};

// A read on the window's thread would have filled the pane before select_name returned.
TEST_F(PaneTest, TheWindowGoesOnWhileThePaneIsRead) {
    MainForm window;
    for (const char* name : {"small.rux", "big.rux"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(window.File1->select_name(name));
        EXPECT_EQ(window.tbi->toPlainText(), QString()) << "emptied, the text still to come";
        EXPECT_TRUE(window.pane_pending());
        ASSERT_TRUE(wait_for_pane(window));
        EXPECT_EQ(window.tbi->toPlainText(), pane_of(name));
    }
}

// 200,000 lines would hold the window for half a second if they went into the box at once.
TEST_F(PaneTest, ALongTextGoesIntoTheBoxInSlices) {
    MainForm window;
    std::vector<int> lengths;
    QObject::connect(window.tbi->document(), &QTextDocument::contentsChanged,
                     [&] { lengths.push_back(window.tbi->document()->characterCount()); });
    ASSERT_TRUE(window.File1->select_name("big.rux"));
    ASSERT_TRUE(wait_for_pane(window));
    EXPECT_EQ(window.tbi->toPlainText(), pane_of("big.rux"));
    EXPECT_GT(lengths.size(), 10u) << "filled a slice at a time";
    EXPECT_TRUE(window.tbi->document()->isUndoRedoEnabled());
    EXPECT_FALSE(window.tbi->document()->isUndoAvailable()) << "no step to undo per slice";
}

// The box lays out a whole line again for each slice added to it: one stored name of 2 MB
// held the window for seconds, and one of 20 MB for minutes. Such a line is shown cut, in one
// slice; rux info shows it whole.
TEST_F(PaneTest, AVeryLongLineIsShownCutInOneSlice) {
    const std::string name(2'000'000, 'n');
    tree_.write("long.rux", scrambled_container("pw", "Long", {{name + ".txt", "x"}, {"b", "y"}}));
    const QString whole = pane_of("long.rux");
    const qsizetype line_start = whole.indexOf(QStringLiteral("nnnn"));
    ASSERT_GE(line_start, 0) << whole.left(200).toStdString();
    const QString shown = whole.left(line_start + 1000) + QChar(0x2026) +
                          whole.mid(whole.indexOf(QLatin1Char('\n'), line_start));
    MainForm window;
    int slices = 0; // changes that leave text in the box, not those that empty it
    QObject::connect(window.tbi->document(), &QTextDocument::contentsChanged,
                     [&] { slices += window.tbi->document()->isEmpty() ? 0 : 1; });

    ASSERT_TRUE(window.File1->select_name("long.rux"));
    ASSERT_TRUE(wait_for_pane(window));

    EXPECT_EQ(window.tbi->toPlainText(), shown);
    EXPECT_EQ(slices, 1);
    int longest = 0;
    for (QTextBlock block = window.tbi->document()->begin(); block.isValid(); block = block.next())
        longest = std::max(longest, block.length());
    EXPECT_LE(longest, 1002);
}

TEST_F(PaneTest, TheLatestSelectionWins) {
    MainForm window;
    const struct {
        const char* label;
        std::vector<const char*> selected;
        const char* shown; // nullptr: the pane stays empty
    } cases[] = {
        {"a small one after a big one", {"big.rux", "small.rux"}, "small.rux"},
        {"back and forth", {"small.rux", "big.rux", "small.rux", "big.rux"}, "big.rux"},
        {"a file that is no container last", {"big.rux", "notes.txt"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        window.File1->clearSelection();
        for (const char* name : c.selected)
            ASSERT_TRUE(window.File1->select_name(name));
        ASSERT_TRUE(wait_for_pane(window));
        EXPECT_EQ(window.tbi->toPlainText(), c.shown ? pane_of(c.shown) : QString());
    }
}

TEST_F(PaneTest, TheRememberedContainerIsReadAfterTheWindowOpens) {
    EXPECT_FALSE(write_setting(QStringLiteral("main_form"), QStringLiteral("dir"), path()));
    EXPECT_FALSE(write_setting(QStringLiteral("main_form"), QStringLiteral("file"),
                               QStringLiteral("big.rux")));
    MainForm window;
    EXPECT_EQ(window.File1->selected_name(), QStringLiteral("big.rux"));
    EXPECT_EQ(window.tbi->toPlainText(), QString()) << "the start-up did not wait for it";
    ASSERT_TRUE(wait_for_pane(window));
    EXPECT_EQ(window.tbi->toPlainText(), pane_of("big.rux"));
}

TEST_F(PaneTest, ClosingWhileReadingLeavesNothingBehind) {
    for (int round = 0; round < 3; ++round) {
        auto window = std::make_unique<MainForm>();
        ASSERT_TRUE(window->File1->select_name("big.rux"));
        window.reset();
        QTest::qWait(1);
    }
}

const QString sealed_line = QStringLiteral("Sealed: encrypted, opens with its password");
const QString scrambled_line =
    QStringLiteral("Scrambled: not encrypted \u2014 anyone who knows the format can read it");

std::string bytes_text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The older kind with every hide flag set: its pane is empty.
std::string quiet_scrambled_container() {
    std::string bytes;
    append_header_start(bytes, "pw", 15, "Quiet");
    append_record(bytes, "a.txt", 3);
    append_end_marker(bytes);
    return scrambled(bytes + "abc");
}

// Walking the file list with the arrow keys: under the pane, what the selected container's
// kind protects, from the same read; nothing for a file that is no container. The pane shows
// what it showed before the line was there.
class KindLine : public BrowserTest {};

TEST_F(KindLine, FollowsTheSelection) {
    SealOptions quiet;
    quiet.hide_flags = 15;
    Bytes damaged = seal({{"a.txt", "alpha"}});
    damaged[20] ^= 0xFF;
    const struct {
        const char* name;
        std::string bytes;
        const QString& line;
        bool empty_pane;
    } files[] = {
        {"a-sealed.rux", bytes_text(seal({{"a.txt", "alpha"}})), sealed_line, false},
        {"b-worked-example.rux", read_file(data_path("worked-example.rux")), scrambled_line, false},
        {"c-sealed-quiet.rux", bytes_text(seal({{"a.txt", "alpha"}}, quiet)), sealed_line, true},
        {"d-scrambled-quiet.rux", quiet_scrambled_container(), scrambled_line, true},
        {"e-notes.txt", "notes", QString(), true},
        {"f-no-container.rux", "hello", QString(), false},
        {"g-damaged-sealed.rux", bytes_text(damaged), QString(), false},
        {"h-sealed-again.rux", bytes_text(seal({{"b.txt", "bravo"}})), sealed_line, false},
    };
    for (const auto& file : files)
        tree_.write(file.name, file.bytes);
    auto window = shown_main_window();
    window->File1->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), window->File1);
    // The list takes the focus with its first row current, unselected: Space selects it.
    for (std::size_t i = 0; i < std::size(files); ++i) {
        SCOPED_TRACE(files[i].name);
        QTest::keyClick(QApplication::focusWidget(), i == 0 ? Qt::Key_Space : Qt::Key_Down);
        ASSERT_EQ(window->File1->selected_name(), QString::fromLatin1(files[i].name));
        EXPECT_EQ(window->lk->text(), QString()) << "emptied with the pane";
        ASSERT_TRUE(wait_for_pane(*window));
        EXPECT_EQ(window->lk->text(), files[i].line);
        const std::string path = tree_.path(files[i].name);
        const QString pane = QString::fromStdString(
            extension_of(path) == "rux" ? read_pane(path, "\n").pane.text : std::string());
        EXPECT_EQ(window->tbi->toPlainText(), pane);
        EXPECT_EQ(pane.isEmpty(), files[i].empty_pane);
    }
    // Gone from the folder: after Ctrl+E nothing is selected, and the line is empty too.
    std::filesystem::remove(tree_.path("h-sealed-again.rux"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::ControlModifier);
    ASSERT_EQ(window->File1->selected_name(), QString());
    EXPECT_EQ(window->lk->text(), QString());
    EXPECT_EQ(window->tbi->toPlainText(), QString());
}

// The older kind's line, the longer one, is shown whole in a window of the size drawn.
TEST_F(KindLine, IsShownWhole) {
    tree_.write("a.rux", read_file(data_path("worked-example.rux")));
    auto window = shown_main_window();
    ASSERT_TRUE(window->File1->select_name("a.rux"));
    ASSERT_TRUE(wait_for_pane(*window));
    ASSERT_EQ(window->lk->text(), scrambled_line);
    EXPECT_TRUE(window->lk->isVisible());
    EXPECT_LE(window->lk->heightForWidth(window->lk->width()), window->lk->height());
    EXPECT_LE(window->lk->geometry().bottom(), window->info_frame->contentsRect().bottom());
    EXPECT_GT(window->lk->y(), window->tbi->geometry().bottom());
}

} // namespace
} // namespace rux::test

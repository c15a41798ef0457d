// The information pane reads off the window's thread: selecting a big container never holds
// the window up, and the latest selection is the one shown.

#include "main_form.h"
#include "main_test_support.h"
#include "rux/readers.h"
#include "settings.h"
#include "support/stored_files.h"

#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <memory>

namespace rux::test {
namespace {

class PaneTest : public BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        tree_.write("small.rux", scrambled_container("pw", "Small", {{"a.txt", "abc"}}));
        std::vector<StoredFile> many;
        for (int i = 0; i < 200000; ++i)
            many.push_back({"file-" + std::to_string(i) + ".txt", ""});
        tree_.write("big.rux", scrambled_container("pw", "Big", many));
        tree_.write("notes.txt", "n");
    }

    QString pane_of(const std::string& name) const {
        return QString::fromStdString(pane_text(tree_.path(name), "\n").text);
    }
};

// A read on the window's thread would have filled the pane before select_name returned.
TEST_F(PaneTest, TheWindowGoesOnWhileThePaneIsRead) {
    main_form window;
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
    main_form window;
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
    main_form window;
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
    main_form window;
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
    write_setting(QStringLiteral("main_form"), QStringLiteral("dir"), path());
    write_setting(QStringLiteral("main_form"), QStringLiteral("file"), QStringLiteral("big.rux"));
    main_form window;
    EXPECT_EQ(window.File1->selected_name(), QStringLiteral("big.rux"));
    EXPECT_EQ(window.tbi->toPlainText(), QString()) << "the start-up did not wait for it";
    ASSERT_TRUE(wait_for_pane(window));
    EXPECT_EQ(window.tbi->toPlainText(), pane_of("big.rux"));
}

TEST_F(PaneTest, ClosingWhileReadingLeavesNothingBehind) {
    for (int round = 0; round < 3; ++round) {
        auto window = std::make_unique<main_form>();
        ASSERT_TRUE(window->File1->select_name("big.rux"));
        window.reset();
        QTest::qWait(1);
    }
}

} // namespace
} // namespace rux::test

// The main window with real widgets offscreen: start-up, shutdown, the file browser's
// reactions, the merge queue, commands and layout.

#include "help.h"
#include "main_form.h"
#include "main_test_support.h"
#include "readable_colours.h"
#include "rux/readers.h"
#include "settings.h"
#include "support/private_admin_file.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>

namespace rux::test {
namespace {

// Each test builds a main_form over a small folder of known files, drives it through clicks, keys,
// actions or direct calls, and then reads the outcome from its widgets, the settings store and the
// recorded message boxes. MainFormTest prepares the files and leaves opening the window to the
// test, because remembered settings and offered volumes have to be in place before the constructor
// runs. QueueTest builds on it with a window that is already open. Settings and recorded boxes
// outlive a window, so loops over several cases reset what the previous round left behind.
const QString section = QStringLiteral("main_form");

class MainFormTest : public BrowserTest {
protected:
    // The base set-up runs first because it prepares the tree that the writes below go into.
    // Notes.txt and notes.txt differ only in case, so the tests need a case-sensitive file system;
    // elsewhere the second write would land on the first file. The usb folder later plays the part
    // of a mounted volume.
    void SetUp() override {
        BrowserTest::SetUp();
        tree_.write("Notes.txt", "N");
        tree_.write("notes.txt", "n");
        tree_.write("data.bin", "d");
        tree_.write(".hidden", "h");
        tree_.write("a.rux", read_file(data_path("worked-example.rux")));
        tree_.write("sub/inner.txt", "i");
        tree_.make_folder("sub/deeper");
        tree_.make_folder("usb");
        tree_.write("usb/stick.txt", "s");
    }

    void remember(const QString& drive, const QString& dir, const QString& file,
                  const QString& pattern) {
        EXPECT_FALSE(write_setting(section, "drive", drive));
        EXPECT_FALSE(write_setting(section, "dir", dir));
        EXPECT_FALSE(write_setting(section, "file", file));
        EXPECT_FALSE(write_setting(section, "pattern", pattern));
    }

    // Keeps the row order, so comparing the result with an expected list checks the sorting as
    // well as the contents.
    static QStringList listed(const FileList* list) {
        QStringList names;
        for (int row = 0; row < list->count(); ++row)
            names << list->item(row)->text();
        return names;
    }

    // Returns a copy, so a stored result does not grow when another box appears; call it again
    // after each action.
    static std::vector<ShownBox> boxes() { return MessageBox::shown(); }

    // Byte order: upper case before lower case; the hidden file left out.
    const QStringList root_files{"Notes.txt", "a.rux", "data.bin", "notes.txt"};

    std::unique_ptr<MainForm> open_window() { return std::make_unique<MainForm>(); }

    std::unique_ptr<MainForm> open_shown_window() { return shown_main_window(); }

    QString entry(const std::string& relative) const { return path(relative); }
};

TEST_F(MainFormTest, FirstStartWithAnEmptyStoreOpensTheWorkingFolder) {
    auto window = open_window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Rux Files Merger"));
    EXPECT_EQ(window->Drive1->current_drive(), QStringLiteral("/"));
    EXPECT_EQ(window->Dir1->open_folder(), path());
    EXPECT_EQ(window->File1->folder(), path());
    EXPECT_EQ(window->File1->selected_name(), QString());
    EXPECT_EQ(window->tbp->text(), QString());
    EXPECT_EQ(window->tbi->toPlainText(), QString());
    EXPECT_FALSE(window->chr->isChecked());
    EXPECT_TRUE(boxes().empty());

    ASSERT_EQ(window->tv->topLevelItemCount(), 2);
    ASSERT_EQ(window->node_count(), 2);
    const struct {
        int number;
        const char* key;
        const char* text;
        QColor colour;
    } roots[] = {{1, "current", "Current Dir Only", QColor(0, 0, 255)},
                 {2, "recursive", "Recursive Dirs", QColor(0, 0, 128)}};
    for (const auto& root : roots) {
        SCOPED_TRACE(root.text);
        const QTreeWidgetItem* node = window->node(root.number);
        EXPECT_EQ(node->text(0), QString::fromLatin1(root.text));
        EXPECT_EQ(node->data(0, MainForm::key_role).toString(), QString::fromLatin1(root.key));
        EXPECT_TRUE(node->font(0).bold());
        EXPECT_EQ(node->foreground(0).color(), root.colour);
        EXPECT_FALSE(node->icon(0).isNull());
    }
    EXPECT_TRUE(window->queue_entries().empty());
    EXPECT_EQ(window->queue_list(), QString());
}

TEST_F(MainFormTest, FramesAreGreyWithBoldCaptionsUntilAdminColours) {
    auto window = open_window();
    // The same widgets are measured before and after the colour switch, so a control that misses
    // the repaint keeps its grey and fails the second loop.
    const QWidget* painted[] = {window->panel_frame, window->files_frame, window->op_frame,
                                window->info_frame,  window->lp,          window->chr};
    for (const QWidget* control : painted)
        EXPECT_EQ(background_of(control), QColor(224, 224, 224))
            << control->objectName().toStdString();
    for (const QGroupBox* frame :
         {window->panel_frame, window->files_frame, window->op_frame, window->info_frame}) {
        EXPECT_TRUE(frame->font().bold());
        EXPECT_DOUBLE_EQ(frame->font().pointSizeF(), 8.25);
    }
    // Qt child widgets inherit their parent's font unless they set their own, so a bold group box
    // would also embolden the button inside it if nothing stopped it.
    EXPECT_FALSE(window->cbaf->font().bold()) << "the caption's weight stays in the caption";
    // The caption colour is compared with a palette role of the window and not with a fixed value,
    // so the check holds under whatever palette is active.
    EXPECT_EQ(window->info_frame->palette().color(QPalette::WindowText),
              window->palette().color(QPalette::ToolTipText));

    window->set_admin_colours();
    for (const QWidget* control : painted)
        EXPECT_EQ(background_of(control), QColor(192, 192, 255))
            << control->objectName().toStdString();
}

// The remembered pattern returns to the text box but is not applied. In the sub-folder case
// "*.rux" would hide inner.txt if it were, yet the file must be both listed and selected. File
// names are matched exactly: "NOTES.TXT" fits neither Notes.txt nor notes.txt, so nothing is
// selected.
TEST_F(MainFormTest, RestoresTheRememberedBrowserWithTheListUnfiltered) {
    const struct {
        const char* label;
        std::string folder;
        const char* file;
        const char* pattern;
        const char* selected;
        QStringList listed;
    } cases[] = {
        {"upper-case name", "", "Notes.txt", "*.rux", "Notes.txt", root_files},
        {"lower-case name", "", "notes.txt", " *.t?t", "notes.txt", root_files},
        {"name in no case", "", "NOTES.TXT", "", "", root_files},
        {"file gone", "", "missing.txt", "x", "", root_files},
        {"sub-folder", "sub", "inner.txt", "*.rux", "inner.txt", {"inner.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MessageBox::clear();
        // Has to come before the window is opened, since the constructor is what reads these
        // values.
        remember("/", path(c.folder), c.file, c.pattern);
        auto window = open_window();
        EXPECT_EQ(window->Drive1->current_drive(), QStringLiteral("/"));
        EXPECT_EQ(window->Dir1->open_folder(), path(c.folder));
        EXPECT_EQ(window->Dir1->highlighted_folder(), path(c.folder));
        EXPECT_EQ(window->File1->selected_name(), QString::fromLatin1(c.selected));
        EXPECT_EQ(window->tbp->text(), QString::fromLatin1(c.pattern));
        EXPECT_EQ(window->File1->name_filter(), QString());
        EXPECT_EQ(listed(window->File1), c.listed);
        EXPECT_EQ(window->tbi->toPlainText(), QString()) << "no container is selected";
        EXPECT_TRUE(boxes().empty());
    }
}

// A stored drive or folder that no longer exists falls back to "/" and the starting folder. The
// stored file name is still looked up there, which is why Notes.txt ends up selected although its
// remembered place is gone.
TEST_F(MainFormTest, UnusableRememberedPlacesAreSkippedWithoutAMessage) {
    const struct {
        const char* label;
        QString drive;
        QString dir;
    } cases[] = {
        {"folder gone", "/", path("gone")},
        {"drive gone", "/media/gone", ""},
        {"both gone", "/media/gone", path("gone/too")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MessageBox::clear();
        remember(c.drive, c.dir, "Notes.txt", "");
        auto window = open_window();
        EXPECT_EQ(window->Drive1->current_drive(), QStringLiteral("/"));
        EXPECT_EQ(window->Dir1->open_folder(), path());
        EXPECT_EQ(window->File1->selected_name(), QStringLiteral("Notes.txt"));
        EXPECT_TRUE(boxes().empty());
    }
}

TEST_F(MainFormTest, EveryWayOfClosingWritesTheSameFourValues) {
    const struct {
        const char* label;
        std::function<void(MainForm&)> close;
    } ways[] = {
        {"Exit button", [](MainForm& w) { QTest::mouseClick(w.cbe, Qt::LeftButton); }},
        {"Exit menu entry", [](MainForm& w) { w.mexit->trigger(); }},
        {"toolbar button 6", [](MainForm& w) { w.toolbar_clicked(6); }},
        {"close box", [](MainForm& w) { w.close(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.label);
        remember("", "", "", "");
        auto window = open_shown_window();
        ASSERT_TRUE(window->Dir1->set_open_folder(path("sub")));
        ASSERT_TRUE(window->File1->select_name("inner.txt"));
        window->tbp->setText(" *.t?t");
        way.close(*window);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(read_setting(section, "drive"), QStringLiteral("/"));
        EXPECT_EQ(read_setting(section, "dir"), path("sub"));
        EXPECT_EQ(read_setting(section, "file"), QStringLiteral("inner.txt"));
        EXPECT_EQ(read_setting(section, "pattern"), QStringLiteral(" *.t?t"));
    }
}

TEST_F(MainFormTest, ClosingWithNoFileSelectedForgetsTheFile) {
    // Starts from non-empty values, so the empty strings read at the end prove that closing
    // overwrote them and did not merely skip them.
    remember("/", path(), "Notes.txt", "*.txt");
    auto window = open_window();
    window->File1->clearSelection();
    window->tbp->clear();
    // The window was never shown; closing it must save the settings all the same.
    window->close();
    EXPECT_EQ(read_setting(section, "file"), QString());
    EXPECT_EQ(read_setting(section, "pattern"), QString());
}

TEST_F(MainFormTest, ThePatternBoxFiltersOnlyOnEnter) {
    auto window = open_shown_window();
    const QStringList everything = listed(window->File1);
    ASSERT_TRUE(everything.contains("a.rux"));
    // With more than one file listed, the filtered list is certain to differ from the full one, so
    // the two checks below cannot both pass by accident.
    ASSERT_GT(everything.size(), 1);
    window->tbp->setFocus();
    QTest::keyClicks(window->tbp, "*.rux");
    // Typing alone must leave the list untouched; the filter changes only with the Return key sent
    // next.
    EXPECT_EQ(listed(window->File1), everything);
    QTest::keyClick(window->tbp, Qt::Key_Return);
    EXPECT_EQ(listed(window->File1), QStringList{"a.rux"});
    EXPECT_EQ(window->File1->name_filter(), QStringLiteral("*.rux"));
}

TEST_F(MainFormTest, TheInformationPaneFollowsTheSelection) {
    // Same bytes as a.rux under an upper-case extension. The pane must stay empty for it, so a
    // container is recognised by the exact extension ".rux". It is written before the window opens
    // so that the first listing includes it.
    tree_.write("B.RUX", read_file(data_path("worked-example.rux")));
    auto window = open_window();
    const std::string container = tree_.path("a.rux");
    // The expected text is built with "\n" because toPlainText gives line ends in that form.
    const QString expected = QString::fromStdString(pane_text(container, "\n").text);
    ASSERT_FALSE(expected.isEmpty());

    window->File1->select_name("a.rux");
    // The pane is not relied on to be filled when select_name returns, so its text is read only
    // after this wait.
    ASSERT_TRUE(wait_for_pane(*window));
    EXPECT_EQ(window->tbi->toPlainText(), expected);
    EXPECT_EQ(window->selected_container_path(), QString::fromStdString(container));

    ASSERT_TRUE(window->Dir1->set_open_folder(path("sub")));
    EXPECT_EQ(window->tbi->toPlainText(), expected) << "a folder change leaves the pane";

    ASSERT_TRUE(window->Dir1->set_open_folder(path()));
    // a.rux is selected and left again without waiting. Its text, still on the way, must not
    // appear once another file is selected.
    for (const char* other : {"Notes.txt", "B.RUX"}) {
        window->File1->select_name("a.rux");
        window->File1->select_name(other);
        ASSERT_TRUE(wait_for_pane(*window));
        // Runs the event loop a little longer, so that a late result for a.rux would have time to
        // arrive and be caught by the next check.
        QTest::qWait(20);
        EXPECT_EQ(window->tbi->toPlainText(), QString()) << other;
    }
}

TEST_F(MainFormTest, RememberedContainerFillsThePaneAtStartUp) {
    // A remembered selection has to fill the pane just as a selection made by the user does.
    remember("/", path(), "a.rux", "");
    auto window = open_window();
    ASSERT_TRUE(wait_for_pane(*window));
    EXPECT_EQ(window->tbi->toPlainText(),
              QString::fromStdString(pane_text(tree_.path("a.rux"), "\n").text));
}

TEST_F(MainFormTest, AVolumeThatCannotBeOpenedChangesNothingButTheDriveList) {
    const QString missing = path("not-mounted");
    // Each volume is a mount path, a label and an optional error. The cdrom reports its own error,
    // while the missing mount point reports none and fails only when its folder is opened, so the
    // two cases take different routes to a message. The list must be offered before the window is
    // built.
    offer_volumes({{"/", "", std::nullopt},
                   {"/media/cdrom", "DISC", QStringLiteral("No medium found")},
                   {missing, "", std::nullopt},
                   {path("usb"), "STICK", std::nullopt}});
    const struct {
        const char* label;
        QString mount_path;
        const char* box;
    } cases[] = {
        {"no medium", "/media/cdrom", "Error: No medium found"},
        {"mount point gone", missing, "Error: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MessageBox::clear();
        auto window = open_window();
        ASSERT_TRUE(window->File1->select_name("Notes.txt"));
        const QStringList before = listed(window->File1);
        // Picks the entry by its stored mount path, as a user would in the list, so that the
        // change handler runs.
        window->Drive1->setCurrentIndex(window->Drive1->findData(c.mount_path));
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].text, QString::fromLatin1(c.box));
        EXPECT_EQ(boxes()[0].caption, QStringLiteral("Error"));
        EXPECT_EQ(boxes()[0].icon, BoxIcon::error);
        // The drive list keeps the failed choice, while the folder and file lists stay on the last
        // place that could be opened.
        EXPECT_EQ(window->Drive1->current_drive(), c.mount_path);
        EXPECT_EQ(window->Dir1->open_folder(), path());
        EXPECT_EQ(window->File1->folder(), path());
        EXPECT_EQ(listed(window->File1), before);

        MessageBox::clear();
        // The same window must recover: after a failed volume, choosing a usable one opens it
        // without a further box and with no file selected.
        window->Drive1->set_current_drive(path("usb"));
        EXPECT_TRUE(boxes().empty());
        EXPECT_EQ(window->Dir1->open_folder(), path("usb")) << "its mount path: not the start";
        EXPECT_EQ(listed(window->File1), QStringList{"stick.txt"});
        EXPECT_EQ(window->File1->selected_name(), QString());
    }
}

// Unlike a remembered drive that is no longer offered, which is skipped silently, one that is
// offered but unreadable gives a message and stays chosen. The remembered file is then looked up
// in the folder where the browser remained.
TEST_F(MainFormTest, ARememberedVolumeThatCannotBeOpenedIsNamedAtStartUp) {
    offer_volumes(
        {{"/", "", std::nullopt}, {"/media/cdrom", "", QStringLiteral("No medium found")}});
    remember("/media/cdrom", "", "Notes.txt", "");
    auto window = open_window();
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, QStringLiteral("Error: No medium found"));
    EXPECT_EQ(window->Drive1->current_drive(), QStringLiteral("/media/cdrom"));
    EXPECT_EQ(window->Dir1->open_folder(), path()) << "the folder list stays where it was";
    EXPECT_EQ(window->File1->selected_name(), QStringLiteral("Notes.txt"));
}

TEST_F(MainFormTest, AFolderThatVanishedBeforeItWasOpenedSaysWhy) {
    auto window = open_shown_window();
    const auto lines = window->Dir1->findItems("sub", Qt::MatchExactly);
    ASSERT_EQ(lines.size(), 1);
    // The folder goes after the list was filled, so its line is still there to be double-clicked
    // and the failure occurs only on opening.
    std::filesystem::remove_all(tree_.path("sub"));
    QTest::mouseDClick(window->Dir1->viewport(), Qt::LeftButton, {},
                       window->Dir1->visualItemRect(lines.front()).center());
    ASSERT_EQ(boxes().size(), 1u);
    // The expected reason is taken from the standard library's own text for the error code, so it
    // matches whatever wording the platform uses.
    EXPECT_EQ(boxes()[0].text.toStdString(),
              "Error: " + std::make_error_code(std::errc::no_such_file_or_directory).message());
    EXPECT_EQ(boxes()[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(window->Dir1->open_folder(), path());
}

TEST_F(MainFormTest, RefreshShowsWhatCameAndWent) {
    auto window = open_window();
    ASSERT_TRUE(window->File1->select_name("Notes.txt"));
    tree_.write("fresh.txt", "f");
    tree_.make_folder("new-folder");
    std::filesystem::remove(tree_.path("data.bin"));
    // Shows that the list does not follow the disk by itself; without this check the refresh below
    // would prove nothing.
    EXPECT_FALSE(listed(window->File1).contains("fresh.txt"));
    QTest::mouseClick(window->cbre, Qt::LeftButton);
    EXPECT_TRUE(listed(window->File1).contains("fresh.txt"));
    EXPECT_FALSE(listed(window->File1).contains("data.bin"));
    // The selection survives the rebuilt list because the file is still there.
    EXPECT_EQ(window->File1->selected_name(), QStringLiteral("Notes.txt"));
    EXPECT_FALSE(window->Dir1->findItems("new-folder", Qt::MatchExactly).isEmpty());

    tree_.write("later.txt", "l");
    window->mrefresh->trigger();
    EXPECT_TRUE(listed(window->File1).contains("later.txt"));
}

// The queue.

class QueueTest : public MainFormTest {
protected:
    // The tree must be complete before the window opens, since the window lists the folder while
    // it is being constructed.
    void SetUp() override {
        MainFormTest::SetUp();
        window_ = open_window();
    }
    // Queues what the box holds without pressing Enter, so the file list stays unfiltered and
    // later add_file calls still find their names.
    void add_pattern(const QString& text) {
        window_->tbp->setText(text);
        window_->add_pattern();
    }
    // An ASSERT inside a helper returns from the helper only, not from the test. If the name is
    // not listed, nothing is queued and the test goes on with a shorter queue.
    void add_file(const QString& name) {
        ASSERT_TRUE(window_->File1->select_name(name));
        window_->add_file();
    }
    Queue entries() const { return window_->queue_entries(); }
    // Entries hold the full path as std::string, with a pattern joined to its folder like a file
    // name, so "*.txt" becomes the folder, a slash and "*.txt".
    std::string text(const std::string& relative) const { return tree_.path(relative); }

    std::unique_ptr<MainForm> window_;
};

// A text queued under one root is refused under the other, so three attempts per file leave one
// entry marked "c". The name a!b.txt contains the character that ends each item in queue_list, so
// the joined string alone cannot tell where an entry stops; entries() must still return the name
// whole.
TEST_F(QueueTest, ATextIsQueuedOnceAcrossBothRoots) {
    tree_.write("a!b.txt", "x");
    // a!b.txt was written after the window opened, so without a refresh it is not in the list to
    // be selected.
    window_->refresh();
    for (const char* name : {"Notes.txt", "a!b.txt"}) {
        SCOPED_TRACE(name);
        window_->chr->setChecked(false);
        add_file(name);
        window_->chr->setChecked(true);
        add_file(name);
        window_->cbaf->click();
    }
    EXPECT_EQ(entries(), (Queue{{text("Notes.txt"), "c"}, {text("a!b.txt"), "c"}}));
    EXPECT_EQ(window_->queue_list(), path("Notes.txt") + "!" + path("a!b.txt") + "!");
}

TEST_F(QueueTest, TextsAreComparedExactly) {
    add_pattern("*.TXT");
    add_pattern("*.txt");
    add_file("Notes.txt");
    add_file("notes.txt");
    window_->add_folder();
    EXPECT_EQ(entries(), (Queue{{text("*.TXT"), "c"},
                                {text("*.txt"), "c"},
                                {text("Notes.txt"), "c"},
                                {text("notes.txt"), "c"},
                                {text("*"), "c"}}));
}

TEST_F(QueueTest, TheRootFolderGivesOneSeparator) {
    ASSERT_TRUE(window_->Dir1->set_open_folder("/"));
    window_->add_folder();
    add_pattern("*.txt");
    EXPECT_EQ(entries(), (Queue{{"/*", "c"}, {"/*.txt", "c"}}));
}

// A pattern made up of white space alone is refused. Others keep their outer spaces, so "  *.txt"
// is stored with both leading blanks after the folder's slash.
TEST_F(QueueTest, BlankPatternsAreRefusedAndOthersKeptAsTyped) {
    const struct {
        const char* typed;
        bool queued;
    } cases[] = {{"", false}, {"   ", false}, {" \t ", false}, {"  *.txt", true}, {"*.t?t ", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The queue grows across the cases, so each is measured against the size just before it:
        // the fourth takes it from 0 to 1, the fifth from 1 to 2.
        const std::size_t before = entries().size();
        add_pattern(c.typed);
        // Has to stop the test on failure, because back() on an empty queue is undefined.
        ASSERT_EQ(entries().size(), before + (c.queued ? 1 : 0));
        if (c.queued) {
            EXPECT_EQ(entries().back().text, text(c.typed));
        }
    }
}

TEST_F(QueueTest, NothingSelectedAddsNoFile) {
    window_->File1->clearSelection();
    window_->add_file();
    window_->maf->trigger();
    EXPECT_TRUE(entries().empty());
    EXPECT_TRUE(boxes().empty());
}

TEST_F(QueueTest, AddDirTakesTheHighlightedLine) {
    window_->show();
    // Item rectangles are dependable only after the window has been laid out on screen, and the
    // click below is aimed at one.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    FolderList* folders = window_->Dir1;
    const auto found = folders->findItems("sub", Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    QTest::mouseClick(folders->viewport(), Qt::LeftButton, {},
                      folders->visualItemRect(found.front()).center());
    EXPECT_EQ(folders->open_folder(), path()) << "a single click only highlights";
    // Takes the highlighted line, sub, and not the open folder, which is still the root of the
    // tree.
    window_->add_folder();
    // The pattern box is empty, so this call adds nothing and the queue keeps its single entry.
    window_->add_pattern();
    EXPECT_EQ(entries(), (Queue{{text("sub/*"), "c"}}));
}

// Before the removal Notes.txt is node 3, *.a is 4, *.b is 5 and the folder is 6. Removing node 4
// moves *.b to 4 and the folder to 5, so the numbers stay without gaps and still follow the order
// of adding, even though *.b sits under the other root.
TEST_F(QueueTest, RemovingRenumbersTheLaterNodes) {
    add_file("Notes.txt");
    add_pattern("*.a");
    window_->chr->setChecked(true);
    add_pattern("*.b");
    window_->chr->setChecked(false);
    window_->add_folder();
    ASSERT_EQ(window_->node_count(), 6);
    window_->tv->setCurrentItem(window_->node(4));
    QTest::mouseClick(window_->cbr, Qt::LeftButton);
    ASSERT_EQ(window_->node_count(), 5);
    EXPECT_EQ(window_->node(4)->text(0), path("*.b"));
    EXPECT_EQ(window_->node(5)->text(0), path("*"));
    EXPECT_EQ(entries(), (Queue{{text("Notes.txt"), "c"}, {text("*.b"), "r"}, {text("*"), "c"}}));
    EXPECT_EQ(window_->queue_list(), path("Notes.txt") + "!" + path("*.b") + "!" + path("*") + "!");

    // The duplicate check must forget removed texts. The entry returns at the end of the queue,
    // not in its former place, and gets "c" because the box is unchecked again.
    add_pattern("*.a");
    EXPECT_EQ(entries().back(), (QueueEntry{text("*.a"), "c"})) << "a removed text may return";
}

// The roots can be selected like other lines but must never be removed. The count stays at 3, two
// roots and one entry, and no message appears.
TEST_F(QueueTest, RemoveWithoutAnEntrySelectedDoesNothing) {
    add_pattern("*.a");
    const struct {
        const char* label;
        QTreeWidgetItem* selected;
    } cases[] = {
        {"nothing", nullptr}, {"first root", window_->node(1)}, {"second root", window_->node(2)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        window_->tv->clearSelection();
        if (c.selected)
            window_->tv->setCurrentItem(c.selected);
        window_->mremove->trigger();
        EXPECT_EQ(window_->node_count(), 3);
        EXPECT_EQ(window_->tv->topLevelItemCount(), 2);
        EXPECT_TRUE(boxes().empty());
    }
}

// The tree groups the entries by root, so walking it would give one, three, two. The queue must
// report one, two, three, the order in which they were added, each with the mark of its root.
TEST_F(QueueTest, ReadersSeeTheOrderOfAddingNotOfTheTree) {
    add_pattern("*.one");
    window_->chr->setChecked(true);
    add_pattern("*.two");
    window_->chr->setChecked(false);
    add_pattern("*.three");
    EXPECT_EQ(window_->node(1)->childCount(), 2);
    EXPECT_EQ(window_->node(2)->childCount(), 1);
    EXPECT_TRUE(window_->node(1)->isExpanded());
    EXPECT_TRUE(window_->node(2)->isExpanded());
    EXPECT_EQ(entries(),
              (Queue{{text("*.one"), "c"}, {text("*.two"), "r"}, {text("*.three"), "c"}}));
    // Nodes 3 to 5 are the queued entries; unlike the bold roots they use the normal weight, but
    // they do have an icon.
    for (int number = 3; number <= 5; ++number) {
        EXPECT_FALSE(window_->node(number)->font(0).bold());
        EXPECT_FALSE(window_->node(number)->icon(0).isNull());
    }
}

// Commands.

TEST_F(MainFormTest, MergeRefusesAnEmptyQueueFromEveryStart) {
    auto window = open_window();
    const struct {
        const char* label;
        std::function<void(MainForm&)> start;
    } starts[] = {
        {"button", [](MainForm& w) { QTest::mouseClick(w.cbm, Qt::LeftButton); }},
        {"menu", [](MainForm& w) { w.mmerge->trigger(); }},
        {"toolbar", [](MainForm& w) { w.toolbar_clicked(2); }},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.label);
        MessageBox::clear();
        start.start(*window);
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].text, QStringLiteral("No files are selected."));
        EXPECT_EQ(boxes()[0].caption, QStringLiteral("Error"));
        EXPECT_EQ(boxes()[0].icon, BoxIcon::error);
    }
}

TEST_F(MainFormTest, UnlockTakesTheSelectedFileFromEveryStart) {
    auto window = open_shown_window();
    const struct {
        const char* label;
        std::function<void(MainForm&)> start;
    } starts[] = {
        {"button", [](MainForm& w) { QTest::mouseClick(w.cbu, Qt::LeftButton); }},
        {"menu", [](MainForm& w) { w.munlock->trigger(); }},
        {"toolbar", [](MainForm& w) { w.toolbar_clicked(1); }},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.label);
        MessageBox::clear();
        window->File1->clearSelection();
        start.start(*window);
        EXPECT_TRUE(boxes().empty()) << "nothing selected, nothing to unlock";
        ASSERT_TRUE(window->File1->select_name("Notes.txt"));
        start.start(*window);
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_TRUE(boxes()[0].text.contains(".rux")) << "the selected file was not a container";
    }
}

TEST_F(MainFormTest, MergeWithAnEntryOpensTheMergeDialog) {
    auto window = open_shown_window();
    window->tbp->setText("*.txt");
    window->add_pattern();
    QString seen;
    QTimer closer;
    // merge() does not return while its modal dialog is open, so the test cannot close the dialog
    // after the call. The timer has to be running beforehand: it fires inside the dialog's own
    // event loop, notes the title and closes it. It repeats every 10 ms, so ticks that come before
    // the dialog is up do no harm.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            seen = modal->windowTitle();
            modal->close();
        }
    });
    closer.start(10);
    window->merge();
    EXPECT_FALSE(seen.isEmpty());
    EXPECT_EQ(window->queue_entries().size(), 1u) << "the queue outlives the dialog";
}

TEST_F(MainFormTest, SeparatorsAndUnknownToolbarNumbersDoNothing) {
    auto window = open_shown_window();
    // Toolbar numbers start at 1, so 3 and 5 are the separators found at indexes 2 and 4 below,
    // while 0, 7 and -1 lie outside the range 1 to 6.
    for (const int number : {0, 3, 5, 7, -1}) {
        SCOPED_TRACE(number);
        window->toolbar_clicked(number);
        EXPECT_TRUE(boxes().empty());
        EXPECT_TRUE(window->isVisible());
    }
    const QList<QAction*> buttons = window->tb->actions();
    ASSERT_EQ(buttons.size(), 6);
    EXPECT_TRUE(buttons[2]->isSeparator());
    EXPECT_TRUE(buttons[4]->isSeparator());
    const char* tooltips[] = {"Unlock a .rux file",
                              "Merge files into a .rux file",
                              nullptr,
                              "Log in as the admin",
                              nullptr,
                              "What other purpose do you think?"};
    // The separators have a null tooltip in the table and are passed over here.
    for (int i = 0; i < 6; ++i) {
        if (tooltips[i]) {
            EXPECT_EQ(buttons[i]->toolTip(), QString::fromLatin1(tooltips[i]));
            EXPECT_FALSE(buttons[i]->icon().isNull());
        }
    }
}

TEST_F(MainFormTest, TextBoxesKeepTheirEditingKeys) {
    // Ctrl+A reaches the admin login below: with a private, empty admin password file, not
    // the machine's, it only says so in a box.
    if (const std::string problem = use_private_admin_file(); !problem.empty())
        GTEST_SKIP() << "no private admin password folder: " << problem;
    auto window = open_shown_window();
    window->tbp->setText("abc");
    window->tbp->setFocus();
    window->tbp->selectAll();
    QTest::keyClick(window->tbp, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(window->tbp->text(), QString()) << "Ctrl+X cut the text";
    EXPECT_TRUE(window->isVisible());

    window->tbi->setPlainText("info");
    window->tbi->setFocus();
    QTest::keyClick(window->tbi, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(window->tbi->textCursor().selectedText(), QStringLiteral("info"));
    EXPECT_TRUE(boxes().empty()) << "no admin login";

    window->tv->setFocus();
    QTest::keyClick(window->tv, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(boxes().size(), 1u) << "Ctrl+A elsewhere is the admin login";
    EXPECT_EQ(boxes()[0].caption, QStringLiteral("Admin"));
    QTest::keyClick(window->tv, Qt::Key_X, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible()) << "Ctrl+X elsewhere is Exit";
}

TEST_F(MainFormTest, HelpBoxesShowTheirTextsUnderAbout) {
    auto window = open_shown_window();
    // The shortcuts are sent to two different widgets, the tree and the file list, so they must
    // work wherever the focus is and not just from the menu bar.
    const struct {
        const char* label;
        std::function<void()> show;
        QString text;
    } cases[] = {
        {"About menu", [&] { window->mabout->trigger(); }, about_text()},
        {"Ctrl+B", [&] { QTest::keyClick(window->tv, Qt::Key_B, Qt::ControlModifier); },
         about_text()},
        {"How-to menu", [&] { window->mhow->trigger(); }, how_to_text()},
        {"F1", [&] { QTest::keyClick(window->File1, Qt::Key_F1); }, how_to_text()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MessageBox::clear();
        c.show();
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].text, c.text);
        EXPECT_EQ(boxes()[0].caption, QStringLiteral("About"));
        EXPECT_EQ(boxes()[0].icon, BoxIcon::information);
    }
}

// Needs neither a window nor the file tree, so it uses no fixture.
TEST(HelpTexts, LinesJoinedByCrLfWithTheirBlankLines) {
    const struct {
        const char* label;
        QString text;
        int lines;
        std::vector<int> empty_lines; // 1-based
        const char* first;
    } texts[] = {
        {"About",
         about_text(),
         10,
         {7, 8, 9},
         "This program merges files with a password so that only people"},
        {"How-to",
         how_to_text(),
         18,
         {6, 10, 15, 16, 17},
         "Poke around and you should find out most, if not all, about"},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.label);
        // QString::split keeps empty parts by default, which is how the blank lines stay
        // countable.
        const QStringList lines = t.text.split(QStringLiteral("\r\n"));
        ASSERT_EQ(lines.size(), t.lines);
        EXPECT_EQ(lines.front(), QString::fromLatin1(t.first));
        for (int i = 1; i <= t.lines; ++i) {
            const bool empty = std::count(t.empty_lines.begin(), t.empty_lines.end(), i) > 0;
            EXPECT_EQ(lines[i - 1].isEmpty(), empty) << "line " << i;
            // A lone "\n" or "\r" would survive the split on "\r\n", so finding one here means a
            // line was joined with the wrong ending.
            EXPECT_FALSE(lines[i - 1].contains('\n') || lines[i - 1].contains('\r'));
        }
        EXPECT_TRUE(lines.back().startsWith("Rux Files Merger"));
    }
    const QStringList how_to = how_to_text().split("\r\n");
    EXPECT_EQ(how_to[1],
              QStringLiteral("how to use this tool. Basicaly you can add whatever files "));
    EXPECT_EQ(about_text().split("\r\n")[1],
              QStringLiteral("who know the password can unlock the files successfully. "));
}

// Layout.

TEST_F(MainFormTest, LayoutKeepsMarginsAndSurvivesATinyWindow) {
    auto window = open_shown_window();
    const int toolbar = window->tb->height();
    const auto check_normal_layout = [&] {
        EXPECT_EQ(window->client->size(), QSize(606, 545));
        EXPECT_EQ(window->tb->geometry(), QRect(0, 0, 606, toolbar));
        EXPECT_EQ(window->panel_frame->geometry(), QRect(8, toolbar + 8, 209, 545 - toolbar - 16));
        EXPECT_EQ(window->File1->geometry(),
                  QRect(8, 264, 185, window->panel_frame->height() - 21 - 171 - 17 - 19 - 40));
        const int queue_height = 545 - 57 - 169 - toolbar - 32;
        EXPECT_EQ(window->files_frame->geometry(), QRect(225, toolbar + 8, 373, queue_height));
        EXPECT_EQ(window->tv->geometry(), QRect(16, 24, 341, queue_height - 25 - 48));
        for (QWidget* control :
             {static_cast<QWidget*>(window->chr), static_cast<QWidget*>(window->cbaf),
              static_cast<QWidget*>(window->cbr)})
            EXPECT_EQ(control->y(), window->tv->geometry().bottom() + 1 + 8);
        EXPECT_EQ(window->op_frame->geometry(),
                  QRect(225, window->files_frame->geometry().bottom() + 1 + 8, 373, 57));
        EXPECT_EQ(window->cbu->x(), (373 - 3 * 73 - 16) / 2);
        EXPECT_EQ(window->cbm->x(), window->cbu->x() + 73 + 8);
        EXPECT_EQ(window->cbe->x(), window->cbm->x() + 73 + 8);
        EXPECT_EQ(window->info_frame->geometry(),
                  QRect(225, window->op_frame->geometry().bottom() + 1 + 8, 373, 169));
        EXPECT_EQ(window->info_frame->geometry().bottom() + 1, 545 - 8);
        EXPECT_EQ(window->tbi->geometry(), QRect(32, 24, 309, 105));
        EXPECT_EQ(window->lk->geometry(), QRect(32, 132, 309, 29));
    };
    check_normal_layout();

    const QSize normal = window->size();
    window->resize(40, 30);
    QApplication::processEvents();
    // Sizes that would come out negative are not applied: each control keeps the size it had,
    // none is squeezed to nothing.
    for (QWidget* control : window->client->findChildren<QWidget*>())
        EXPECT_GT(control->width(), 0) << control->objectName().toStdString() << " ("
                                       << control->metaObject()->className() << ")";
    EXPECT_GT(window->panel_frame->height(), 0);

    window->resize(normal);
    QApplication::processEvents();
    check_normal_layout();

    window->resize(normal + QSize(200, 100));
    QApplication::processEvents();
    EXPECT_EQ(window->files_frame->width(), 573);
    EXPECT_EQ(window->lk->width(), window->tbi->width());
    EXPECT_EQ(window->info_frame->geometry().bottom() + 1, 645 - 8);
}

TEST_F(MainFormTest, MenusCarryTheirAccessKeysAndShortcuts) {
    auto window = open_window();
    const struct {
        QAction* action;
        const char* caption;
        QKeySequence shortcut;
    } entries[] = {
        {window->maf, "Add &File", QKeySequence("Ctrl+F")},
        {window->map, "Add &Pattern", QKeySequence("Ctrl+P")},
        {window->mad, "Add &Dir", QKeySequence("Ctrl+D")},
        {window->mremove, "&Remove", QKeySequence("Ctrl+R")},
        {window->mexit, "E&xit", QKeySequence("Ctrl+X")},
        {window->munlock, "&Unlock", QKeySequence("Ctrl+U")},
        {window->mmerge, "&Merge", QKeySequence("Ctrl+M")},
        {window->mrefresh, "&Refresh File Panel", QKeySequence("Ctrl+E")},
        {window->madmin, "Turn into &Admin Mode", QKeySequence("Ctrl+A")},
        {window->mabout, "&About Rux File Merger", QKeySequence("Ctrl+B")},
        {window->mhow, "&How to use...", QKeySequence("F1")},
    };
    for (const auto& e : entries) {
        // QAction::text() keeps the ampersand, so this also checks which letter is the access key.
        EXPECT_EQ(e.action->text(), QString::fromLatin1(e.caption));
        EXPECT_EQ(e.action->shortcut(), e.shortcut) << e.caption;
    }
    QStringList menus;
    for (QAction* menu : window->menuBar()->actions())
        menus << menu->text();
    EXPECT_EQ(menus, (QStringList{"&File", "&Operation", "&Help"}));
    const struct {
        int menu;
        std::vector<int> separators;
        int entries;
    } separator_rows[] = {{0, {4}, 6}, {1, {2, 4}, 6}, {2, {}, 2}};
    // The separator indexes start at 0 and the line counts include the separators. That makes 6 +
    // 6 + 2 = 14 lines, 3 of them separators, leaving 11, the number of actions in the table
    // above.
    for (const auto& row : separator_rows) {
        const QList<QAction*> lines = window->menuBar()->actions()[row.menu]->menu()->actions();
        // Must stop the test on a mismatch, since the loop indexes the lines up to the expected
        // count.
        ASSERT_EQ(lines.size(), row.entries);
        for (int i = 0; i < row.entries; ++i) {
            const bool separator = std::count(row.separators.begin(), row.separators.end(), i) > 0;
            EXPECT_EQ(lines[i]->isSeparator(), separator) << menus[row.menu].toStdString() << i;
        }
    }
}

} // namespace
} // namespace rux::test

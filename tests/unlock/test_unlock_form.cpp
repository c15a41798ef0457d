// The unlock dialog over real containers: its listing, its refusals, its boxes and Export.

#include "dir_form.h"
#include "pw_form.h"
#include "settings.h"
#include "support/container_keys.h"
#include "test_unlock_support.h"
#include "unlock_form.h"
#include "unlock_launch.h"

#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>

namespace rux::test {
namespace {

// Runs the unlock dialog against stored and freshly written containers and checks its listing,
// layout, keyboard handling and export through the widgets a person would use. A form starts
// reading its container when it is built, so most tests first wait for the listing to end and then
// look at the result. Message boxes are recorded rather than shown, with answers queued in
// advance, and modal windows are worked by steps queued before they open. One fixture holds the
// reading thread at a gate to observe the dialog meanwhile. The export tests act from inside the
// running job through timers or queued clicks, because the click on Export returns only when the
// job is over.
const QString export_section = QStringLiteral("unlock_form");
const QString export_key = QStringLiteral("dir_to_export");

class UnlockDialog : public WindowTest {
protected:
    // The dialog with its container listed, as the Unlock command opens it.
    static std::unique_ptr<UnlockForm> listed_form(const QString& path) {
        // Waiting and success are separate checks: wait_for_listing() is also true after a refused
        // container, and loaded() tells whether the files were accepted.
        auto form = std::make_unique<UnlockForm>(nullptr, path, rux::test::key_as_admin(path));
        EXPECT_TRUE(form->wait_for_listing());
        EXPECT_TRUE(form->loaded());
        return form;
    }
    static QString path_of(const std::string& file) { return QString::fromStdString(file); }
    static QString fixture(const char* name) { return path_of(data_path(name)); }
};

struct Row {
    // Counted from 1, as the row heading shows it; the model's row is one less.
    int number;
    QString name;
    QString size;
};

struct Listing {
    const char* fixture;
    QString name;
    int rows;
    // A few rows checked in full, while the row count covers the rest. For the 300 files these are
    // the first, one in the middle and the last.
    std::vector<Row> sample_rows;
};

QString cell(const QTableView* grid, int row, int column) {
    return grid->model()->index(row, column).data().toString();
}

QString header(const QTableView* grid, int section, Qt::Orientation orientation) {
    return grid->model()->headerData(section, orientation).toString();
}

// Stored names are listed unchanged, with their backslashes; only an export turns those into
// folders. An empty container name and an empty file list are legal and leave Export enabled.
TEST_F(UnlockDialog, ListsEveryFileAsStoredWhateverTheHideFlags) {
    const Listing listings[] = {
        {"worked-example.rux", "demo", 2, {{1, "a.txt", "3"}, {2, "b.txt", "3"}}},
        {"no-files.rux", "nothing", 0, {}},
        {"long-list.rux",
         "many",
         300,
         {{1, "dir\\file000.bin", "1"},
          {101, "dir\\file100.bin", "2"},
          {300, "dir\\file299.bin", "3"}}},
        {"empty-name.rux", "", 1, {{1, "a.txt", "3"}}},
        {"cp1252.rux",
         QStringLiteral("Café €"),
         2,
         {{1, QStringLiteral("café.txt"), "1"}, {2, QStringLiteral("sub\\naïve.txt"), "2"}}},
        {"limits.rux", QString(30, QLatin1Char('N')), 2, {{1, "a.txt", "3"}, {2, "b.txt", "4"}}},
    };
    for (const auto& expected : listings) {
        SCOPED_TRACE(expected.fixture);
        auto form = listed_form(fixture(expected.fixture));
        EXPECT_TRUE(boxes().empty());
        EXPECT_EQ(child<QLineEdit>(form.get(), "tbn")->text(), expected.name);
        EXPECT_EQ(child<QLabel>(form.get(), "ls")->text(), QStringLiteral("Ready"));
        auto* grid = child<QTableView>(form.get(), "g");
        // Stops here on a wrong count, since the sample rows below index into the model.
        ASSERT_EQ(grid->model()->rowCount(), expected.rows);
        ASSERT_EQ(grid->model()->columnCount(), 2);
        EXPECT_EQ(header(grid, 0, Qt::Horizontal), QStringLiteral("File Name"));
        EXPECT_EQ(header(grid, 1, Qt::Horizontal), QStringLiteral("File Size (Bytes)"));
        for (const auto& row : expected.sample_rows) {
            const int index = row.number - 1;
            EXPECT_EQ(header(grid, index, Qt::Vertical), QString::number(row.number));
            EXPECT_EQ(cell(grid, index, 0), row.name);
            EXPECT_EQ(cell(grid, index, 1), row.size);
        }
        EXPECT_TRUE(child<QPushButton>(form.get(), "cbe")->isEnabled());
    }
}

// At the opening size both columns lie within the grid, the sizes fitted and the names taking
// the rest, however many files; the numbering column fits the last number. A wider dialog
// gives the names more room.
TEST_F(UnlockDialog, ColumnsFitTheDialogAndTheNumbersTheirColumn) {
    // The counts have one, three, four and five digits, so the numbering column needs a different
    // width each time.
    for (const int files : {2, 150, 1000, 12000}) {
        SCOPED_TRACE(files);
        std::vector<StoredFile> stored;
        // Sizes run from 1 to 7 bytes and start over: file 0 has 1, file 6 has 7, file 7 has 1
        // again.
        for (int i = 0; i < files; ++i)
            stored.push_back(
                {"dir\\file" + std::to_string(i) + ".bin", std::string(i % 7 + 1, 'x')});
        const std::string path =
            tree_.write(std::to_string(files) + ".rux", scrambled_container("", "many", stored));
        auto form = listed_form(path_of(path));
        show_active(form.get());
        auto* grid = child<QTableView>(form.get(), "g");
        ASSERT_EQ(grid->model()->rowCount(), files);
        // QTableView makes sizeHintForColumn() protected, while its base class has it public, so
        // the call goes through the base.
        const auto* view = static_cast<const QAbstractItemView*>(grid);
        // The size column must fit the wider of its cells and its heading.
        const int sizes_need =
            std::max(view->sizeHintForColumn(1), grid->horizontalHeader()->sectionSizeHint(1));
        // The pass with 0 checks the opening size, the pass with 200 that the whole gain goes to
        // the names.
        for (const int wider : {0, 200}) {
            SCOPED_TRACE(wider);
            const int names_before = grid->columnWidth(0);
            form->resize(form->width() + wider, form->height());
            // Lets pending resize and layout events run before the columns are measured.
            QCoreApplication::processEvents();
            EXPECT_EQ(grid->columnWidth(0), names_before + wider);
            EXPECT_GE(grid->columnWidth(1), sizes_need);
            // The first column starts at the left edge and the second ends exactly at the right
            // one, so there is neither a gap nor anything to scroll sideways.
            EXPECT_EQ(grid->columnViewportPosition(0), 0);
            EXPECT_EQ(grid->columnViewportPosition(1) + grid->columnWidth(1),
                      grid->viewport()->width());
        }
        QHeaderView* numbers = grid->verticalHeader();
        const int margin = numbers->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, numbers);
        EXPECT_GE(numbers->width(),
                  numbers->fontMetrics().horizontalAdvance(QString::number(files)) + 2 * margin);
        // The last row has the longest number, and it has to be in view before what is drawn
        // beside it can be read.
        grid->scrollToBottom();
        EXPECT_EQ(shown_at_left_of_row(grid, files - 1), QString::number(files));
    }
}

// Checks both barriers: the view starts no editor, and the model itself does not call the cell
// editable.
TEST_F(UnlockDialog, GridCellsCannotBeEdited) {
    auto form = listed_form(fixture("worked-example.rux"));
    auto* grid = child<QTableView>(form.get(), "g");
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(grid->model()->flags(grid->model()->index(0, 0)) & Qt::ItemIsEditable);
}

struct Malformed {
    const char* label;
    // Gets the test's tree so that a case can write its container, make a folder in its place, or
    // return a path where nothing exists.
    std::function<std::string(TempTree&)> make_container;
    QString caption;
    BoxIcon icon;
};

TEST_F(UnlockDialog, MalformedOrUnreadableContainerIsReportedAndTheDialogNotShown) {
    const QString title = QStringLiteral("Rux Files Merger");
    const Malformed cases[] = {
        {"size not decimal", [](TempTree&) { return data_path("bad-size.rux"); }, "Error",
         BoxIcon::error},
        {"no end marker", [](TempTree&) { return data_path("no-end-marker.rux"); }, "Error",
         BoxIcon::error},
        {"only two delimiters",
         [](TempTree& tree) { return tree.write("two.rux", scrambled("pw!0")); }, title,
         BoxIcon::none},
        {"vanished file", [](TempTree& tree) { return tree.path("missing.rux"); }, "Error",
         BoxIcon::error},
        {"a folder", [](TempTree& tree) { return tree.make_folder("folder.rux"); }, "Error",
         BoxIcon::error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The record of boxes outlasts a form, so it is emptied for the count of exactly one
        // below.
        MessageBox::clear();
        const QString path = path_of(c.make_container(tree_));
        UnlockForm form(nullptr, path, rux::test::key_as_admin(path));
        EXPECT_TRUE(form.wait_for_listing());
        EXPECT_FALSE(form.loaded());
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].caption, c.caption);
        EXPECT_EQ(boxes()[0].icon, c.icon);
        EXPECT_EQ(boxes()[0].buttons, BoxButtons::ok);
        // The case without an icon has a fixed text and is compared whole. The others must begin
        // with the container's path and a space; the reason after it is left open.
        if (c.icon == BoxIcon::none)
            EXPECT_EQ(boxes()[0].text,
                      QStringLiteral("impossible: pos2=0 or pos3=0 in unlock_form"));
        else
            EXPECT_TRUE(boxes()[0].text.startsWith(path + QStringLiteral(" ")))
                << boxes()[0].text.toStdString();
    }
}

TEST_F(UnlockDialog, ExportFolderComesFromTheSettingsAndGetsItsSeparatorOnLeaving) {
    // A missing separator is added on leaving even if nothing was typed, as "/data" shows. An
    // empty box stays empty, since a separator alone would mean the root folder, and "/" does not
    // become "//". No case has both a remembered and a typed text, so where typing lands in
    // existing text plays no part.
    const struct {
        QString remembered;
        QString typed;
        QString after_leaving;
    } cases[] = {
        {"", "", ""},
        {"", "/tmp/out", "/tmp/out/"},
        {"/data/", "", "/data/"},
        {"/data", "", "/data/"},
        {"", "/", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString() + " after " + c.remembered.toStdString());
        ASSERT_FALSE(write_setting(export_section, export_key, c.remembered));
        auto form = listed_form(fixture("worked-example.rux"));
        show_active(form.get());
        auto* folder = child<QLineEdit>(form.get(), "tbd");
        // Shown exactly as remembered; the separator comes with the loss of focus, not with the
        // loading.
        EXPECT_EQ(folder->text(), c.remembered);
        folder->setFocus();
        QTest::keyClicks(folder, c.typed);
        QTest::keyClick(folder, Qt::Key_Tab);
        EXPECT_EQ(folder->text(), c.after_leaving);
    }
}

// Only a move of the focus to another control of the dialog adds the separator: another
// window taking the focus (a message box, another program) leaves the box as typed.
TEST_F(UnlockDialog, SeparatorOnlyWhenTheFocusMovesToAnotherControl) {
    const struct {
        const char* way;
        std::function<void(QWidget* dialog, QLineEdit* folder)> leave;
        QString after;
    } ways[] = {
        {"Tab", [](QWidget*, QLineEdit* folder) { QTest::keyClick(folder, Qt::Key_Tab); },
         "/tmp/out/"},
        {"Shift+Tab",
         [](QWidget*, QLineEdit* folder) {
             QTest::keyClick(folder, Qt::Key_Backtab, Qt::ShiftModifier);
         },
         "/tmp/out/"},
        {"a click on \"...\"",
         [](QWidget* dialog, QLineEdit*) {
             // The click moves the focus to the button before the chooser opens, so the separator
             // is already there when the chooser is cancelled.
             QTest::mouseClick(child<QPushButton>(dialog, "cbb"), Qt::LeftButton);
         },
         "/tmp/out/"},
        {"another window",
         [](QWidget*, QLineEdit*) {
             QWidget other;
             show_active(&other);
         },
         "/tmp/out"},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        auto form = listed_form(fixture("worked-example.rux"));
        show_active(form.get());
        auto* folder = child<QLineEdit>(form.get(), "tbd");
        folder->setFocus();
        QTest::keyClicks(folder, "/tmp/out");
        // Queued before leaving, because the click on "..." does not return until its chooser
        // closes. The other ways open no chooser and leave the step unused.
        ModalScript cancel_the_chooser;
        cancel_the_chooser.then(press("cbc"));
        way.leave(form.get(), folder);
        EXPECT_EQ(folder->text(), way.after);
    }
}

TEST_F(UnlockDialog, TabAndShiftTabGoRoundEachUnlockWindow) {
    auto form = listed_form(fixture("long-list.rux"));
    show_active(form.get());
    child<QWidget>(form.get(), "tbn")->setFocus();
    // This form was given no editor, so "cbaf" and "cbr" are disabled and Tab passes over them.
    expect_tab_order({"tbn", "g", "tbd", "cbb", "cbop", "cbe", "cbd"});
    DirForm chooser(form.get(), nullptr);
    show_active(&chooser);
    child<QWidget>(&chooser, "Drive1")->setFocus();
    expect_tab_order({"Drive1", "Dir1", "cbo", "cbc"});
    PwForm prompt(form.get(), prompt_state);
    show_active(&prompt);
    expect_tab_order({"tbp", "cbo", "cbc"});
}

// Only Done and the close box close the dialog.
TEST_F(UnlockDialog, EscapeClosesNothing) {
    auto form = listed_form(fixture("worked-example.rux"));
    show_active(form.get());
    // A key goes first to the focused control and reaches the dialog when that control does not
    // take it, so Escape is tried from each of these controls in turn. QDialog would close on it
    // by default.
    for (const char* focus : {"tbn", "g", "tbd", "cbb", "cbe", "cbd"}) {
        child<QWidget>(form.get(), focus)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(form->isVisible()) << focus;
    }
    EXPECT_TRUE(boxes().empty());
}

// Enter, the main key or the keypad's, presses the button that has the focus, as Space does;
// in the export folder box it starts nothing.
TEST_F(UnlockDialog, EnterPressesTheFocusedButtonOfEachUnlockWindow) {
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* label;
    } enters[] = {
        {Qt::Key_Return, Qt::NoModifier, "Return"},
        {Qt::Key_Enter, Qt::KeypadModifier, "the keypad's Enter"},
    };
    const QString folder = path_of(tree_.make_folder("out"));
    for (const auto& enter : enters) {
        SCOPED_TRACE(enter.label);
        // An ASSERT in here leaves just this lambda, not the test, so callers check the effect of
        // the key themselves.
        const auto press_enter = [&enter](QWidget* window, const char* control) {
            // Back from a window of its own, the dialog is the active one again.
            QApplication::setActiveWindow(window);
            // Without an active window QApplication::focusWidget() is null, and the key would have
            // no target.
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
            child<QWidget>(window, control)->setFocus();
            ASSERT_EQ(QApplication::focusWidget(), child<QWidget>(window, control));
            QTest::keyClick(QApplication::focusWidget(), enter.key, enter.modifiers);
        };

        // The prompt: OK checks what was typed, Cancel gives up.
        {
            prompt_state.password_check = [](const std::string& typed) { return typed == "pw"; };
            ModalScript prompts;
            // Two prompts are answered in this order, the first with OK and the second with
            // Cancel.
            for (const char* button : {"cbo", "cbc"})
                prompts.then([&press_enter, button](QWidget* prompt) {
                    type_text(child<QLineEdit>(prompt, "tbp"), QStringLiteral("pw"));
                    press_enter(prompt, button);
                    // A prompt left open would keep ask_password() from returning, so it is closed
                    // by force after the failure is noted.
                    if (prompt->isVisible()) {
                        ADD_FAILURE() << "Enter did not press " << button;
                        qobject_cast<QDialog*>(prompt)->done(QDialog::Rejected);
                    }
                });
            EXPECT_TRUE(ask_password(nullptr, prompt_state));
            // The right password was typed here too; Cancel still makes the answer false.
            EXPECT_FALSE(ask_password(nullptr, prompt_state));
            EXPECT_TRUE(prompts.all_steps_taken());
            EXPECT_TRUE(boxes().empty());
        }

        // The chooser: OK hands back the folder, Cancel nothing.
        int chosen = 0;
        for (const char* button : {"cbo", "cbc"}) {
            DirForm chooser(nullptr, [&chosen](const QString&) { ++chosen; });
            show_active(&chooser);
            press_enter(&chooser, button);
            EXPECT_FALSE(chooser.isVisible()) << button;
        }
        EXPECT_EQ(chosen, 1);

        auto form = listed_form(fixture("worked-example.rux"));
        show_active(form.get());
        auto* status = child<QLabel>(form.get(), "ls");
        child<QLineEdit>(form.get(), "tbd")->setText(folder);
        press_enter(form.get(), "tbd");
        // "Ready" is the text from the end of the listing; an export would have replaced it.
        EXPECT_EQ(status->text(), QStringLiteral("Ready")) << "Enter in the box exported";
        ModalScript choose;
        choose.then(press("cbc"));
        press_enter(form.get(), "cbb");
        EXPECT_EQ(choose.titles(), std::vector<QString>{"Choose Folder"});
        press_enter(form.get(), "cbe");
        EXPECT_EQ(status->text(), QStringLiteral("Export done."));
        // Holds in the second round too, where the file already exists: it has the same content
        // whether it is kept or written again.
        EXPECT_EQ(tree_.read("out/a.txt"), "abc");
        press_enter(form.get(), "cbd");
        EXPECT_FALSE(form->isVisible());
        // The second round exports over the files of the first and is asked about them; those
        // boxes are not left in the record.
        MessageBox::clear();
    }
}

// Each input is announced by its label, and a label takes the focus to its box.
TEST_F(UnlockDialog, EveryInputOfTheUnlockWindowsIsNamed) {
    auto form = listed_form(fixture("worked-example.rux"));
    PwForm prompt(nullptr, prompt_state);
    DirForm chooser(nullptr, nullptr);
    // A list box is named by the entry it shows, on this desktop; its description says what
    // it is for.
    const struct {
        QWidget* window;
        const char* control;
        QString name;
        bool labelled;
        // Name unless a row says otherwise; the drive box is looked up by its description.
        QAccessible::Text text = QAccessible::Name;
    } inputs[] = {
        {form.get(), "tbn", "Name:", true},
        {form.get(), "g", "Files in the container", false},
        {form.get(), "tbd", "Dir to export:", true},
        {form.get(), "cbb", "Choose the folder to export to", false},
        {form.get(), "pb", "Progress", false},
        {&prompt, "tbp", "Password:", true},
        {&chooser, "Drive1", "Drive", false, QAccessible::Description},
        {&chooser, "Dir1", "Folder", false},
    };
    for (const auto& input : inputs) {
        auto* widget = child<QWidget>(input.window, input.control);
        EXPECT_EQ(accessible_name(widget, input.text), input.name) << input.control;
        if (!input.labelled)
            continue;
        // A visible label counts as belonging to the control when it is its buddy, which is also
        // what lets the label's shortcut move the focus there.
        const auto labels = input.window->findChildren<QLabel*>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [widget](QLabel* label) {
            return label->buddy() == widget;
        })) << input.control;
    }
}

// Tries typing as well as both deleting keys, since a box that merely refused letters could still
// be emptied.
TEST_F(UnlockDialog, NameBoxDiscardsEveryKey) {
    auto form = listed_form(fixture("worked-example.rux"));
    form->show();
    auto* name = child<QLineEdit>(form.get(), "tbn");
    QTest::keyClicks(name, "xyz");
    QTest::keyClick(name, Qt::Key_Backspace);
    QTest::keyClick(name, Qt::Key_Delete);
    EXPECT_EQ(name->text(), QStringLiteral("demo"));
}

TEST_F(UnlockDialog, LayoutFollowsTheWindowAndSkipsWhatCannotFit) {
    auto form = listed_form(fixture("worked-example.rux"));
    form->show();
    auto* grid = child<QTableView>(form.get(), "g");
    auto* folder = child<QLineEdit>(form.get(), "tbd");
    auto* progress = child<QProgressBar>(form.get(), "pb");
    auto* done = child<QPushButton>(form.get(), "cbd");
    auto* export_button = child<QPushButton>(form.get(), "cbe");
    // Space between the progress bar and the lower edge for each size; equal values show that what
    // lies below the grid keeps its height.
    std::vector<int> space_below_bar;
    for (const QSize size : {QSize(600, 500), QSize(374, 359), QSize(800, 300)}) {
        form->resize(size);
        SCOPED_TRACE(size.width());
        EXPECT_EQ(grid->width(), size.width() - 16);
        EXPECT_EQ(progress->width(), size.width() - 16);
        space_below_bar.push_back(size.height() - progress->y() - progress->height());
        // bottom() is the last pixel inside the grid, so + 1 gives its edge and + 8 the gap to the
        // folder box.
        EXPECT_EQ(folder->y(), grid->geometry().bottom() + 1 + 8);
        EXPECT_EQ(done->x(), export_button->x() + export_button->width() + 8);
        EXPECT_EQ(child<QPushButton>(form.get(), "cbb")->x(), folder->x() + folder->width() + 8);
    }
    EXPECT_EQ(space_below_bar, std::vector<int>(3, space_below_bar[0]))
        << "only the grid grows with the height";
    // Without this the dialog's own minimum size would stop the resizes below from reaching the
    // layout.
    form->setMinimumSize(0, 0);
    // 40 - 16 leaves 24, which is applied. At 10 the result would be -6, so the grid keeps 24.
    form->resize(40, 40);
    EXPECT_EQ(grid->width(), 24) << "a width that fits is still applied";
    form->resize(10, 10);
    EXPECT_EQ(grid->width(), 24) << "a negative width is skipped";
}

// The header is read away from the window: however long that takes, the dialog is up and
// answers meanwhile. The test holds the reading thread at its start.
class UnlockWhileReading : public UnlockDialog {
protected:
    void SetUp() override {
        UnlockDialog::SetUp();
        // With this set, the command goes straight to the "Unlocked Files" window, which is why
        // the scripts below have no step for a password prompt.
        prompt_state.admin_mode = true;
        // Installed before a form exists, since reading begins with the form. The lambda holds its
        // own copy of the shared future, so the reading thread does not reach into the fixture for
        // it.
        UnlockForm::set_reading_gate([opened = opened_] {
            // Never forever, should a broken test forget to open it.
            opened.wait_for(std::chrono::minutes(1));
        });
    }
    void TearDown() override {
        // Opened before the gate is removed, so that a reader still held can go on even if the
        // test stopped early.
        open_gate();
        UnlockForm::set_reading_gate(nullptr);
        UnlockDialog::TearDown();
    }
    void open_gate() {
        // A promise throws when its value is set a second time, and TearDown calls this again
        // after tests that have already opened the gate.
        if (!gate_opened_)
            gate_.set_value();
        gate_opened_ = true;
    }
    // A legal header of many files.
    std::string big_container(int files) {
        std::string plain = "pw!0!big!";
        for (int i = 1; i <= files; ++i)
            plain += "f" + std::to_string(i) + ".txt!1!";
        plain += "!";
        return tree_.write("big.rux", scrambled(plain));
    }
    static bool wait_until(const std::function<bool()>& condition) {
        // Keeps events running while it waits, up to a minute, so the dialog can take in the
        // finished reading.
        return QTest::qWaitFor(condition, 60000);
    }

    std::promise<void> gate_;
    // Made from gate_, so it has to be declared after it: members are initialised in the order of
    // their declaration.
    std::shared_future<void> opened_ = gate_.get_future().share();
    bool gate_opened_ = false;
};

TEST_F(UnlockWhileReading, TheDialogAnswersAndListsTheFilesOnceRead) {
    const std::string path = big_container(100000);
    ModalScript script;
    // unlock_command() returns only once the dialog has closed, so the checks run inside this
    // step, and its final click on Done ends the command.
    script.then([this](QWidget* dialog) {
        auto* status = child<QLabel>(dialog, "ls");
        auto* grid = child<QTableView>(dialog, "g");
        // The gate is still shut here, so what follows up to open_gate() is the dialog in the
        // middle of reading.
        EXPECT_EQ(status->text(), QStringLiteral("Reading the header..."));
        EXPECT_EQ(grid->model()->rowCount(), 0);
        EXPECT_FALSE(child<QPushButton>(dialog, "cbe")->isEnabled()) << "nothing to export yet";
        auto* folder = child<QLineEdit>(dialog, "tbd");
        folder->setFocus();
        QTest::keyClicks(QApplication::focusWidget(), "/x");
        EXPECT_EQ(folder->text(), QStringLiteral("/x"));
        open_gate();
        ASSERT_TRUE(wait_until([status] { return status->text() == QStringLiteral("Ready"); }));
        EXPECT_EQ(grid->model()->rowCount(), 100000);
        // Headings count from 1, so the row with index 99999 shows 100000.
        EXPECT_EQ(header(grid, 99999, Qt::Vertical), QStringLiteral("100000"));
        EXPECT_EQ(cell(grid, 99999, 0), QStringLiteral("f100000.txt"));
        EXPECT_EQ(child<QLineEdit>(dialog, "tbn")->text(), QStringLiteral("big"));
        EXPECT_TRUE(child<QPushButton>(dialog, "cbe")->isEnabled());
        click(dialog, "cbd");
    });
    unlock_command(nullptr, prompt_state, QString::fromStdString(path));
    EXPECT_TRUE(script.all_steps_taken());
    EXPECT_EQ(script.titles(), std::vector<QString>{"Unlocked Files"});
    EXPECT_TRUE(boxes().empty());
}

TEST_F(UnlockWhileReading, DoneWhileReadingClosesTheDialog) {
    const std::string path = big_container(10);
    ModalScript script;
    script.then([this](QWidget* dialog) {
        click(dialog, "cbd");
        EXPECT_FALSE(dialog->isVisible());
        // Opened only after the dialog has closed, so the reading ends when its result is no
        // longer wanted.
        open_gate();
    });
    unlock_command(nullptr, prompt_state, QString::fromStdString(path));
    EXPECT_TRUE(script.all_steps_taken());
    EXPECT_TRUE(boxes().empty()) << "a reading given up is not reported";
}

TEST_F(UnlockWhileReading, ARefusalReadLateIsToldAndClosesTheDialog) {
    const std::string path = tree_.write("two.rux", scrambled("pw!0"));
    ModalScript script;
    script.then([this](QWidget* dialog) {
        open_gate();
        // The step presses nothing: the dialog has to close by itself once the refusal arrives.
        ASSERT_TRUE(wait_until([dialog] { return !dialog->isVisible(); }));
    });
    unlock_command(nullptr, prompt_state, QString::fromStdString(path));
    EXPECT_TRUE(script.all_steps_taken());
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, QStringLiteral("impossible: pos2=0 or pos3=0 in unlock_form"));
}

class UnlockExport : public UnlockDialog {
protected:
    QString export_folder_setting() { return read_setting(export_section, export_key); }
};

TEST_F(UnlockExport, WritesTheFilesAndRemembersTheFolderOnlyWhenDone) {
    // Has no separator at its end, yet the files must land inside the folder and the setting must
    // keep the text without one.
    const QString folder = path_of(tree_.make_folder("out"));
    auto form = listed_form(fixture("cp1252.rux"));
    form->show();
    child<QLineEdit>(form.get(), "tbd")->setText(folder);
    click(form.get(), "cbe");
    EXPECT_EQ(child<QLabel>(form.get(), "ls")->text(), QStringLiteral("Export done."));
    EXPECT_EQ(tree_.read("out/café.txt"), "x");
    // The stored name is "sub\naïve.txt" with a backslash; the export makes the folder "sub" for
    // it.
    EXPECT_EQ(tree_.read("out/sub/naïve.txt"), "yy");
    EXPECT_EQ(export_folder_setting(), folder) << "stored as the box held it";
    EXPECT_TRUE(boxes().empty());
    EXPECT_TRUE(form->isVisible());
}

TEST_F(UnlockExport, CanceledExportLeavesTheRememberedFolder) {
    ASSERT_FALSE(write_setting(export_section, export_key, QStringLiteral("/before/")));
    auto form = listed_form(fixture("worked-example.rux"));
    form->show();
    // The folder does not exist, which raises the question. The No queued below has to be there
    // before the click, and it must also keep the folder from being created.
    child<QLineEdit>(form.get(), "tbd")->setText(path_of(tree_.path("missing/")));
    MessageBox::set_next_answer(BoxAnswer::no);
    click(form.get(), "cbe");
    EXPECT_EQ(child<QLabel>(form.get(), "ls")->text(), QStringLiteral("Export canceled."));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].caption, QStringLiteral("Question"));
    EXPECT_FALSE(tree_.exists("missing"));
    EXPECT_EQ(export_folder_setting(), QStringLiteral("/before/"));
}

TEST_F(UnlockExport, ExportTwiceAsksAgainAboutEveryExistingFile) {
    const QString folder = path_of(tree_.make_folder("out")) + QLatin1Char('/');
    auto form = listed_form(fixture("worked-example.rux"));
    form->show();
    child<QLineEdit>(form.get(), "tbd")->setText(folder);
    click(form.get(), "cbe");
    // The first export meets an empty folder and asks nothing, so the two boxes counted later
    // belong to the second.
    ASSERT_TRUE(boxes().empty());
    // Contents that differ from the container's show which file was kept and which was written
    // again.
    tree_.write("out/a.txt", "old");
    tree_.write("out/b.txt", "old");
    // Answers are used in the order they are queued: No keeps a.txt, Yes replaces b.txt.
    MessageBox::set_next_answer(BoxAnswer::no);
    MessageBox::set_next_answer(BoxAnswer::yes);
    click(form.get(), "cbe");
    ASSERT_EQ(boxes().size(), 2u);
    for (const auto& box : boxes())
        EXPECT_EQ(box.caption, QStringLiteral("Exists"));
    EXPECT_EQ(tree_.read("out/a.txt"), "old");
    EXPECT_EQ(tree_.read("out/b.txt"), "abc");
    EXPECT_EQ(child<QLabel>(form.get(), "ls")->text(), QStringLiteral("Export done."));
}

// Clicks on Export and on the close box that wait in the queue while the last file is copied
// are spent while the buttons are still greyed: no second export, no closing.
TEST_F(UnlockExport, ClicksQueuedDuringTheExportAreSpentWhileItRuns) {
    const QString folder = path_of(tree_.make_folder("out"));
    auto form = listed_form(fixture("worked-example.rux"));
    show_active(form.get());
    child<QLineEdit>(form.get(), "tbd")->setText(folder);
    auto* status = child<QLabel>(form.get(), "ls");
    // Queues its clicks only while this condition holds, that is, during the export and before its
    // final status text.
    QueuedDuringJob impatient(form.get(), child<QPushButton>(form.get(), "cbe"), [&] {
        return form->exporting() && status->text() != QStringLiteral("Export done.");
    });
    click(form.get(), "cbe");
    ASSERT_EQ(status->text(), QStringLiteral("Export done."));
    // If no click was queued during the job, the checks below would pass without proving anything.
    ASSERT_GT(impatient.queued(), 0);
    // Delivers clicks still waiting; the second pass takes in events posted during the first.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes().empty()) << "a second export asked about the files of the first";
    EXPECT_TRUE(form->isVisible()) << "a close waiting in the queue closed the dialog";
    EXPECT_EQ(tree_.read("out/a.txt"), "abc");
}

TEST_F(UnlockExport, WhileRunningItCannotRestartOrClose) {
    const QString folder = path_of(tree_.make_folder("out"));
    auto form = listed_form(fixture("worked-example.rux"));
    form->show();
    child<QLineEdit>(form.get(), "tbd")->setText(folder);
    // Shows that the timer ran at all; otherwise the checks inside it could be skipped unnoticed.
    bool tried = false;
    // Runs from the first moment the job lets window events run.
    QTimer::singleShot(0, form.get(), [&] {
        tried = true;
        EXPECT_TRUE(form->exporting());
        EXPECT_FALSE(child<QPushButton>(form.get(), "cbe")->isEnabled());
        EXPECT_FALSE(child<QPushButton>(form.get(), "cbd")->isEnabled());
        // Three ways to close are tried: the window's close, Escape, and done() called directly,
        // which goes past the disabled buttons.
        form->close();
        QTest::keyClick(form.get(), Qt::Key_Escape);
        form->done(QDialog::Accepted);
        EXPECT_TRUE(form->isVisible());
    });
    click(form.get(), "cbe");
    EXPECT_TRUE(tried);
    // The click has returned, so the export is over: the buttons work again and Done closes the
    // dialog.
    EXPECT_FALSE(form->exporting());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(child<QPushButton>(form.get(), "cbe")->isEnabled());
    EXPECT_EQ(tree_.read("out/a.txt"), "abc");
    click(form.get(), "cbd");
    EXPECT_FALSE(form->isVisible());
}

// Typed into while the export runs, the folder box keeps the folder the export uses, which is
// the one remembered.
TEST_F(UnlockExport, TheFolderBoxHoldsStillWhileTheExportRuns) {
    // Ends in a separator already, so moving the focus away adds nothing and a change in the box
    // could come only from the keys.
    const QString folder = path_of(tree_.make_folder("out")) + QLatin1Char('/');
    auto form = listed_form(fixture("worked-example.rux"));
    show_active(form.get());
    auto* box = child<QLineEdit>(form.get(), "tbd");
    box->setText(folder);
    bool tried = false;
    // Runs from the first moment the job lets window events run.
    QTimer::singleShot(0, form.get(), [&] {
        tried = true;
        ASSERT_TRUE(form->exporting());
        box->setFocus();
        // Had the keys taken effect, the box would end in "elsewher": the word typed at the end,
        // less the letter Backspace removes.
        QTest::keyClick(box, Qt::Key_End);
        QTest::keyClicks(box, "elsewhere");
        QTest::keyClick(box, Qt::Key_Backspace);
    });
    click(form.get(), "cbe");
    ASSERT_TRUE(tried);
    EXPECT_EQ(child<QLabel>(form.get(), "ls")->text(), QStringLiteral("Export done."));
    EXPECT_EQ(box->text(), folder);
    EXPECT_EQ(export_folder_setting(), box->text());
    QTest::keyClicks(box, "next");
    EXPECT_EQ(box->text(), folder + QStringLiteral("next")) << "editable again once it ends";
}

} // namespace
} // namespace rux::test

// The real merge dialog offscreen: its controls, checks, defaults and the job behind OK.

#include "file_dialog.h"
#include "merge_form_support.h"
#include "merge_job.h"
#include "merge_test_support.h"
#include "rux/open_container.h"
#include "settings.h"
#include "support/windows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace rux::test {
namespace {

// What the status line shows after OK or Set as default has refused a field.
const QString field_error = QStringLiteral("Fields verified error; operation failed");

// A new user seals: nothing stored yet ticks Seal, and nothing else.
TEST_F(MergeFormTest, OpensWithEmptyFieldsFromAnEmptyStore) {
    // a.txt is queued but never written: the dialog opens without needing the file to exist.
    MergeForm& form = open({{tree.path("a.txt"), "c"}});
    EXPECT_EQ(form.windowTitle(), "Merge Files");
    EXPECT_EQ(form.size(), QSize(343, 559));
    for (const char* name : {"tbn", "tbp", "tbr", "tbs"})
        EXPECT_TRUE(control<QLineEdit>(name)->text().isEmpty()) << name;
    for (const char* name : {"cn", "cnof", "cfn", "cfs", "chid", "crem"})
        EXPECT_FALSE(control<QCheckBox>(name)->isChecked()) << name;
    EXPECT_TRUE(control<QCheckBox>("cseal")->isChecked());
    EXPECT_EQ(control<QLabel>("Label4")->text(), "Password (1024 char. max):");
    EXPECT_EQ(control<QLabel>("ls")->text(), "Status:");
    EXPECT_EQ(form.focusWidget(), control<QPushButton>("cbo"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a text field
    // would then press one of them.
    for (QPushButton* button : form.findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();
        EXPECT_FALSE(button->autoDefault()) << button->objectName().toStdString();
    }
    EXPECT_EQ(control<QGroupBox>("files_frame")->title(), "Files Waiting to be Merged");
    EXPECT_EQ(control<QGroupBox>("info_frame")->title(), "Merge Info");
}

// The merge info frame keeps its controls where they were drawn, whatever the window's size.
TEST_F(MergeFormTest, MergeInfoControlsAtTheirPlaces) {
    // One control as drawn, measured in twips. An empty caption stands for a line edit, which has
    // no caption to compare.
    struct Place {
        const char* name;
        const char* caption;
        QRect twips;
    };
    const Place places[] = {
        {"Label2", "Name (30 char. max):", {120, 240, 1935, 255}},
        {"tbn", "", {2160, 240, 2535, 285}},
        {"Label4", "Password (1024 char. max):", {120, 600, 1935, 255}},
        {"tbp", "", {2160, 600, 2535, 285}},
        {"Label6", "Re-enter Password:", {120, 960, 1815, 255}},
        {"tbr", "", {2160, 960, 2535, 285}},
        {"Label3", "Hide the following info:", {120, 1440, 2535, 255}},
        {"cn", "Name", {120, 1680, 1575, 375}},
        {"cfn", "Files' Names", {2160, 1800, 1935, 255}},
        {"cnof", "# of Files", {120, 2040, 1935, 375}},
        {"cfs", "Files' Sizes", {2160, 2160, 1575, 255}},
        {"Label5", "Save to:", {120, 2520, 735, 255}},
        {"tbs", "", {840, 2520, 3255, 285}},
        {"cbb", "...", {4200, 2520, 495, 255}},
        {"cseal", "Seal (encrypt) the contents", {120, 2880, 3015, 375}},
        {"cbs", "&Set as default", {3240, 2880, 1455, 375}},
        {"chid", "Include hidden files", {120, 3360, 4575, 285}},
        {"crem", "Remove the originals after merging", {120, 3720, 4575, 285}},
    };
    open({{tree.path("a.txt"), "c"}});
    // Larger than the opening size of 343 by 559 both ways, so a control that moved or stretched
    // with the window would miss its place.
    form_->resize(700, 900);
    // A label too narrow for its text in the desktop's font grows, and the box beside it gives
    // up that room: its right edge stays.
    const QStringList fitted_boxes = {"tbn", "tbp", "tbr", "tbs"};
    // The captions of the check boxes below the seal box are shown whole.
    for (const char* name : {"cseal", "chid", "crem"}) {
        auto* box = control<QCheckBox>(name);
        EXPECT_GE(box->width(), box->sizeHint().width()) << name;
        EXPECT_GE(box->height(), box->sizeHint().height()) << name;
    }
    // QRect::bottom() is the last row inside the rectangle. crem starts at 3720 / 15 = 248 and is
    // 285 / 15 = 19 high, so its bottom is 266.
    EXPECT_LE(control<QWidget>("crem")->geometry().bottom(),
              control<QWidget>("info_frame")->contentsRect().bottom())
        << "inside the frame";
    for (const Place& p : places) {
        auto* widget = control<QWidget>(p.name);
        const QRect& t = p.twips;
        // Fifteen twips make a pixel at 96 dpi, and the measures in the table divide evenly. tbn,
        // for instance, becomes x 144, y 16, 169 wide and 19 high, which puts its right edge at
        // 144 + 169 - 1 = 312.
        const QRect drawn(t.x() / 15, t.y() / 15, t.width() / 15, t.height() / 15);
        const QRect actual = widget->geometry();
        // Labels come first because their width has just a lower limit, while their top left
        // corner is fixed. The four text boxes are held by their right edge and top, and the
        // remaining controls must match exactly.
        if (qobject_cast<QLabel*>(widget)) {
            EXPECT_EQ(actual.topLeft(), drawn.topLeft()) << p.name;
            EXPECT_GE(actual.width(), drawn.width()) << p.name;
            EXPECT_GE(actual.width(), static_cast<QLabel*>(widget)->sizeHint().width()) << p.name;
        } else if (fitted_boxes.contains(QString::fromLatin1(p.name))) {
            EXPECT_EQ(actual.right(), drawn.right()) << p.name;
            EXPECT_EQ(actual.top(), drawn.top()) << p.name;
            EXPECT_GE(actual.left(), drawn.left()) << p.name;
        } else {
            EXPECT_EQ(actual, drawn) << p.name;
        }
        // Stays empty for the line edits and so matches their "" in the table. text() returns the
        // raw caption, which is why "&Set as default" is listed with its ampersand.
        QString caption;
        if (auto* label = qobject_cast<QLabel*>(widget))
            caption = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            caption = button->text();
        EXPECT_EQ(caption, QString::fromUtf8(p.caption)) << p.name;
    }
    EXPECT_EQ(control<QPushButton>("cbo")->text(), "&OK");
    EXPECT_EQ(control<QPushButton>("cbc")->text(), "&Cancel");
}

TEST_F(MergeFormTest, TabAndShiftTabFollowTheDrawnOrder) {
    // Two rows of three cells: a grid that took Tab for itself would keep the focus.
    MergeForm& form = open({{tree.path("a.txt"), "c"}, {tree.path("b.txt"), "c"}});
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // form has to be active first. form.focusWidget(), used in other tests, works without that.
    show_active(&form);
    ASSERT_EQ(QApplication::focusWidget(), control<QWidget>("cbo"));
    // The four hide boxes are visited across their two columns, cn, cfn, cnof, cfs, which differs
    // from the order they have in the table of places.
    expect_tab_order({"cbo", "cbc", "g", "tbn", "tbp", "tbr", "cn", "cfn", "cnof", "cfs", "tbs",
                      "cbb", "cseal", "cbs", "chid", "crem"});
}

TEST_F(MergeFormTest, PasswordFieldsShowStars) {
    open({{tree.path("a.txt"), "c"}});
    for (const char* name : {"tbp", "tbr"}) {
        auto* field = control<QLineEdit>(name);
        EXPECT_EQ(field->echoMode(), QLineEdit::Password) << name;
        // The hint is the character's code as an integer, asked with the field itself so that a
        // style set on this one widget is taken into account.
        EXPECT_EQ(field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field),
                  '*')
            << name;
    }
    EXPECT_EQ(control<QLineEdit>("tbn")->echoMode(), QLineEdit::Normal);
}

// Read through the model's display role, so the tests compare the text a user would see without
// depending on which rows are scrolled into view.
QString cell(const QTableView* grid, int row, int column) {
    return grid->model()->index(row, column).data().toString();
}

QString header(const QTableView* grid, int section, Qt::Orientation orientation) {
    return grid->model()->headerData(section, orientation).toString();
}

// The numbering column is the grid's fixed column; File Name and File Size (Bytes) follow it.
TEST_F(MergeFormTest, GridListsTheQueueInItsOrder) {
    const std::string file = tree.write("d/notes.txt", "hello");
    tree.write("d/s/x.txt", "x");
    // One entry for each way the size column is filled. notes.txt holds "hello" and shows 5; both
    // "r" entries show "(recursive)", even x.txt, which is a real file of one byte; the wildcard
    // tagged "c" and the path ending in "2", which was never written, show nothing.
    const Queue queue{{file, "c"},
                      {tree.path("d/*"), "r"},
                      {tree.path("d/*.txt"), "c"},
                      {file + "2", "c"},
                      {tree.path("d/s/x.txt"), "r"}};
    open(queue);
    auto* grid = control<QTableView>("g");
    ASSERT_EQ(grid->model()->rowCount(), 5);
    ASSERT_EQ(grid->model()->columnCount(), 2);
    EXPECT_EQ(header(grid, 0, Qt::Horizontal), "File Name");
    EXPECT_EQ(header(grid, 1, Qt::Horizontal), "File Size (Bytes)");
    const QStringList sizes{"5", "(recursive)", "", "", "(recursive)"};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(header(grid, row, Qt::Vertical), QString::number(row + 1));
        EXPECT_EQ(cell(grid, row, 0).toStdString(), queue[row].text);
        EXPECT_EQ(cell(grid, row, 1), sizes[row]) << row;
    }
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(grid->verticalHeader()->isVisible());
}

// Scrolled to its last column with the keys, the grid still shows each row's number.
TEST_F(MergeFormTest, NumberingColumnStaysWhenTheGridScrolls) {
    const std::string long_name = tree.path(std::string(120, 'n') + ".txt");
    MergeForm& form = open({{long_name, "c"}, {tree.path("b.txt"), "c"}});
    show_active(&form);
    auto* grid = control<QTableView>("g");
    // Focus starts on cbo, so two Tabs pass cbc and reach the grid.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), grid);
    EXPECT_EQ(shown_at_left_of_row(grid, 1), "2");
    QTest::keyClick(grid, Qt::Key_End);
    QTest::keyClick(grid, Qt::Key_Right);
    // Without this the checks below would prove nothing, since the numbers are in view anyway in a
    // grid that has not scrolled.
    ASSERT_GT(grid->horizontalScrollBar()->value(), 0) << "the grid must have scrolled";
    EXPECT_EQ(shown_at_left_of_row(grid, 0), "1");
    EXPECT_EQ(shown_at_left_of_row(grid, 1), "2");
}

TEST_F(MergeFormTest, GridSizesAreSetOnceAndKeptOnResize) {
    open({{tree.path("a.txt"), "c"}, {tree.path("b.txt"), "c"}});
    auto* grid = control<QTableView>("g");
    // The standard sizes depend on the style and font, so they are asked of the grid instead of
    // written down. Column 1 and row 1 must keep them, while column 0 and row 0 have fixed sizes.
    const int standard_width = grid->horizontalHeader()->defaultSectionSize();
    const int standard_height = grid->verticalHeader()->defaultSectionSize();
    // One size lower than the opening one, one larger both ways and one smaller both ways; a grid
    // that fitted its columns to the window would differ in at least one.
    for (const QSize size : {QSize(343, 511), QSize(900, 1000), QSize(200, 300)}) {
        form_->resize(size);
        EXPECT_EQ(grid->verticalHeader()->width(), 24);
        EXPECT_EQ(grid->columnWidth(0), 241);
        EXPECT_EQ(grid->columnWidth(1), standard_width);
        EXPECT_EQ(grid->horizontalHeader()->height(), 16);
        EXPECT_EQ(grid->rowHeight(0), 16);
        EXPECT_EQ(grid->rowHeight(1), standard_height);
    }
}

// A long queue: its numbers' column is as wide as the last number needs.
TEST_F(MergeFormTest, TheNumbersColumnFitsTheLastNumber) {
    // Enough rows for a four-digit number. With two rows the column is 24 pixels wide, as the test
    // above expects, so the width has to depend on the length of the queue.
    Queue queue;
    for (int i = 0; i < 1200; ++i)
        queue.push_back({tree.path("f" + std::to_string(i) + ".txt"), "c"});
    MergeForm& form = open(queue);
    show_active(&form);
    auto* grid = control<QTableView>("g");
    QHeaderView* numbers = grid->verticalHeader();
    const int margin = numbers->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, numbers);
    // The header's margin applies on both sides of the text, hence twice.
    EXPECT_GE(numbers->width(), numbers->fontMetrics().horizontalAdvance("1200") + 2 * margin);
    // Row indexes start at 0, so the row numbered 1200 is 1199. It is out of sight until the grid
    // is scrolled down.
    grid->scrollToBottom();
    EXPECT_EQ(shown_at_left_of_row(grid, 1199), "1200");
}

TEST_F(MergeFormTest, LayoutFollowsTheWindowAndSkipsRefusedSteps) {
    open({{tree.path("a.txt"), "c"}});
    // The parts are stacked 8 pixels apart. From the top: the grid frame ends at 8 + 420 = 428,
    // the info frame runs from 436 to 709, the status from 717 to 734, the buttons from 742 to 767
    // and the bar from 775 to 792, which leaves 8 of the 800. Across, cbc starts at 600 - 8 - 73 =
    // 519 and cbo at 519 - 8 - 73 = 438.
    form_->resize(600, 800);
    EXPECT_EQ(control<QWidget>("files_frame")->geometry(), QRect(8, 8, 584, 420));
    EXPECT_EQ(control<QWidget>("g")->geometry(), QRect(16, 16, 560, 396));
    EXPECT_EQ(control<QWidget>("info_frame")->geometry(), QRect(8, 436, 584, 273));
    EXPECT_EQ(control<QWidget>("ls")->geometry(), QRect(8, 717, 584, 17));
    EXPECT_EQ(control<QWidget>("cbo")->geometry(), QRect(438, 742, 73, 25));
    EXPECT_EQ(control<QWidget>("cbc")->geometry(), QRect(519, 742, 73, 25));
    EXPECT_EQ(control<QWidget>("pb")->geometry(), QRect(8, 775, 584, 17));

    // Too small for the grid frame: its step is skipped, the later ones still run.
    form_->resize(100, 100);
    EXPECT_EQ(control<QWidget>("files_frame")->geometry(), QRect(8, 8, 584, 420));
    // The heights still follow from the grid frame, which kept its 420 pixels, so the buttons stay
    // at 742 and the bar at 775. The horizontal steps use the new width: cbo goes to 100 - 8 - 73
    // - 8 - 73 = -62, and the bar shrinks to 100 - 16 = 84.
    EXPECT_EQ(control<QWidget>("cbo")->geometry(), QRect(-62, 742, 73, 25));
    EXPECT_EQ(control<QWidget>("pb")->geometry(), QRect(8, 775, 84, 17));
}

// One set of field values with the message it must raise and the control that must then have the
// focus. The title serves the failure text alone.
struct FieldCase {
    const char* title;
    QString name, password, reenter, save_to;
    const char* message;
    const char* focus;
};

TEST_F(MergeFormTest, OkAndSetAsDefaultRefuseFieldsInRuleOrder) {
    const QString path = QString::fromStdString(tree.path("out.rux"));
    // The lengths are one over each limit: 31 for a name of 30, 11 for a password of 10. Where
    // name and password are both too long, the name alone is reported, which fixes the order of
    // the checks. "abC" and "out.RUX" show that the password and the extension are compared with
    // case. The bytes D0 96 are a Cyrillic letter in UTF-8, which Windows-1252 cannot hold.
    const FieldCase cases[] = {
        {"name too long", QString(31, 'n'), "", "", path, "Name must not exceed 30 characters.",
         "tbn"},
        {"name first of two faults", QString(31, 'n'), QString(11, 'p'), QString(11, 'p'), path,
         "Name must not exceed 30 characters.", "tbn"},
        {"password too long", "", QString(11, 'p'), QString(11, 'p'), path,
         "Password must not exceed 10 characters.", "tbp"},
        {"re-entered differently", "", "abc", "abC", path, "You re-entered a different password.",
         "tbp"},
        {"extension in upper case", "", "", "", QString::fromStdString(tree.path("out.RUX")),
         "Extension of save file path must be \"rux\"", "tbs"},
        {"empty save path", "", "", "", "", "Extension of save file path must be \"rux\"", "tbs"},
        {"delimiter in the name", "a!b", "", "", path, "Name must not contain \"!\".", "tbn"},
        {"password outside Windows-1252", "", QString::fromUtf8("\xD0\x96"),
         QString::fromUtf8("\xD0\x96"), path,
         "Password holds a character that cannot be stored (Windows-1252 only).", "tbp"},
    };
    // The one file in the tree: the check of tree.files() at the end of each round would notice a
    // container written in spite of the refusal.
    tree.write("d/a.txt", "abc");
    for (const char* button : {"cbo", "cbs"}) {
        for (const FieldCase& c : cases) {
            // open() does not empty the record of boxes, and the count of one below is meant for
            // this round alone.
            MessageBox::clear();
            open({{tree.path("d/a.txt"), "c"}});
            // The older kind's rules; the sealed kind's are tested with the seal box.
            control<QCheckBox>("cseal")->setChecked(false);
            control<QLineEdit>("tbn")->setText(c.name);
            control<QLineEdit>("tbp")->setText(c.password);
            control<QLineEdit>("tbr")->setText(c.reenter);
            control<QLineEdit>("tbs")->setText(c.save_to);
            QTest::mouseClick(control<QPushButton>(button), Qt::LeftButton);
            const std::string where = std::string(button) + ": " + c.title;
            ASSERT_EQ(MessageBox::shown().size(), 1u) << where;
            EXPECT_EQ(MessageBox::shown()[0].text, QString::fromUtf8(c.message)) << where;
            EXPECT_EQ(MessageBox::shown()[0].caption, "Error") << where;
            EXPECT_EQ(MessageBox::shown()[0].icon, BoxIcon::error) << where;
            EXPECT_EQ(form_->focusWidget(), control<QWidget>(c.focus)) << where;
            EXPECT_EQ(control<QLabel>("ls")->text(), field_error) << where;
            EXPECT_TRUE(form_->isVisible()) << where;
            EXPECT_TRUE(tree.files() == std::vector<std::string>{"d/a.txt"}) << where;
        }
    }
    // The rounds with cbs went through the same checks, so a refused Set as default must have
    // stored no name.
    EXPECT_EQ(read_setting("merge_form", "name"), QString());
}

// The worked example is of the older kind, with an empty password.
void fill_worked_example_fields(QWidget* form, const QString& target) {
    // The password boxes are not touched: they are empty because SetUp cleared the store. Seal has
    // to be cleared by hand, as an empty store ticks it.
    form->findChild<QLineEdit*>("tbn")->setText("demo");
    form->findChild<QLineEdit*>("tbs")->setText(target);
    form->findChild<QCheckBox*>("cseal")->setChecked(false);
}

TEST_F(MergeFormTest, OkWritesTheWorkedExampleAndCloses) {
    tree.write("d/a.txt", "abc");
    tree.write("d/b.txt", "abc");
    MergeForm& form = open({{tree.path("d/*"), "c"}});
    fill_worked_example_fields(&form, QString::fromStdString(tree.path("demo.rux")));
    QTest::mouseClick(control<QPushButton>("cbo"), Qt::LeftButton);
    // The click returns when the job is over, so the outcome can be checked at once. The closed
    // dialog is just hidden; form_ still owns it, and its controls can be read below.
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // Compared byte for byte with a stored container, so a change to anything written for this
    // kind shows up here, be it order, names or layout.
    EXPECT_EQ(tree.read("demo.rux"), read_file(data_path("worked-example.rux")));
    EXPECT_EQ(permissions_of(tree.path("demo.rux")), 0600u);
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].text, "File merge success");
    EXPECT_EQ(MessageBox::shown()[0].caption, "Success");
    EXPECT_EQ(MessageBox::shown()[0].icon, BoxIcon::information);
    EXPECT_EQ(control<QLabel>("ls")->text(), "File merge success");
    // The bar is back at zero after the job and does not stay full.
    EXPECT_EQ(control<QProgressBar>("pb")->value(), 0);
}

// While the job runs, the window's events are let through: none of them may close the
// dialog or start a second run.
TEST_F(MergeFormTest, RunningJobHoldsOffCancelCloseAndASecondRun) {
    tree.write("d/a.txt", "abc");
    tree.write("d/b.txt", "abc");
    MergeForm& form = open({{tree.path("d/*"), "c"}});
    fill_worked_example_fields(&form, QString::fromStdString(tree.path("demo.rux")));
    bool ran_during_job = false;
    // Set before the click, because the click does not return until the job has ended. A timer of
    // 0 fires as soon as the job lets events through.
    QTimer::singleShot(0, &form, [&] {
        ran_during_job = form.job_running();
        QTest::mouseClick(control<QPushButton>("cbc"), Qt::LeftButton);
        QTest::keyClick(&form, Qt::Key_Escape);
        form.close();
        QTest::mouseClick(control<QPushButton>("cbo"), Qt::LeftButton);
        QTest::mouseClick(control<QPushButton>("cbs"), Qt::LeftButton);
    });
    QTest::mouseClick(control<QPushButton>("cbo"), Qt::LeftButton);
    // Proves that the clicks above fell inside the job. Had the timer fired before or after it,
    // the remaining checks would say nothing about a running job.
    EXPECT_TRUE(ran_during_job);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // A second run would have met the finished file and asked about overwriting it, which would
    // have added a box.
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].text, "File merge success");
    EXPECT_EQ(tree.read("demo.rux"), read_file(data_path("worked-example.rux")));
    // The click on cbs during the job must not have stored the name "demo".
    EXPECT_EQ(read_setting("merge_form", "name"), QString());
}

// Clicks on OK and on the close box that wait in the queue while the job's last stretch runs
// are spent while it still counts as running: they neither start a second run nor close.
TEST_F(MergeFormTest, ClicksQueuedDuringTheJobAreSpentBeforeItEnds) {
    tree.write("d/a.txt", "abc");
    MergeForm& form = open({{tree.path("d/*"), "c"}});
    show_active(&form);
    // No folder for the container yet: this run fails after letting events run; a second run
    // would find the folder and write.
    fill_worked_example_fields(&form, QString::fromStdString(tree.path("later/out.rux")));
    auto* status = control<QLabel>("ls");
    // The condition holds while the job runs and the status does not yet show the error.
    QueuedDuringJob impatient(&form, control<QPushButton>("cbo"), [&] {
        return form.job_running() && !status->text().startsWith("Error");
    });
    QTest::mouseClick(control<QPushButton>("cbo"), Qt::LeftButton);
    ASSERT_TRUE(status->text().startsWith("Error")) << status->text().toStdString();
    // Guards the test itself: with nothing queued, the checks below would pass for no reason.
    ASSERT_GT(impatient.queued(), 0);
    // Made after the first run has failed and before the events are processed. An OK click still
    // waiting would now succeed and leave later/out.rux as evidence.
    tree.make_folder("later");
    QCoreApplication::processEvents();
    // The second call gives a turn to events that the first one left behind or caused.
    QCoreApplication::processEvents();
    EXPECT_FALSE(tree.exists("later/out.rux")) << "a second run started";
    EXPECT_TRUE(form.isVisible()) << "a close waiting in the queue closed the dialog";
}

TEST_F(MergeFormTest, RefusedOverwriteKeepsTheDialogAndTheOldFile) {
    tree.write("d/a.txt", "abc");
    const std::string target = tree.write("old.rux", "OLD");
    MergeForm& form = open({{tree.path("d/*"), "c"}});
    fill_worked_example_fields(&form, QString::fromStdString(target));
    // The question opens inside the click below, so its answer has to be set beforehand.
    MessageBox::set_next_answer(BoxAnswer::no);
    QTest::mouseClick(control<QPushButton>("cbo"), Qt::LeftButton);
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].text, QString::fromStdString(target) + " exists; overwrite?");
    EXPECT_EQ(MessageBox::shown()[0].caption, "Overwrite?");
    EXPECT_EQ(MessageBox::shown()[0].icon, BoxIcon::none);
    EXPECT_EQ(MessageBox::shown()[0].buttons, BoxButtons::yes_no_enter_no);
    EXPECT_EQ(control<QLabel>("ls")->text(), "Overwrite denied; operation failed");
    // The answer no has to come before anything touches the target, so the old bytes are still
    // there. The dialog stays open for another path to be chosen.
    EXPECT_EQ(tree.read("old.rux"), "OLD");
}

TEST_F(MergeFormTest, NothingToMergeClosesTheDialog) {
    // The file exists but has no bytes, which leaves the job nothing to pack. The dialog closes
    // even so, and the message about it is the second of two boxes.
    tree.write("d/a.txt", "");
    MergeForm& form = open({{tree.path("d/*"), "c"}});
    fill_worked_example_fields(&form, QString::fromStdString(tree.path("x.rux")));
    QTest::mouseClick(control<QPushButton>("cbo"), Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
    ASSERT_EQ(MessageBox::shown().size(), 2u);
    EXPECT_EQ(MessageBox::shown()[1].text, "impossible in merge_form: UBound(fnarr) < 1");
    EXPECT_EQ(MessageBox::shown()[1].caption, QString::fromUtf8(application_title));
    EXPECT_FALSE(tree.exists("x.rux"));
}

TEST_F(MergeFormTest, EscapeAndEnterPressNoButton) {
    MergeForm& form = open({{tree.path("a.txt"), "c"}});
    show_active(&form);
    for (const char* focus : {"cbo", "g", "tbn", "tbp", "tbs", "cn", "cbb"}) {
        control<QWidget>(focus)->setFocus();
        // Keys go to the widget that really has the focus. By default a QDialog closes on Escape,
        // so the form has to hold that back for each kind of control listed.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_TRUE(form.isVisible()) << focus;
    }
    // Not even on a button that has the focus.
    for (const char* focus : {"tbn", "tbs", "cbo", "cbc", "cbs"}) {
        control<QWidget>(focus)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // An OK that got through would fail on the empty save path and change this text; Set as
        // default would change it as well.
        EXPECT_EQ(control<QLabel>("ls")->text(), "Status:") << focus;
        EXPECT_TRUE(form.isVisible()) << focus;
    }
    // Cancel by mouse still works after all those keys, so the form was not merely deaf to input.
    QTest::mouseClick(control<QPushButton>("cbc"), Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_TRUE(MessageBox::shown().empty());
}

// Each box is announced by its label, and the label takes the focus to its box.
TEST_F(MergeFormTest, EveryInputIsNamedByItsLabel) {
    // Check boxes are named by their full meaning: cn shows just "Name", which makes sense only to
    // someone who sees the heading "Hide the following info:" above it.
    const struct {
        const char* control;
        const char* label; // nullptr: no label of its own
        QString name;
    } inputs[] = {
        {"tbn", "Label2", "Name (30 char. max):"},
        {"tbp", "Label4", "Password (1024 char. max):"},
        {"tbr", "Label6", "Re-enter Password:"},
        {"tbs", "Label5", "Save to:"},
        {"g", nullptr, "Files Waiting to be Merged"},
        {"cn", nullptr, "Hide the name"},
        {"cnof", nullptr, "Hide the number of files"},
        {"cfn", nullptr, "Hide the file names"},
        {"cfs", nullptr, "Hide the file sizes"},
        {"cbb", nullptr, "Choose the file to save to"},
        {"chid", nullptr, "Include hidden files"},
        {"crem", nullptr, "Remove the originals after merging"},
        {"pb", nullptr, "Progress"},
    };
    open({{tree.path("a.txt"), "c"}});
    for (const auto& input : inputs) {
        auto* widget = control<QWidget>(input.control);
        EXPECT_EQ(accessible_name(widget), input.name) << input.control;
        if (input.label) {
            EXPECT_EQ(control<QLabel>(input.label)->buddy(), widget) << input.control;
        }
    }
}

TEST_F(MergeFormTest, BrowseFillsSaveToUnlessCancelled) {
    open({{tree.path("a.txt"), "c"}});
    auto* save_to = control<QLineEdit>("tbs");
    save_to->setText("/before.rux");
    // nullopt stands for a cancelled dialog, and the path typed earlier must survive it.
    FileDialog::set_next_file_name(std::nullopt);
    QTest::mouseClick(control<QPushButton>("cbb"), Qt::LeftButton);
    EXPECT_EQ(save_to->text(), "/before.rux");
    FileDialog::set_next_file_name(QStringLiteral("/home/ann/chosen"));
    QTest::mouseClick(control<QPushButton>("cbb"), Qt::LeftButton);
    // The path is taken as chosen, with no ".rux" added. OK would refuse this one for its
    // extension.
    EXPECT_EQ(save_to->text(), "/home/ann/chosen");
}

// The real file-save dialog: its two choices, and no overwrite question of its own (OK asks).
TEST_F(MergeFormTest, BrowseOffersTheTwoFiltersAndLeavesTheOverwriteQuestionToOk) {
    const std::string existing = tree.write("old.rux", "OLD");
    MergeForm& form = open({{tree.path("a.txt"), "c"}});
    show_active(&form);
    ModalScript script;
    // The step is handed over before the click on cbb, since that click does not return while the
    // file dialog is open. A failed ASSERT inside leaves the lambda, not the test.
    script.then([&existing](QWidget* window) {
        auto* dialog = qobject_cast<QFileDialog*>(window);
        ASSERT_NE(dialog, nullptr) << window->metaObject()->className();
        QStringList shown;
        // fileTypeCombo and fileNameEdit are object names inside Qt's own file dialog. A native
        // dialog of the desktop has no such children, so these lookups also show which of the two
        // was opened.
        auto* choices = dialog->findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(choices, nullptr);
        for (int i = 0; i < choices->count(); ++i)
            shown << choices->itemText(i);
        EXPECT_EQ(shown, (QStringList{"rux Merger Files (*.rux)", "All Files (*.*)"}));
        auto* listing = dialog->findChild<QFileSystemModel*>();
        ASSERT_NE(listing, nullptr);
        EXPECT_EQ(listing->nameFilters(), QStringList{"*.rux"});
        choices->setFocus();
        QTest::keyClick(choices, Qt::Key_Down);
        // "*.*" has to reach the model as "*", or files without a dot in their name would stay
        // hidden under "All Files".
        EXPECT_EQ(listing->nameFilters(), QStringList{"*"}) << "every file";
        auto* file_name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(file_name, nullptr);
        file_name->setFocus();
        QTest::keyClicks(file_name, QString::fromStdString(existing));
        QTest::keyClick(file_name, Qt::Key_Return);
        // A question of its own would have opened here and been refused by the script.
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the file dialog did not accept the existing file";
            dialog->reject();
        }
    });
    QTest::mouseClick(control<QPushButton>("cbb"), Qt::LeftButton);
    EXPECT_TRUE(script.all_steps_taken());
    // One title means one window: no question about overwriting followed the file dialog.
    EXPECT_EQ(script.titles().size(), 1u);
    EXPECT_EQ(control<QLineEdit>("tbs")->text().toStdString(), existing);
    EXPECT_TRUE(MessageBox::shown().empty());
    EXPECT_EQ(tree.read("old.rux"), "OLD");
}

TEST_F(MergeFormTest, SetAsDefaultIsReadBackOnReopening) {
    // The last character is outside ASCII but within Windows-1252, so the round trip through the
    // store covers more than plain letters.
    const QString password = QStringLiteral("Pw-7x\xE9");
    open({{tree.path("a.txt"), "c"}});
    control<QLineEdit>("tbn")->setText("Holiday");
    control<QLineEdit>("tbp")->setText(password);
    control<QLineEdit>("tbr")->setText(password);
    control<QLineEdit>("tbs")->setText("/home/ann/box.rux");
    control<QCheckBox>("cnof")->setChecked(true);
    control<QCheckBox>("cfs")->setChecked(true);
    QTest::mouseClick(control<QPushButton>("cbs"), Qt::LeftButton);
    EXPECT_EQ(control<QLabel>("ls")->text(), "Fields successfully set as default.");
    EXPECT_TRUE(form_->isVisible());
    EXPECT_TRUE(MessageBox::shown().empty());
    // Searches for the ASCII part alone, because an INI file may write the last character as an
    // escape. The password must not stand in the file as typed.
    EXPECT_EQ(read_file(settings_file().toStdString()).find("Pw-7x"), std::string::npos);

    open({{tree.path("a.txt"), "c"}});
    EXPECT_EQ(control<QLineEdit>("tbn")->text(), "Holiday");
    EXPECT_EQ(control<QLineEdit>("tbp")->text(), password);
    EXPECT_EQ(control<QLineEdit>("tbr")->text(), password);
    EXPECT_EQ(control<QLineEdit>("tbs")->text(), "/home/ann/box.rux");
    // Two boxes were ticked and two left clear. Checking the clear ones too shows that the four do
    // not share a key.
    EXPECT_FALSE(control<QCheckBox>("cn")->isChecked());
    EXPECT_TRUE(control<QCheckBox>("cnof")->isChecked());
    EXPECT_FALSE(control<QCheckBox>("cfn")->isChecked());
    EXPECT_TRUE(control<QCheckBox>("cfs")->isChecked());
}

// Ticks or clears the box with Space, pressed in the box as it has the focus.
void set_with_space(QCheckBox* box, bool ticked) {
    box->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), box);
    if (box->isChecked() != ticked)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_EQ(box->isChecked(), ticked);
}

// Space presses a focused button in this dialog, whereas Return does not.
void press_space_on(QPushButton* button) {
    button->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), button);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
}

// Each of the three boxes below the path comes back as Set as default left it, in both
// directions, under a key of its own; a stored "0" keeps Seal clear.
TEST_F(MergeFormTest, SetAsDefaultRemembersSealHiddenFilesAndRemoval) {
    const struct {
        // The first three rounds each clear a different single box, so two boxes that shared or
        // swapped a key would come back wrong in one of them. The last round clears all three.
        bool seal, hidden, remove;
    } rounds[] = {
        {false, true, true}, {true, false, true}, {true, true, false}, {false, false, false}};
    for (const auto& r : rounds) {
        SCOPED_TRACE(testing::Message()
                     << "seal " << r.seal << ", hidden " << r.hidden << ", remove " << r.remove);
        // From the second round on, the form opens with the values stored by the round before, not
        // with those of an empty store.
        MergeForm& form = open({{tree.path("a.txt"), "c"}});
        show_active(&form);
        control<QLineEdit>("tbp")->setText("pw");
        control<QLineEdit>("tbr")->setText("pw");
        control<QLineEdit>("tbs")->setText("/home/ann/box.rux");
        set_with_space(control<QCheckBox>("cseal"), r.seal);
        set_with_space(control<QCheckBox>("chid"), r.hidden);
        set_with_space(control<QCheckBox>("crem"), r.remove);
        press_space_on(control<QPushButton>("cbs"));
        EXPECT_EQ(control<QLabel>("ls")->text(), "Fields successfully set as default.");
        // The keys are checked as well as the boxes: a box written and read under the same wrong
        // key would still come back right.
        EXPECT_EQ(read_setting("merge_form", "seal"), flag_text(r.seal));
        EXPECT_EQ(read_setting("merge_form", "hidden"), flag_text(r.hidden));
        EXPECT_EQ(read_setting("merge_form", "removesrc"), flag_text(r.remove));

        // Replaces the form, so the reference taken at the start of the round must not be used
        // after this.
        open({{tree.path("a.txt"), "c"}});
        EXPECT_EQ(control<QCheckBox>("cseal")->isChecked(), r.seal);
        EXPECT_EQ(control<QCheckBox>("chid")->isChecked(), r.hidden);
        EXPECT_EQ(control<QCheckBox>("crem")->isChecked(), r.remove);
        EXPECT_FALSE(control<QCheckBox>("cn")->isChecked());
    }
}

// The stored names of a container, read with its password.
std::vector<std::string> stored_names(const std::string& path, const std::string& password) {
    ContainerFailure failure;
    const auto locked = LockedContainer::open(path, failure);
    std::unique_ptr<UnlockedContainer> contents;
    // The steps run from left to right and stop at the first that fails; unlock and open_contents
    // give something true on failure. The single odd name returned then makes the caller's
    // comparison fail visibly instead of crashing.
    if (!locked || locked->unlock(password) || locked->open_contents(contents))
        return {"(cannot be read: " + failure.message() + ")"};
    std::vector<std::string> names;
    for (std::size_t i = 0; i < contents->files().count(); ++i)
        names.push_back(contents->files().name(i));
    // Sorted so that callers can compare without relying on the order in which the files were
    // packed.
    std::sort(names.begin(), names.end());
    return names;
}

// Closes the box about left-out files, on a line of its own. The tests compare against it exactly,
// line break included.
const QString hidden_hint = QStringLiteral("\r\nTick \"Include hidden files\" to pack them too.");

// Moving a tree through the dialog, as a person does it: sub-folders, two hidden files and a
// hidden folder, and a link to a file outside the tree, which is packed but never removed.
class MoveThroughTheDialog : public MergeFormTest {
protected:
    void SetUp() override {
        MergeFormTest::SetUp();
        tree.write("d/a.txt", "alpha");
        tree.write("d/sub/b.txt", "bravo");
        tree.write("d/sub/deeper/c.txt", "charlie");
        tree.write("d/.secret", "hidden file");
        tree.write("d/sub/.env", "hidden too");
        tree.write("d/sub/.config/settings", "in a hidden folder");
        tree.write("outside/target.txt", "elsewhere");
        // The link's target lies outside d, so it can be reached through the link but not by
        // walking the tree.
        fs::create_symlink(tree.path("outside/target.txt"), tree.path("d/link.txt"));
    }

    // Sealed (the default), with Remove ticked, OK pressed with the keyboard.
    void move(bool include_hidden) {
        // The container goes beside d and not into it, so it is neither packed nor listed by
        // left().
        MergeForm& form = open({{tree.path("d/*"), "r"}});
        show_active(&form);
        control<QLineEdit>("tbp")->setText("pw");
        control<QLineEdit>("tbr")->setText("pw");
        control<QLineEdit>("tbs")->setText(QString::fromStdString(tree.path("c.rux")));
        // Fixes the assumption that the store is empty: Seal is not set here, just expected to be
        // ticked.
        ASSERT_TRUE(control<QCheckBox>("cseal")->isChecked());
        set_with_space(control<QCheckBox>("crem"), true);
        set_with_space(control<QCheckBox>("chid"), include_hidden);
        press_space_on(control<QPushButton>("cbo"));
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_FALSE(form.isVisible());
    }

    // What is left of the tree, the container aside.
    std::vector<std::string> left() const {
        std::vector<std::string> paths;
        // The iterator does not enter linked folders. is_directory() does follow links, so
        // is_symlink() is needed to keep the slash for real folders. Paths are relative to the
        // tree, as in "d/sub/", and sorted because a directory has no fixed order.
        for (const auto& entry : fs::recursive_directory_iterator(tree.path("d")))
            paths.push_back(entry.path().lexically_relative(tree.path()).string() +
                            (entry.is_directory() && !entry.is_symlink() ? "/" : ""));
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    // Checks the message and the disk together: the link is still a link, and the file it leads to
    // keeps its contents.
    void expect_the_link_stayed(const ShownBox& box) const {
        EXPECT_EQ(box.text, QString::fromStdString(
                                "This original was not removed:\r\n" + tree.path("d/link.txt") +
                                ": it is a link; the file it leads to was packed"));
        EXPECT_EQ(box.icon, BoxIcon::error);
        EXPECT_TRUE(fs::is_symlink(tree.path("d/link.txt")));
        EXPECT_EQ(tree.read("outside/target.txt"), "elsewhere");
    }
};

TEST_F(MoveThroughTheDialog, HiddenFilesStayAndAreToldOfInOneBox) {
    move(false);
    // Names are stored relative to d with backslashes between folders. link.txt is packed under
    // the link's own name, not as target.txt.
    EXPECT_EQ(stored_names(tree.path("c.rux"), "pw"),
              (std::vector<std::string>{"a.txt", "link.txt", "sub\\b.txt", "sub\\deeper\\c.txt"}));
    // a.txt, b.txt and c.txt are gone, and so is deeper, which was left empty. d/sub stays because
    // the hidden file and folder in it were not packed.
    EXPECT_EQ(left(),
              (std::vector<std::string>{"d/.secret", "d/link.txt", "d/sub/", "d/sub/.config/",
                                        "d/sub/.config/settings", "d/sub/.env"}));
    const std::vector<ShownBox>& boxes = MessageBox::shown();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "File merge success");
    // One box for all three, after the job's last word, before the dialog closed.
    const ShownBox& hidden = boxes[1];
    // .secret and sub/.env make the two files, .config the one folder. The settings file inside
    // .config is not counted on its own.
    EXPECT_TRUE(hidden.text.startsWith("2 hidden files and 1 hidden folder were left out: "))
        << hidden.text.toStdString();
    for (const char* name : {"d/.secret", "d/sub/.env", "d/sub/.config/"})
        EXPECT_TRUE(hidden.text.contains(QString::fromStdString(tree.path(name)))) << name;
    EXPECT_TRUE(hidden.text.endsWith(hidden_hint)) << hidden.text.toStdString();
    EXPECT_EQ(hidden.icon, BoxIcon::information);
    EXPECT_EQ(hidden.caption, QString::fromUtf8(application_title));
    expect_the_link_stayed(boxes[2]);
}

TEST_F(MoveThroughTheDialog, WithHiddenFilesOnlyTheLinkStays) {
    move(true);
    EXPECT_EQ(stored_names(tree.path("c.rux"), "pw"),
              (std::vector<std::string>{".secret", "a.txt", "link.txt", "sub\\.config\\settings",
                                        "sub\\.env", "sub\\b.txt", "sub\\deeper\\c.txt"}));
    // With the hidden files packed nothing holds d/sub any longer, so it goes too; d itself
    // remains around the link.
    EXPECT_EQ(left(), std::vector<std::string>{"d/link.txt"});
    const std::vector<ShownBox>& boxes = MessageBox::shown();
    // No box about hidden files this time, as none were left out.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "File merge success");
    expect_the_link_stayed(boxes[1]);
}

// A folder of hidden files alone gives nothing to merge; the box says why, and what packs them.
TEST_F(MergeFormTest, HiddenFilesAloneAreToldOfWhenNothingIsMerged) {
    // One hidden file and one hidden folder with a file in it, and nothing visible, so the job
    // finds nothing to pack even though the entry is recursive.
    tree.write("d/.profile", "p");
    tree.write("d/.cache/x", "x");
    MergeForm& form = open({{tree.path("d/*"), "r"}});
    fill_worked_example_fields(&form, QString::fromStdString(tree.path("x.rux")));
    QTest::mouseClick(control<QPushButton>("cbo"), Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
    ASSERT_EQ(MessageBox::shown().size(), 2u);
    EXPECT_EQ(MessageBox::shown()[0].text, "impossible in merge_form: UBound(fnarr) < 1");
    // The reason comes after the failure message. The count puts files before folders, but the
    // paths that follow are in another order: .cache, marked as a folder by its slash, comes
    // before .profile.
    EXPECT_EQ(MessageBox::shown()[1].text,
              QString::fromStdString("1 hidden file and 1 hidden folder were left out: " +
                                     tree.path("d/.cache") + "/, " + tree.path("d/.profile")) +
                  hidden_hint);
    EXPECT_FALSE(tree.exists("x.rux"));
}

} // namespace
} // namespace rux::test

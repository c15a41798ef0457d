// What a person meets first: a dark desktop theme, the window's captions and toolbar as drawn,
// names shown as they are, the queue following what was added, a volume unmounted under the
// program, and names for screen readers.

#include "dialog_job_ui.h"
#include "dir_form.h"
#include "main_form.h"
#include "main_test_support.h"
#include "merge_form.h"
#include "pw_form.h"
#include "readable_colours.h"
#include "status_line.h"
#include "support/container_keys.h"
#include "unlock_form.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <fstream>
#include <map>
#include <memory>

namespace rux::test {
namespace {

// A dark theme as desktops set it: light text on dark grounds everywhere.
QPalette dark_palette() {
    // setColor() without a colour group sets the active, inactive and disabled groups alike, so a
    // disabled caption gets the light text too.
    QPalette dark;
    const QColor window(53, 53, 53);
    const QColor base(35, 35, 35);
    const QColor light(230, 230, 230);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, light);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::ToolTipBase, QColor(25, 25, 25));
    dark.setColor(QPalette::ToolTipText, light);
    dark.setColor(QPalette::PlaceholderText, QColor(140, 140, 140));
    dark.setColor(QPalette::Text, light);
    dark.setColor(QPalette::Button, window);
    dark.setColor(QPalette::ButtonText, light);
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    return dark;
}

// The rendered text against the ground it stands on, from a picture of the real widget: the
// ground is the commonest colour of the area, the text the pixel that differs most from it.
double rendered_contrast(QWidget* widget, const QRect& area) {
    // grab() paints the widget with its children into a picture of its own, so what is measured is
    // what the style and the palette really draw. The area is in the widget's own coordinates.
    const QImage image = widget->grab(area).toImage();
    // Colours are counted exactly: the smoothed edges of letters scatter over many shades, while
    // the ground is one flat colour and gathers the highest count.
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    // An empty area has no commonest colour to look up. Its result of 0 falls below any limit the
    // tests set, so a caption without room fails instead of passing unseen.
    if (counts.empty())
        return 0;
    const auto ground = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                            return a.second < b.second;
                        })->first;
    // The strongest pixel counts, not the average, because smoothed letter edges blend into the
    // ground and would pull an average down.
    double best = 1;
    for (const auto& [colour, count] : counts)
        best = std::max(best, contrast_ratio(QColor(colour), QColor(ground)));
    return best;
}

// Asks the style where it puts the frame's title. The option is filled in by hand because
// QGroupBox keeps its own initStyleOption() protected; title, line width and visible parts must
// therefore be set here.
QRect caption_area(QGroupBox* frame) {
    QStyleOptionGroupBox option;
    // Brings the widget's size, font metrics and state into the option; without them the style
    // would lay out the title in an empty rectangle.
    option.initFrom(frame);
    option.text = frame->title();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    return frame->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel,
                                          frame);
}

// The area of the caption alone. The tick square is left out, as its border and mark would
// otherwise count as text and could hide an unreadable caption.
QRect text_area(QCheckBox* box) {
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    return box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
}

// Every caption and label of a window, with the contrast it is drawn in.
std::vector<std::pair<QString, double>> caption_contrasts(QWidget* window) {
    std::vector<std::pair<QString, double>> found;
    for (QGroupBox* frame : window->findChildren<QGroupBox*>())
        found.emplace_back(frame->title(), rendered_contrast(frame, caption_area(frame)));
    for (QLabel* label : window->findChildren<QLabel*>()) {
        // An empty label draws no text and would measure as bare ground. isVisibleTo() asks
        // whether the label would show along with the window, so a label hidden on purpose is left
        // out.
        if (!label->text().isEmpty() && label->isVisibleTo(window))
            found.emplace_back(label->text(), rendered_contrast(label, label->contentsRect()));
    }
    for (QCheckBox* box : window->findChildren<QCheckBox*>())
        found.emplace_back(box->text(), rendered_contrast(box, text_area(box)));
    return found;
}

// Gives each test a folder with one text file for the "*.txt" patterns and an empty folder "usb",
// which the volume test uses as a mount point. The base class sets up first, and both are written
// before any window reads the folder.
class FirstContactTest : public BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        tree_.write("notes.txt", "n");
        tree_.make_folder("usb");
    }

    std::unique_ptr<MainForm> open_window() { return shown_main_window(); }
};

// Runs each test under the dark palette. The palette belongs to the whole application, so it is
// set before a test opens its window and taken back afterwards; otherwise later tests in the same
// process would inherit it.
class DarkDesktopTest : public FirstContactTest {
protected:
    void SetUp() override {
        FirstContactTest::SetUp();
        QApplication::setPalette(dark_palette());
    }
    void TearDown() override {
        QApplication::setPalette(QPalette());
        FirstContactTest::TearDown();
    }

    // Expects rather than asserts, so one run reports every unreadable caption by its text. An
    // empty list passes, so a caller that must be sure something was measured has to check the
    // count itself.
    static void expect_readable(QWidget* window) {
        const auto contrasts = caption_contrasts(window);
        for (const auto& [caption, contrast] : contrasts)
            EXPECT_GE(contrast, 4.5) << caption.toStdString();
    }
};

TEST_F(DarkDesktopTest, MainWindowCaptionsAreReadableInBothModes) {
    auto window = open_window();
    // Guards the two checks below: if the search found no captions, expect_readable() would pass
    // without measuring anything.
    EXPECT_EQ(caption_contrasts(window.get()).size(), 6u) << "four frames, lp and chr";
    SCOPED_TRACE("grey");
    expect_readable(window.get());
    window->set_admin_colours();
    SCOPED_TRACE("admin blue");
    expect_readable(window.get());
}

// The kind line under the pane stands on the frame's fixed ground, in grey and in admin blue.
TEST_F(DarkDesktopTest, TheKindLineIsReadableInBothModes) {
    tree_.write("a.rux", read_file(data_path("worked-example.rux")));
    auto window = open_window();
    ASSERT_TRUE(window->File1->select_name("a.rux"));
    // The pane is filled some time after the selection, so the kind line can only be read once
    // this wait is over.
    ASSERT_TRUE(wait_for_pane(*window));
    // Without text the contrast below would be that of a bare ground, and the failure would look
    // like a wrong colour instead of a missing line.
    ASSERT_FALSE(window->lk->text().isEmpty());
    // Grey comes first: the admin colours are switched on in the second pass and not taken off
    // again.
    for (const bool admin : {false, true}) {
        SCOPED_TRACE(admin ? "admin blue" : "grey");
        if (admin)
            window->set_admin_colours();
        EXPECT_EQ(background_of(window->lk), background_of(window->info_frame));
        EXPECT_GE(rendered_contrast(window->lk, window->lk->contentsRect()), 4.5);
    }
}

TEST_F(DarkDesktopTest, TheQueueKeepsALightBaseUnderItsBlueRoots) {
    auto window = open_window();
    window->tbp->setText("*.txt");
    window->add_pattern();
    QWidget* viewport = window->tv->viewport();
    for (int number : {1, 2, 3}) {
        SCOPED_TRACE(number);
        // visualItemRect() answers in the viewport's coordinates, so the picture is taken from the
        // viewport and not from the tree around it.
        const QRect row = window->tv->visualItemRect(window->node(number));
        EXPECT_GE(rendered_contrast(viewport, row), 4.5);
        // Contrast alone would also pass for light text on a dark base, so the ground itself is
        // sampled near the right edge of the row's second line of pixels. Lightness runs from 0 to
        // 255; the dark palette's base of 35, 35, 35 would give 35 and fail.
        EXPECT_GT(viewport->grab(row).toImage().pixelColor(row.width() - 2, 1).lightness(), 200)
            << "a light base";
    }
}

TEST_F(DarkDesktopTest, DialogCaptionsAndLabelsAreReadable) {
    tree_.write("a.rux", read_file(data_path("worked-example.rux")));
    auto window = open_window();
    // Declared after the window and so destroyed before it: each dialog was handed the window and
    // must not outlive it.
    std::vector<std::pair<const char*, std::unique_ptr<QWidget>>> dialogs;
    dialogs.emplace_back("merge dialog", std::make_unique<MergeForm>(
                                             window.get(), Queue{{tree_.path("*.txt"), "c"}}));
    dialogs.emplace_back("unlock dialog",
                         std::make_unique<UnlockForm>(window.get(), path("a.rux"),
                                                      rux::test::key_as_admin(path("a.rux"))));
    dialogs.emplace_back("password prompt", std::make_unique<PwForm>(window.get(), window->prompt));
    dialogs.emplace_back("choose-folder dialog",
                         std::make_unique<DirForm>(window.get(), [](const QString&) {}));
    for (auto& [name, dialog] : dialogs) {
        SCOPED_TRACE(name);
        dialog->show();
        // A dialog has its final layout and colours only once it is on screen, so measuring waits
        // for that.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        expect_readable(dialog.get());
        dialog->hide();
    }
}

TEST_F(FirstContactTest, ThePatternLabelShowsItsColon) {
    auto window = open_window();
    // A label narrower than its size hint cuts off the end of its text, which is where the colon
    // stands.
    EXPECT_GE(window->lp->width(), window->lp->sizeHint().width());
    // right() is the last column inside a rectangle, x + width - 1: a label at x 10 that is 50
    // wide ends at 59, so the box must start at 59 or later.
    EXPECT_LE(window->lp->geometry().right(), window->tbp->x()) << "the box covers the label";
    EXPECT_EQ(window->tbp->geometry().right(), window->File1->geometry().right())
        << "the box keeps its right edge";
}

TEST_F(FirstContactTest, TheToolbarIsAsTallAsDrawnAndTheFramesStartBelowIt) {
    auto window = open_window();
    // At 96 dots per inch a pixel is 1440 / 96 = 15 twips, so 570 twips are 38 pixels and the 690
    // below are 46. That leaves 8 pixels between the toolbar and the frames.
    EXPECT_EQ(window->tb->height(), 38) << "570 twips";
    for (QWidget* frame :
         {static_cast<QWidget*>(window->panel_frame), static_cast<QWidget*>(window->files_frame)})
        EXPECT_EQ(frame->y(), 46) << "690 twips: " << frame->objectName().toStdString();
    for (QAction* action : window->tb->actions()) {
        // A separator is an action too, but its widget is no QToolButton, so the cast below would
        // give null and end the test.
        if (action->isSeparator())
            continue;
        SCOPED_TRACE(action->text().toStdString());
        auto* button = qobject_cast<QToolButton*>(window->tb->widgetForAction(action));
        ASSERT_NE(button, nullptr);
        EXPECT_NE(button->toolButtonStyle(), Qt::ToolButtonIconOnly) << "picture and caption";
        // bottom() is the last row inside the button, so in a bar 38 pixels tall it may be 37 at
        // most.
        EXPECT_LE(button->geometry().bottom(), window->tb->height() - 1) << "within the bar";
    }
}

// A frame's inside is its ground, grey or admin blue, so "Pattern:" and "Recursive", given the
// same ground, stand on it without a lighter box of their own.
TEST_F(FirstContactTest, FramesAreTheirGroundInsideAroundTheirLabels) {
    auto window = open_window();
    for (const bool admin : {false, true}) {
        SCOPED_TRACE(admin ? "admin blue" : "grey");
        if (admin)
            window->set_admin_colours();
        for (QWidget* control :
             {static_cast<QWidget*>(window->lp), static_cast<QWidget*>(window->chr)}) {
            QWidget* frame = control->parentWidget();
            // The control's position is relative to this frame, so it serves directly as a place
            // in the picture, as long as one widget unit is one picture pixel.
            const QImage picture = frame->grab().toImage();
            // Just above the control, where the frame shows between it and the control above.
            const QPoint above(control->x() + control->width() / 2, control->y() - 2);
            const QString ground = background_of(frame).name();
            EXPECT_EQ(ground, admin ? "#c0c0ff" : "#e0e0e0");
            // Compares the pixel really drawn with the colour the frame is said to have; either
            // alone could be right while the other is wrong. name() writes both as "#rrggbb", so
            // they compare as text.
            EXPECT_EQ(QColor(picture.pixel(above)).name(), ground)
                << control->objectName().toStdString();
            EXPECT_EQ(background_of(control).name(), ground);
        }
    }
}

// A stored name is a name, not markup: "<b>report.txt" must not turn into a bold "report.txt".
TEST_F(FirstContactTest, BoxesAndStatusLinesShowTextAsItIs) {
    const QString name = QStringLiteral("<b>report.txt</b> exists; overwrite?");
    // Test mode would keep the real box from opening, and this test needs the real one to look at
    // its label.
    MessageBox::enable_test_mode(false);
    Qt::TextFormat shown_format = Qt::AutoText;
    QString shown_text;
    // Queued before the call that shows the box, because that call returns only when the box is
    // answered. The timer fires inside the box's own event loop, reads the label and then answers
    // No.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // Qt's own object name for the label that holds a message box's text.
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        shown_format = label->textFormat();
        shown_text = label->text();
        box->done(QMessageBox::No);
    });
    MessageBox::show(nullptr, name, QStringLiteral("Exists"), BoxIcon::none,
                     BoxButtons::yes_no_enter_no);
    // Back on before the forms are made, so that a box they might show cannot wait for an answer.
    MessageBox::enable_test_mode(true);
    EXPECT_EQ(shown_format, Qt::PlainText);
    EXPECT_EQ(shown_text, name);

    auto window = open_window();
    MergeForm merge(window.get(), Queue{{tree_.path("*.txt"), "c"}});
    UnlockForm unlock(window.get(), path("none.rux"), rux::test::key_as_admin(path("none.rux")));
    for (QWidget* dialog : {static_cast<QWidget*>(&merge), static_cast<QWidget*>(&unlock)}) {
        auto* status = dialog->findChild<QLabel*>(QStringLiteral("ls"));
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->textFormat(), Qt::PlainText) << "before any job";
    }
    StatusLine line;
    QProgressBar bar;
    DialogJobUi job(nullptr, &line, &bar);
    // The format is checked after a status has been set, so a job that changed it along with the
    // text would be caught.
    job.set_status("Adding <b>report.txt</b>");
    EXPECT_EQ(line.textFormat(), Qt::PlainText);
}

// A job reports every file; the dialog may take the reports later, but a box finds the status
// line and the bar as the job left them before asking, and so does the end of the job.
TEST_F(FirstContactTest, ABoxAndTheEndOfAJobShowItsLastStatusAndProgress) {
    StatusLine line;
    QProgressBar bar;
    line.show();
    bar.show();
    QString status_at_box;
    // A new progress bar has the value -1, so -2 cannot be mistaken for something read from the
    // bar.
    int value_at_box = -2;
    {
        // The job lives in an inner block so that its destruction, which is the end of the job,
        // comes before the last two checks.
        DialogJobUi job(nullptr, &line, &bar);
        job.set_progress_range(0, 1000);
        for (int i = 0; i < 500; ++i) {
            job.set_status("Exporting /out/file" + std::to_string(i) + "...");
            job.set_progress_value(i);
            job.let_events_run(true);
        }
        MessageBox::enable_test_mode(false);
        // Status and value are copied while the box is open. Read after ask() returned, they could
        // have been brought up to date too late for the person answering.
        QTimer::singleShot(0, [&] {
            status_at_box = line.text();
            value_at_box = bar.value();
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->done(QMessageBox::No);
        });
        EXPECT_FALSE(job.ask(Question::about(QuestionKind::replace_existing_file, "/out/x")));
        MessageBox::enable_test_mode(true);
        // The loop's last round has i = 499, so anything smaller means that a report was still
        // held back when the box opened.
        EXPECT_EQ(status_at_box, QStringLiteral("Exporting /out/file499..."));
        EXPECT_EQ(value_at_box, 499);

        job.set_status("Exporting /out/last...");
        job.set_progress_range(0, 10);
        job.set_progress_value(3);
        // Unlike the calls in the loop, this one passes false, and the line, the range and the
        // value are all expected to be current as soon as it returns.
        job.let_events_run(false);
        EXPECT_EQ(line.text(), QStringLiteral("Exporting /out/last..."));
        EXPECT_EQ(bar.maximum(), 10);
        EXPECT_EQ(bar.value(), 3);
        // No let_events_run() follows these two reports, so only the end of the job can bring them
        // to the line and the bar.
        job.set_progress_value(0);
        job.set_status("Export done.");
    }
    EXPECT_EQ(line.text(), QStringLiteral("Export done."));
    EXPECT_EQ(bar.value(), 0);
}

TEST_F(FirstContactTest, TheQueueShowsWhatWasJustAddedWithItsWholeText) {
    for (int i = 0; i < 40; ++i)
        tree_.write(
            "a-long-name-that-runs-past-the-edge-of-the-queue-" + std::to_string(i) + ".txt", "x");
    auto window = open_window();
    window->refresh();
    for (int row = 0; row < window->File1->count(); ++row) {
        window->File1->setCurrentRow(row);
        window->add_file();
        // Nodes are numbered from 1, so the node whose number equals the count is the newest.
        QTreeWidgetItem* added = window->node(window->node_count());
        SCOPED_TRACE(added->text(0).toStdString());
        const QRect place = window->tv->visualItemRect(added);
        // Only the top left corner has to be in view: the names are meant to be wider than the
        // queue, so the whole row could not fit. The tool tip checked below carries the rest.
        EXPECT_TRUE(window->tv->viewport()->rect().contains(place.topLeft()))
            << "scrolled to the entry just added";
        EXPECT_EQ(added->toolTip(0), added->text(0));
    }
}

// A volume unmounted since the list was read leaves an empty mount point behind; opening it
// would show an empty folder without a word.
TEST_F(FirstContactTest, AVolumeUnmountedSinceTheListWasReadCannotBeRead) {
    const std::string table = tree_.path("mountinfo");
    // Opening the stream empties the file, so each call replaces the whole table, and the stream
    // closes at the end of the call, before the program reads it. The lines follow Linux's
    // mountinfo format, where the fifth field is the mount point.
    const auto write_table = [&](bool with_stick) {
        std::ofstream out(table);
        out << "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
        if (with_stick)
            out << "40 22 8:17 / " << tree_.path("usb") << " rw,relatime - vfat /dev/sdb1 rw\n";
    };
    write_table(true);
    // Set before the window opens, so that its drive list is filled from this table and not from
    // the computer's real mounts.
    set_volume_source(std::make_shared<MountedVolumes>(table));
    auto window = open_window();
    ASSERT_GE(window->Drive1->findData(path("usb")), 0);
    // Only the table changes. The drive list still offers the volume and the folder "usb" still
    // exists, so reading the folder would succeed; the table alone tells that the volume is gone.
    write_table(false);
    window->Drive1->setCurrentIndex(window->Drive1->findData(path("usb")));
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].text, "Error: " + path("usb") + " is not mounted");
    EXPECT_EQ(MessageBox::shown()[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(window->Dir1->open_folder(), path()) << "the folder list stays where it was";

    MessageBox::clear();
    write_table(true);
    // setCurrentIndex() signals only a change, so the detour over the first entry makes the next
    // line a fresh choice even if the volume is still the current one.
    window->Drive1->setCurrentIndex(0);
    window->Drive1->setCurrentIndex(window->Drive1->findData(path("usb")));
    EXPECT_TRUE(MessageBox::shown().empty());
    EXPECT_EQ(window->Dir1->open_folder(), path("usb"));
}

TEST_F(FirstContactTest, EveryInputIsNamedByItsCaption) {
    auto window = open_window();
    const struct {
        QWidget* input;
        const char* name;
    } inputs[] = {
        {window->Drive1, "Drive"},
        {window->Dir1, "Folders"},
        {window->File1, "Files"},
        {window->tbp, "Pattern"},
        {window->tv, "Files Waiting to be Merged"},
        {window->chr, "Recursive"},
        {window->tbi, ".rux Info"},
        {window->cbaf, "Add File"},
        {window->cbu, "Unlock"},
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        QAccessibleInterface* announced = QAccessible::queryAccessibleInterface(input.input);
        ASSERT_NE(announced, nullptr);
        // On Linux a drop-down list announces its current line as its name and its caption
        // through the frame that labels it.
        const QString name = qobject_cast<QComboBox*>(input.input)
                                 ? input.input->accessibleName()
                                 : announced->text(QAccessible::Name);
        EXPECT_EQ(name, QString::fromLatin1(input.name));
    }
    // The buddy ties the label to its box, which lets assistive tools take the label's text as the
    // name of the box.
    EXPECT_EQ(window->lp->buddy(), window->tbp);
    // The queue's header is not shown, yet a screen reader reads its column by it.
    QAccessibleInterface* queue = QAccessible::queryAccessibleInterface(window->tv);
    ASSERT_NE(queue, nullptr);
    // Counted so that the loop cannot pass by finding no header at all; exactly one is expected,
    // for the single column.
    int headers = 0;
    for (int i = 0; i < queue->childCount(); ++i) {
        QAccessibleInterface* part = queue->child(i);
        if (part == nullptr || part->role() != QAccessible::ColumnHeader)
            continue;
        ++headers;
        EXPECT_EQ(part->text(QAccessible::Name), QStringLiteral("Entries"));
    }
    EXPECT_EQ(headers, 1);
}

} // namespace
} // namespace rux::test

// The dialogs' shared parts as a person meets them: a job's questions answered with Enter in a
// real box, on each desktop's order of Yes and No, and the status line of both job dialogs.

#include "dialog_job_ui.h"
#include "main_test_support.h"
#include "merge_form.h"
#include "message_box.h"
#include "status_line.h"
#include "support/container_keys.h"
#include "support/windows.h"
#include "unlock_form.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTest>
#include <climits>
#include <cstdint>
#include <memory>

namespace rux::test {
namespace {

// A failure as a job reports it: the file's path, then the system's reason.
const QString long_failure =
    QStringLiteral("Error: cannot replace /home/ann/Documents/Holiday 2026/photos from the "
                   "coast/second week/IMG_0042 (edited, final).jpg: Permission denied");

class StatusLineTest : public BrowserTest {
protected:
    // The job dialogs at their opening size, each with its status line.
    std::vector<std::unique_ptr<QDialog>> job_dialogs() {
        std::vector<std::unique_ptr<QDialog>> dialogs;
        dialogs.push_back(std::make_unique<MergeForm>(nullptr, Queue{{tree_.path("a.txt"), "c"}}));
        const QString container = QString::fromStdString(data_path("worked-example.rux"));
        auto unlock =
            std::make_unique<UnlockForm>(nullptr, container, rux::test::key_as_admin(container));
        EXPECT_TRUE(unlock->wait_for_listing());
        dialogs.push_back(std::move(unlock));
        return dialogs;
    }
};

// Too long for the line: its start and the reason show, cut in the middle; the whole text is
// the tooltip and what a screen reader reads. Wide enough, it shows whole.
TEST_F(StatusLineTest, ALongReportShowsItsStartAndItsReasonAndWhollyWhenTheDialogWidens) {
    for (const auto& dialog : job_dialogs()) {
        SCOPED_TRACE(dialog->windowTitle().toStdString());
        dialog->show();
        auto* line = dialog->findChild<StatusLine*>(QStringLiteral("ls"));
        ASSERT_NE(line, nullptr);
        auto* bar = dialog->findChild<QProgressBar*>(QStringLiteral("pb"));
        {
            DialogJobUi job(dialog.get(), line, bar);
            job.set_status(long_failure.toStdString());
        }
        EXPECT_EQ(line->text(), long_failure);
        const QString shown = line->shown_text();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Error: cannot replace /home/")))
            << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral(".jpg: Permission denied")))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_LE(line->fontMetrics().horizontalAdvance(shown), line->contentsRect().width());
        EXPECT_EQ(line->toolTip(), long_failure);
        EXPECT_EQ(accessible_name(line), long_failure);
        EXPECT_EQ(accessible_name(line, QAccessible::Description), long_failure);

        const int needed = line->fontMetrics().horizontalAdvance(long_failure) + 40;
        dialog->resize(dialog->width() + needed - line->width(), dialog->height());
        EXPECT_GE(line->width(), needed - 40) << "the line widens with its dialog";
        EXPECT_EQ(line->shown_text(), long_failure);
        EXPECT_TRUE(line->toolTip().isEmpty()) << "nothing is left to show";
        EXPECT_TRUE(accessible_name(line, QAccessible::Description).isEmpty());
    }
}

// A screen reader finds the dialog's status where it looks for one, named by its latest text.
TEST_F(StatusLineTest, ScreenReadersFindItAsTheStatusBar) {
    for (const auto& dialog : job_dialogs()) {
        SCOPED_TRACE(dialog->windowTitle().toStdString());
        auto* line = dialog->findChild<StatusLine*>(QStringLiteral("ls"));
        ASSERT_NE(line, nullptr);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(line);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->role(), QAccessible::StatusBar);
        line->setText(QStringLiteral("Export done."));
        EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Export done."));
    }
}

// The order a desktop's theme gives the buttons of a box (No first on GNOME, Yes first on
// Windows and KDE), over the style the tests run with.
class ButtonOrder final : public QProxyStyle {
public:
    ButtonOrder(const QString& base, QDialogButtonBox::ButtonLayout layout)
        : QProxyStyle(QStyleFactory::create(base)), layout_(layout) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_DialogButtonLayout)
            return layout_;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

private:
    QDialogButtonBox::ButtonLayout layout_;
};

// Real boxes and a desktop's button order for the time of a test; the tests' own afterwards.
class RealBoxes {
public:
    RealBoxes() : style_(QApplication::style()->name()) { MessageBox::enable_test_mode(false); }
    ~RealBoxes() {
        QApplication::setStyle(QStyleFactory::create(style_));
        MessageBox::enable_test_mode(true);
    }
    RealBoxes(const RealBoxes&) = delete;
    RealBoxes& operator=(const RealBoxes&) = delete;

    void order_buttons(QDialogButtonBox::ButtonLayout layout) {
        QApplication::setStyle(new ButtonOrder(style_, layout));
    }

private:
    QString style_;
};

TEST(QuestionBox, EnterGivesTheAnswerThatLosesNothingWhateverTheButtonOrder) {
    const struct {
        QuestionKind kind;
        const char* question;
        bool yes_on_enter;
    } questions[] = {
        {QuestionKind::overwrite_target, "overwrite the merge's target", false},
        {QuestionKind::replace_existing_file, "replace an existing file", false},
        {QuestionKind::continue_after_damage, "go on after damage", false},
        {QuestionKind::seal_without_admin_slot, "seal without an admin slot", false},
        {QuestionKind::create_export_folder, "create the export folder", true},
    };
    const struct {
        QDialogButtonBox::ButtonLayout layout;
        const char* desktop;
    } orders[] = {
        {QDialogButtonBox::WinLayout, "Windows"},
        {QDialogButtonBox::KdeLayout, "KDE"},
        {QDialogButtonBox::GnomeLayout, "GNOME"},
        {QDialogButtonBox::MacLayout, "macOS"},
    };
    RealBoxes real_boxes;
    for (const auto& order : orders) {
        real_boxes.order_buttons(order.layout);
        for (const auto& question : questions) {
            SCOPED_TRACE(std::string(order.desktop) + ": " + question.question);
            ModalScript script;
            script.then([](QWidget* box) {
                ASSERT_NE(qobject_cast<QMessageBox*>(box), nullptr);
                ASSERT_TRUE(QTest::qWaitForWindowActive(box));
                QWidget* focus = QApplication::focusWidget();
                ASSERT_NE(focus, nullptr);
                QTest::keyClick(focus, Qt::Key_Return);
            });
            StatusLine line;
            QProgressBar bar;
            DialogJobUi job(nullptr, &line, &bar);
            EXPECT_EQ(job.ask(Question::about(question.kind, "/home/ann/out/a.txt")),
                      question.yes_on_enter);
            EXPECT_TRUE(script.all_steps_taken());
        }
    }
}

// The bar holds int; a job's range may be any 64-bit length (a sealed file of 4 GiB and a
// byte, a container of many). The bar shows the same share of it, full at its end.
TEST(DialogJobUiProgress, RangesBeyondAnIntShowTheSameShare) {
    const std::int64_t maxima[] = {1000,       INT_MAX,    std::int64_t{INT_MAX} + 1,
                                   4294967295, 4294967297, INT64_MAX};
    for (const std::int64_t maximum : maxima) {
        StatusLine line;
        QProgressBar bar;
        DialogJobUi job(nullptr, &line, &bar);
        job.set_progress_range(0, maximum);
        for (const int quarter : {0, 1, 2, 3, 4}) {
            const std::int64_t value = quarter == 4 ? maximum : maximum / 4 * quarter;
            job.set_progress_value(value);
            job.let_events_run(false);
            SCOPED_TRACE(std::to_string(maximum) + ", quarter " + std::to_string(quarter));
            EXPECT_EQ(bar.minimum(), 0);
            ASSERT_GT(bar.maximum(), 0);
            const double shown = static_cast<double>(bar.value()) / bar.maximum();
            EXPECT_NEAR(shown, quarter / 4.0, 1e-6);
        }
        EXPECT_EQ(bar.value(), bar.maximum());
    }
}

} // namespace
} // namespace rux::test

#pragma once
// What window tests share: modal windows answered in turn, keys pressed in the control that
// has the focus, and what a person (or a screen reader) finds in a window.

#include <QAbstractItemModel>
#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPointer>
#include <QStringList>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

// Readable failure output for texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace rux::test {

// Answers each modal window that opens with the next step, the way a person would. A window
// that opens when no step is left is a failure and is closed, so a test never hangs.
class ModalScript {
public:
    using Step = std::function<void(QWidget*)>;

    ModalScript() {
        QObject::connect(&poll_, &QTimer::timeout, [this] { poll(); });
        poll_.start(5);
    }

    ModalScript& then(Step step) {
        steps_.push_back(std::move(step));
        return *this;
    }
    bool all_steps_taken() const { return steps_.empty(); }
    const std::vector<QString>& titles() const { return titles_; }

private:
    void poll() {
        QWidget* active = QApplication::activeModalWidget();
        if (active == nullptr || already_handled(active))
            return;
        handled_.emplace_back(active);
        titles_.push_back(active->windowTitle());
        QPointer<QWidget> target(active);
        if (steps_.empty()) {
            ADD_FAILURE() << "unexpected window: " << active->windowTitle().toStdString();
            QTimer::singleShot(0, [target] {
                if (auto* dialog = qobject_cast<QDialog*>(target.data()))
                    dialog->done(QDialog::Rejected);
            });
            return;
        }
        Step step = std::move(steps_.front());
        steps_.pop_front();
        // Run outside this timer, so a step may open the next modal window itself.
        QTimer::singleShot(0, [step, target] {
            if (target)
                step(target);
        });
    }

    bool already_handled(QWidget* widget) const {
        for (const auto& seen : handled_)
            if (seen.data() == widget)
                return true;
        return false;
    }

    QTimer poll_;
    std::deque<Step> steps_;
    std::vector<QPointer<QWidget>> handled_;
    std::vector<QString> titles_;
};

// Shows the window and makes it the active one, so keys reach the control with the focus.
inline void show_active(QWidget* window) {
    window->show();
    QApplication::setActiveWindow(window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
}

// Presses Tab (forward) or Shift+Tab (backward) in the control that has the focus, count
// times; the object names of the controls the focus lands on, in turn.
inline QStringList walk_focus(bool forward, int count) {
    QStringList names;
    for (int i = 0; i < count; ++i) {
        QWidget* focus = QApplication::focusWidget();
        if (focus == nullptr) {
            names << QStringLiteral("(no focus)");
            break;
        }
        if (forward)
            QTest::keyClick(focus, Qt::Key_Tab);
        else
            QTest::keyClick(focus, Qt::Key_Backtab, Qt::ShiftModifier);
        QWidget* now = QApplication::focusWidget();
        names << (now ? now->objectName() : QStringLiteral("(no focus)"));
    }
    return names;
}

// Tab, pressed from the control with the focus (the first of order), visits the others in
// this order and comes back to it; Shift+Tab goes the same round backwards.
inline void expect_tab_order(const QStringList& order) {
    const int count = static_cast<int>(order.size());
    QStringList forward = order.mid(1);
    forward << order.first();
    EXPECT_EQ(walk_focus(true, count), forward);
    EXPECT_EQ(walk_focus(false, count), QStringList(order.rbegin(), order.rend()));
}

// The text a person sees at the left edge of a grid's row: a fixed column's header, or the
// cell that has scrolled there.
inline QString shown_at_left_of_row(QTableView* grid, int row) {
    const QPoint in_viewport(1, grid->rowViewportPosition(row) + 2);
    const QPoint left(grid->frameWidth() + 1, grid->viewport()->mapTo(grid, in_viewport).y());
    for (QWidget* widget = grid->childAt(left); widget && widget != grid;
         widget = widget->parentWidget()) {
        if (auto* header = qobject_cast<QHeaderView*>(widget)) {
            const int section = header->logicalIndexAt(header->viewport()->mapFrom(grid, left));
            return header->model()->headerData(section, Qt::Vertical).toString();
        }
        if (widget == grid->viewport())
            return grid->indexAt(grid->viewport()->mapFrom(grid, left)).data().toString();
    }
    return QStringLiteral("(nothing)");
}

// While running() holds, each time the window's events run, queues what an impatient person
// does meanwhile: a click on the button and a click on the window's close box. Queued events
// reach the window only the next time its events run.
class QueuedDuringJob {
public:
    QueuedDuringJob(QWidget* window, QWidget* button, std::function<bool()> running)
        : window_(window), button_(button), running_(std::move(running)) {
        QObject::connect(&pass_, &QTimer::timeout, [this] { queue(); });
        pass_.start(0);
    }
    int queued() const { return queued_; }

private:
    void queue() {
        if (!running_())
            return;
        const QPointF centre = QRectF(button_->rect()).center();
        const QPointF global = button_->mapToGlobal(centre);
        QCoreApplication::postEvent(button_, new QMouseEvent(QEvent::MouseButtonPress, centre,
                                                             global, Qt::LeftButton, Qt::LeftButton,
                                                             Qt::NoModifier));
        QCoreApplication::postEvent(button_,
                                    new QMouseEvent(QEvent::MouseButtonRelease, centre, global,
                                                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        QCoreApplication::postEvent(window_->windowHandle(), new QCloseEvent);
        ++queued_;
    }

    QWidget* window_;
    QWidget* button_;
    std::function<bool()> running_;
    QTimer pass_;
    int queued_ = 0;
};

// What a screen reader announces for the control: its name, or another of its texts.
inline QString accessible_name(QWidget* control, QAccessible::Text text = QAccessible::Name) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
    return face ? face->text(text) : QStringLiteral("(no interface)");
}

} // namespace rux::test

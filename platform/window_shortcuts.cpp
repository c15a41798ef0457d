/*
 * Lets a window's shortcuts win over its controls' own key bindings. A filter on the whole
 * application sees each ShortcutOverride event before the control does and swallows it when an
 * enabled action of the window has that key. Everything else passes through untouched, including
 * kept keys in text boxes.
 */
#include "window_shortcuts.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace rux {
namespace {

bool is_text_box(const QObject* control) {
    return qobject_cast<const QLineEdit*>(control) ||
           qobject_cast<const QPlainTextEdit*>(control) || qobject_cast<const QTextEdit*>(control);
}

// Controls claim the keys they bind by accepting the override event that Qt sends before it
// looks for a shortcut; an override ignored here leaves the key to the window's shortcut.
class ShortcutPriority final : public QObject {
public:
    ShortcutPriority(QWidget* window, QList<QKeySequence> kept)
        : QObject(window), window_(window), kept_(std::move(kept)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType())
            return false;
        auto* control = static_cast<QWidget*>(watched);
        // Dialogs and other top-level windows keep their own handling.
        if (control->window() != window_)
            return false;
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        if (is_text_box(control) && kept_.contains(pressed))
            return false;
        if (!is_window_shortcut(pressed))
            return false;
        event->ignore();
        // Stops delivery, so the control cannot accept the event and claim the key.
        return true;
    }

private:
    bool is_window_shortcut(const QKeySequence& pressed) const {
        // Searched on each key press, so actions added or disabled later are respected.
        const QList<QAction*> actions = window_->findChildren<QAction*>();
        return std::any_of(actions.begin(), actions.end(), [&](const QAction* action) {
            return action->isEnabled() && action->shortcuts().contains(pressed);
        });
    }

    QWidget* window_;
    QList<QKeySequence> kept_;
};

} // namespace

void give_shortcuts_priority(QWidget* window, const QList<QKeySequence>& kept_by_text_boxes) {
    new ShortcutPriority(window, kept_by_text_boxes);
}

} // namespace rux

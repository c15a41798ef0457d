/*
 * Filters a button's key events so that a plain Enter clicks it and goes no further.
 */
#include "enter_presses.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>

namespace rux {
namespace {

class EnterPresses final : public QObject {
public:
    explicit EnterPresses(QAbstractButton* button) : QObject(button) {
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Keypad Enter carries KeypadModifier, so that one is ignored; Enter with Ctrl or Shift
        // passes through unhandled.
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        // A held key presses once: a second export must not wait behind the first.
        if (!key->isAutoRepeat())
            static_cast<QAbstractButton*>(watched)->click();
        return true;
    }
};

} // namespace

void press_on_enter(QAbstractButton* button) {
    // The button is its parent and deletes it, so no pointer is kept.
    new EnterPresses(button);
}

} // namespace rux

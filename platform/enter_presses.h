#pragma once
// Enter on a focused button presses it, as Space does, in dialogs whose buttons are no default
// button: Enter anywhere else (in a text box, say) still presses none of them.

class QAbstractButton;

namespace rux {

/// Return, Enter and the keypad's Enter press button while it has the focus.
void press_on_enter(QAbstractButton* button);

} // namespace rux

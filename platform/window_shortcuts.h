#pragma once
// A window's shortcuts win over the key bindings of the control that has the focus.

#include <QKeySequence>
#include <QList>

class QWidget;

namespace rux {

/// From now on every shortcut of window's actions runs from every control inside it, also
/// where the control has a binding of its own (a line edit's Ctrl+U and Ctrl+E on X11),
/// except the keys in kept_by_text_boxes while a text box has the focus: there they edit.
void give_shortcuts_priority(QWidget* window, const QList<QKeySequence>& kept_by_text_boxes);

} // namespace rux

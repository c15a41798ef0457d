#pragma once

#include <QChar>

class QLineEdit;

namespace rux {

// Hides what is typed in the box behind this character ("*" or "~") whatever the style's own.
// Call it once the box has its parent window.
void mask_with(QLineEdit* edit, QChar mask);

} // namespace rux

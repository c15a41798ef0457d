#pragma once
// Fixed colours that stay readable on any desktop theme: wherever a background is fixed, the
// text on it is fixed too, and the controls inside keep the theme's own text on their own
// backgrounds.

#include <QColor>

class QWidget;

namespace rux {

/// The contrast ratio of two colours as the web's accessibility guidelines define it, from
/// 1 (the same) to 21 (black on white).
double contrast_ratio(const QColor& first, const QColor& second);

/// preferred when it can be read on background (a ratio of at least 4.5), else black or white,
/// whichever contrasts more.
QColor readable_text_on(const QColor& background, const QColor& preferred);

/// Gives control the background with a text colour readable on it (preferred when it is),
/// for its own caption or text; the controls inside it that draw on a base of their own (lists,
/// text boxes, check box marks) keep the theme's text and base.
void fix_background(QWidget* control, const QColor& background, const QColor& preferred_text);
void fix_background(QWidget* control, const QColor& background);

/// Gives a list or a tree its own base (where its items stand) and readable text on it.
void fix_base(QWidget* view, const QColor& base);

/// The background a control was given.
QColor background_of(const QWidget* control);

} // namespace rux

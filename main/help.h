#pragma once
// The Help menu's two texts, lines joined by CR LF.

#include <QString>

class QWidget;

namespace rux {

QString about_text();
QString how_to_text();
// Both boxes carry the caption "About".
void show_about(QWidget* owner);
void show_how_to(QWidget* owner);

} // namespace rux

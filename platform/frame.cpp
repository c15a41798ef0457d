/*
 * Paints a group box by the current style but keeps the style's drawing out of the contents area,
 * where the widget's own background stays visible.
 */
#include "frame.h"

#include <QRegion>
#include <QStyleOptionGroupBox>
#include <QStylePainter>

namespace rux {

Frame::Frame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

void Frame::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QRect inside =
        style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, this);
    // Set before drawing, since a clip affects only what is painted after it.
    painter.setClipRegion(QRegion(rect()).subtracted(inside));
    painter.drawComplexControl(QStyle::CC_GroupBox, option);
}

} // namespace rux

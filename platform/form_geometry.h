#pragma once
// Placing the controls of the unlock windows: places and sizes are kept in twips (15 twips
// are one pixel), and a resize never applies a size the toolkit would refuse.

#include <QLabel>
#include <QWidget>
#include <algorithm>

namespace rux::form_geometry {

constexpr int px(int twips) {
    return twips / 15;
}
constexpr int gap = px(120);

inline void place(QWidget* widget, int left, int top, int width, int height) {
    widget->setGeometry(px(left), px(top), px(width), px(height));
}

// A negative size leaves the control as it was.
inline void set_width(QWidget* widget, int width) {
    if (width >= 0)
        widget->resize(width, widget->height());
}

inline void set_height(QWidget* widget, int height) {
    if (height >= 0)
        widget->resize(widget->width(), height);
}

inline void set_top(QWidget* widget, int top) {
    widget->move(widget->x(), top);
}
inline void set_left(QWidget* widget, int left) {
    widget->move(left, widget->y());
}
inline int bottom_of(const QWidget* widget) {
    return widget->y() + widget->height();
}

// The desktop's font may be wider than the one the places were made for: a label that
// cannot show its text grows, and the box to its right gives up the room it then needs.
inline void fit_label(QLabel* label, QWidget* box_to_the_right) {
    constexpr int spacing = 4;
    label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
    const int shift = std::max(0, label->x() + label->width() + spacing - box_to_the_right->x());
    if (shift == 0)
        return;
    box_to_the_right->setGeometry(box_to_the_right->x() + shift, box_to_the_right->y(),
                                  std::max(0, box_to_the_right->width() - shift),
                                  box_to_the_right->height());
}

} // namespace rux::form_geometry

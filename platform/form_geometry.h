#pragma once
// Placing the controls of our windows: places and sizes are kept in twips (15 twips are one
// pixel), and a resize never applies a size the toolkit would refuse.

#include <QLabel>
#include <QRect>
#include <QWidget>
#include <algorithm>
#include <initializer_list>
#include <utility>

namespace rux::form_geometry {

constexpr int px(int twips) {
    return twips / 15;
}
constexpr int gap = px(120);

inline QRect twips_rect(int left, int top, int width, int height) {
    return {px(left), px(top), px(width), px(height)};
}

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

// The same for labels standing one above the other: their boxes move by the same amount and
// stay aligned.
inline void fit_label_column(std::initializer_list<std::pair<QLabel*, QWidget*>> rows) {
    constexpr int spacing = 4;
    int shift = 0;
    for (const auto& [label, box] : rows)
        shift = std::max(shift, label->x() + label->sizeHint().width() + spacing - box->x());
    if (shift <= 0)
        return;
    for (const auto& [label, box] : rows) {
        label->resize(box->x() + shift - spacing - label->x(), label->height());
        box->setGeometry(box->x() + shift, box->y(), std::max(0, box->width() - shift),
                         box->height());
    }
}

} // namespace rux::form_geometry

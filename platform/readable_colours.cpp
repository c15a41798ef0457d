/*
 * Chooses text colours by measured contrast and writes them into widget palettes. fix_background
 * colours a control and then restores the theme's roles in the controls inside it that paint on
 * their own base, because a palette set on a parent reaches its children. fix_base does the same
 * job for a view's item area. Both get their text colour from readable_text_on.
 */
#include "readable_colours.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QRadioButton>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace rux {
namespace {

constexpr double least_readable_ratio = 4.5;

// Converts an sRGB channel of 0 to 255 to linear light. Values up to 10 take the straight part
// near black (10 / 255 is about 0.0392), higher ones the power curve.
double channel_luminance(int value) {
    const double scaled = value / 255.0;
    return scaled <= 0.03928 ? scaled / 12.92 : std::pow((scaled + 0.055) / 1.055, 2.4);
}

double relative_luminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel_luminance(rgb.red()) + 0.7152 * channel_luminance(rgb.green()) +
           0.0722 * channel_luminance(rgb.blue());
}

// Controls that paint their content on the Base role, with Text on it.
bool draws_on_base(const QWidget* control) {
    return qobject_cast<const QAbstractScrollArea*>(control) ||
           qobject_cast<const QLineEdit*>(control) || qobject_cast<const QComboBox*>(control) ||
           qobject_cast<const QAbstractSpinBox*>(control) ||
           qobject_cast<const QCheckBox*>(control) || qobject_cast<const QRadioButton*>(control);
}

// A palette passes its explicitly set roles on to the children; these take theirs back.
void keep_theme_roles(QWidget* control, std::initializer_list<QPalette::ColorRole> roles) {
    // The application's palette for this kind of control is free of what the parent passed on,
    // unlike control->palette().
    const QPalette theme = QApplication::palette(control);
    QPalette palette = control->palette();
    for (const QPalette::ColorRole role : roles) {
        for (const QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setColor(group, role, theme.color(group, role));
    }
    control->setPalette(palette);
}

} // namespace

double contrast_ratio(const QColor& first, const QColor& second) {
    const double one = relative_luminance(first);
    const double two = relative_luminance(second);
    // Taking the lighter colour on top makes the order of the arguments irrelevant. Black and
    // white give 1.05 / 0.05 = 21.
    return (std::max(one, two) + 0.05) / (std::min(one, two) + 0.05);
}

QColor readable_text_on(const QColor& background, const QColor& preferred) {
    if (preferred.isValid() && contrast_ratio(preferred, background) >= least_readable_ratio)
        return preferred;
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    // On mid-grey (128, 128, 128) black reaches about 5.3 and white about 3.9, so black is taken;
    // a tie also goes to black.
    return contrast_ratio(black, background) >= contrast_ratio(white, background) ? black : white;
}

void fix_background(QWidget* control, const QColor& background, const QColor& preferred_text) {
    const QColor text = readable_text_on(background, preferred_text);
    QPalette palette = control->palette();
    palette.setColor(control->backgroundRole(), background);
    // Styles draw a caption in either of the two text roles (a frame's in Text or WindowText).
    palette.setColor(QPalette::WindowText, text);
    // A control that draws on its base keeps its Text role, as this text was chosen for another
    // background.
    if (!draws_on_base(control))
        palette.setColor(QPalette::Text, text);
    control->setPalette(palette);
    control->setAutoFillBackground(true);
    // The search covers children at every depth, but only those that exist at the time of the
    // call.
    for (QWidget* inside : control->findChildren<QWidget*>()) {
        if (draws_on_base(inside))
            keep_theme_roles(inside, {QPalette::Text, QPalette::Base});
    }
}

void fix_background(QWidget* control, const QColor& background) {
    fix_background(control, background, QApplication::palette(control).color(QPalette::WindowText));
}

void fix_base(QWidget* view, const QColor& base) {
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, base);
    // Alternating rows get the same colour, so the text chosen for base fits them too.
    palette.setColor(QPalette::AlternateBase, base);
    palette.setColor(QPalette::Text,
                     readable_text_on(base, QApplication::palette(view).color(QPalette::Text)));
    view->setPalette(palette);
}

QColor background_of(const QWidget* control) {
    return control->palette().color(control->backgroundRole());
}

} // namespace rux

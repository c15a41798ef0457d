#include "status_line.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>
#include <QStyle>

namespace rux {
namespace {

// A status bar to assistive technology, named by the whole text: a screen reader finds the
// window's status there, and QLabel tells it of each new text as a change of that name.
class StatusLineAccessible final : public QAccessibleWidget {
public:
    explicit StatusLineAccessible(StatusLine* line)
        : QAccessibleWidget(line, QAccessible::StatusBar) {}

    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name || !widget()->accessibleName().isEmpty())
            return QAccessibleWidget::text(kind);
        return static_cast<const StatusLine*>(widget())->text();
    }
};

QAccessibleInterface* status_line_interface(const QString& class_name, QObject* object) {
    auto* line = qobject_cast<StatusLine*>(object);
    if (line == nullptr || class_name != QLatin1String(StatusLine::staticMetaObject.className()))
        return nullptr;
    return new StatusLineAccessible(line);
}

} // namespace

StatusLine::StatusLine(QWidget* parent) : QLabel(nullptr) {
    // Before the line has a parent: nothing has asked for its interface yet, so the first one
    // made is ours.
    static const bool installed = [] {
        QAccessible::installFactory(&status_line_interface);
        return true;
    }();
    static_cast<void>(installed);
    // A status line names files: it shows them as they are, never as markup.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setParent(parent);
    fit();
}

void StatusLine::setText(const QString& text) {
    QLabel::setText(text);
    fit();
}

void StatusLine::clear() {
    QLabel::clear();
    fit();
}

int StatusLine::room() const {
    return contentsRect().width() - 2 * margin();
}

QString StatusLine::shown_text() const {
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, room());
}

// The whole text where the line shows less; nothing more where it shows all.
void StatusLine::fit() {
    const QString whole = shown_text() == text() ? QString() : text();
    if (toolTip() != whole)
        setToolTip(whole);
    if (accessibleDescription() != whole)
        setAccessibleDescription(whole);
}

void StatusLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    const int m = margin();
    style()->drawItemText(&painter, contentsRect().adjusted(m, m, -m, -m),
                          QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown_text(), foregroundRole());
}

void StatusLine::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void StatusLine::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ContentsRectChange)
        fit();
}

} // namespace rux

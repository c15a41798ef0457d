#include "masked_edit.h"

#include <QLineEdit>
#include <QProxyStyle>

namespace rux {
namespace {

class MaskStyle final : public QProxyStyle {
public:
    explicit MaskStyle(QChar mask) : mask_(mask) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return mask_.unicode();
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

private:
    QChar mask_;
};

} // namespace

void mask_with(QLineEdit* edit, QChar mask) {
    auto* style = new MaskStyle(mask);
    // The window owns the style: it is destroyed after the boxes that use it.
    style->setParent(edit->window());
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyle(style);
}

} // namespace rux

#include "pw_form.h"

#include "admin_password.h"
#include "enter_presses.h"
#include "form_geometry.h"
#include "masked_edit.h"
#include "message_box.h"
#include "rux/wipe.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <sodium.h>

namespace rux {
namespace {

using namespace form_geometry;

QPushButton* make_button(const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    // Neither button answers Enter or Escape for the whole dialog; Enter presses the one that
    // has the focus.
    button->setAutoDefault(false);
    button->setDefault(false);
    press_on_enter(button);
    return button;
}

} // namespace

PwForm::PwForm(QWidget* owner, PromptState& state)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      state_(state) {
    setWindowTitle(QStringLiteral("Enter Password"));
    setFixedSize(px(4065), px(1560));
    create_controls();
}

void PwForm::create_controls() {
    auto* label = new QLabel(QStringLiteral("Password:"), this);
    label->move(px(120), px(120));
    label->adjustSize();

    tbp_ = new QLineEdit(this);
    tbp_->setObjectName(QStringLiteral("tbp"));
    mask_with(tbp_, QLatin1Char('~'));
    QFont font = tbp_->font();
    font.setPointSizeF(9.75);
    tbp_->setFont(font);
    place(tbp_, 960, 120, 3015, 345);
    connect(tbp_, &QLineEdit::returnPressed, this, &PwForm::try_password);
    fit_label(label, tbp_);
    label->setBuddy(tbp_);

    // Whose password it is, below the box where the buttons leave room.
    lw_ = new QLabel(this);
    lw_->setObjectName(QStringLiteral("lw"));
    place(lw_, 120, 600, 2760, 375);
    lw_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    cbo_ = make_button(QStringLiteral("&OK"), this);
    cbo_->setObjectName(QStringLiteral("cbo"));
    place(cbo_, 3000, 600, 975, 375);
    connect(cbo_, &QPushButton::clicked, this, &PwForm::try_password);

    cbc_ = make_button(QStringLiteral("&Cancel"), this);
    cbc_->setObjectName(QStringLiteral("cbc"));
    place(cbc_, 3000, 1080, 975, 375);
    connect(cbc_, &QPushButton::clicked, this, &PwForm::reject);

    setTabOrder(tbp_, cbo_);
    setTabOrder(cbo_, cbc_);
}

void PwForm::showEvent(QShowEvent* event) {
    const QString whose = QString::fromStdString(state_.asking_for);
    // A long name loses its middle, where a file name says least; the whole of it is the tip.
    lw_->setText(lw_->fontMetrics().elidedText(whose, Qt::ElideMiddle, lw_->width()));
    lw_->setToolTip(whose);
    tbp_->setAccessibleDescription(whose);
    state_.password_ok = false;
    tbp_->clear();
    tbp_->setFocus();
    QDialog::showEvent(event);
}

void PwForm::keyPressEvent(QKeyEvent* event) {
    // Escape is not bound to Cancel; the close box and Cancel are the ways out.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

PasswordVerdict PwForm::check_typed_text() const {
    std::string typed = tbp_->text().toStdString();
    PasswordVerdict verdict =
        state_.password_check ? state_.password_check(typed) : PasswordVerdict(false);
    // The copy made for the check goes wiped; the box is emptied when the prompt closes.
    wipe(typed);
    return verdict;
}

// The visibility test drops a signal that arrives after closing: the box is empty by then, and
// checking it could overwrite an accepted result.
void PwForm::try_password() {
    if (!isVisible())
        return;
    const PasswordVerdict verdict = check_typed_text();
    state_.password_ok = verdict.accepted;
    if (!state_.password_ok)
        MessageBox::show(this,
                         verdict.refusal.empty() ? QStringLiteral("Incorrect password.")
                                                 : QString::fromStdString(verdict.refusal),
                         QStringLiteral("Error"), BoxIcon::error);
    done(state_.password_ok ? Accepted : Rejected);
}

// QDialog's close handling also calls this for the close box, so that route reports failure just
// as Cancel does.
void PwForm::reject() {
    state_.password_ok = false;
    done(Rejected);
}

void PwForm::done(int result) {
    // Nothing typed outlives the showing.
    tbp_->clear();
    QDialog::done(result);
}

// The answer is read from the state, not from exec()'s return code. Clearing it first keeps an
// earlier success from counting for this prompt.
bool ask_password(QWidget* owner, PromptState& state) {
    state.password_ok = false;
    PwForm prompt(owner, state);
    prompt.exec();
    return state.password_ok;
}

} // namespace rux

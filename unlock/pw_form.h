#pragma once
// The password prompt: one attempt per showing, the result left in the state handed in.

#include "prompt_state.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace rux {

class PwForm final : public QDialog {
    Q_OBJECT

public:
    PwForm(QWidget* owner, PromptState& state);

    void done(int result) override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void create_controls();
    void try_password();
    PasswordVerdict check_typed_text() const;

    PromptState& state_;
    QLineEdit* tbp_ = nullptr;
    QLabel* lw_ = nullptr;
    QPushButton* cbo_ = nullptr;
    QPushButton* cbc_ = nullptr;
};

// Shows a fresh prompt modally over owner and returns state.password_ok afterwards. The
// caller sets state.password_check first.
bool ask_password(QWidget* owner, PromptState& state);

} // namespace rux

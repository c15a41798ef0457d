#pragma once
// The password prompt: one attempt per showing, the result left in globals::password_ok.

#include "globals.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace rux {

class PwForm final : public QDialog {
    Q_OBJECT

public:
    explicit PwForm(QWidget* owner);

    void done(int result) override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void create_controls();
    void try_password();
    globals::PasswordVerdict check_typed_text() const;

    QLineEdit* tbp_ = nullptr;
    QPushButton* cbo_ = nullptr;
    QPushButton* cbc_ = nullptr;
};

// Shows a fresh prompt modally over owner and returns globals::password_ok afterwards. The
// caller sets globals::expected_password or globals::password_check first.
bool ask_password(QWidget* owner);

} // namespace rux

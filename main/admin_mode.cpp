#include "admin_mode.h"

#include "admin_password.h"
#include "message_box.h"
#include "pw_form.h"

namespace rux {
namespace {

const QString admin_caption = QStringLiteral("Admin");

// The prompt checks the typed text against the stored hash: no readable admin password is
// ever handed to it. The same text opens the admin secret key, which sealed containers need;
// a configuration without one leaves key empty.
bool ask_admin_password(QWidget* owner, PromptState& prompt, sealed::AdminSecretKey& key) {
    prompt.password_check = [&key](const std::string& typed) -> PasswordVerdict {
        if (!admin_password::verify(typed))
            return false;
        if (admin_password::unlock_secret_key(typed, key))
            key = {};
        return true;
    };
    prompt.asking_for = "The admin password";
    const bool accepted = ask_password(owner, prompt);
    prompt.password_check = nullptr;
    prompt.asking_for.clear();
    return accepted;
}

} // namespace

bool admin_login(QWidget* owner, PromptState& prompt) {
    if (prompt.admin_mode) {
        MessageBox::show(owner, QStringLiteral("Already in admin mode."), admin_caption,
                         BoxIcon::information);
        return false;
    }
    if (!admin_password::is_configured()) {
        const Failure refusal = admin_password::refusal();
        MessageBox::show(owner,
                         refusal ? QString::fromStdString(refusal.message())
                                 : QStringLiteral("No admin password is configured. An "
                                                  "administrator sets it with: rux "
                                                  "set-admin-password"),
                         admin_caption, BoxIcon::information);
        return false;
    }
    sealed::AdminSecretKey key;
    if (!ask_admin_password(owner, prompt, key))
        return false;
    prompt.admin_key = std::move(key);
    MessageBox::show(owner,
                     QStringLiteral("You are now an admin and can unlock any .rux file you want."),
                     QStringLiteral("Success"), BoxIcon::information);
    prompt.admin_mode = true;
    return true;
}

} // namespace rux

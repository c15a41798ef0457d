#include "unlock_launch.h"

#include "message_box.h"
#include "native_names.h"
#include "pw_form.h"
#include "rux/open_container.h"
#include "rux/paths.h"
#include "unlock_form.h"

namespace rux {
namespace {

const QString wrong_extension_text = QStringLiteral("Invalid .rux file: must end with \".rux\".");

// How long the header may take before the dialog shows while it is read: a usual one has
// been read by then, and one refused by then opens no dialog at all.
constexpr int brief_read_ms = 250;

void open_unlock_form(QWidget* owner, const QString& container_path, ContainerKey key,
                      ContainerEditor* editor) {
    UnlockForm form(owner, container_path, std::move(key), editor);
    if (!form.wait_for_listing(brief_read_ms) || form.loaded())
        form.exec();
}

// The older kind's own notices come in a box without caption or icon, every other refusal as
// an error.
void show_refusal(QWidget* owner, const ContainerFailure& failure) {
    const QString text = QString::fromStdString(failure.message());
    if (failure.plain_notice())
        MessageBox::show(owner, text, QString(), BoxIcon::none);
    else
        MessageBox::show(owner, text, QStringLiteral("Error"), BoxIcon::error);
}

// Admin mode opens the container without its own password where it can. False when it cannot:
// the user has been told why, and its own password is asked for then.
bool unlock_as_admin(QWidget* owner, const PromptState& prompt, LockedContainer& locked) {
    const ContainerFailure failure = locked.unlock_as_admin(prompt.admin_key);
    if (!failure)
        return true;
    if (failure.problem() == ContainerFailure::Problem::no_admin_access)
        MessageBox::show(owner, QString::fromStdString(failure.message()), QStringLiteral("Admin"),
                         BoxIcon::information);
    else
        show_refusal(owner, failure);
    return false;
}

} // namespace

void unlock_command(QWidget* owner, PromptState& prompt, const QString& container_path,
                    ContainerEditor* editor) {
    if (container_path.isEmpty())
        return;
    if (extension_of(container_path.toStdString()) != "rux") {
        MessageBox::show(owner, wrong_extension_text, QString(), BoxIcon::none);
        return;
    }
    unlock_container(owner, prompt, container_path, editor);
}

void unlock_container(QWidget* owner, PromptState& prompt, const QString& container_path,
                      ContainerEditor* editor) {
    const std::string path = container_path.toStdString();
    ContainerFailure failure;
    const std::unique_ptr<LockedContainer> locked = LockedContainer::open(path, failure);
    if (!locked) {
        show_refusal(owner, failure);
        return;
    }
    if (prompt.admin_mode && unlock_as_admin(owner, prompt, *locked)) {
        open_unlock_form(owner, container_path, locked->key(), editor);
        return;
    }
    prompt.asking_for =
        "Container: " + from_native(last_component(to_native(container_path))).toStdString();
    // The password's check is the attempt to open the container (for the sealed kind its key
    // derivation), and what the unlock dialog gets is the key it gave, never the password.
    prompt.password_check = [&locked](const std::string& typed) -> PasswordVerdict {
        const ContainerFailure wrong = locked->unlock(typed);
        if (!wrong)
            return true;
        if (wrong.problem() == ContainerFailure::Problem::incorrect_password)
            return false;
        return {false, wrong.message()};
    };
    const bool opened = ask_password(owner, prompt);
    prompt.password_check = nullptr;
    prompt.asking_for.clear();
    if (opened)
        open_unlock_form(owner, container_path, locked->key(), editor);
}

} // namespace rux

#include "unlock_launch.h"

#include "admin_password.h"
#include "message_box.h"
#include "pw_form.h"
#include "rux/paths.h"
#include "rux/readers.h"
#include "rux/sealed/pane.h"
#include "rux/sealed/reader.h"
#include "unlock_form.h"

namespace rux {
namespace {

const QString wrong_extension_text = QStringLiteral("Invalid .rux file: must end with \".rux\".");
const QString no_delimiter_text =
    QStringLiteral("Invalid .rux file: no DELIMITER found in first 10 bytes.");

// How long the header may take before the dialog shows while it is read: a usual one has
// been read by then, and one refused by then opens no dialog at all.
constexpr int brief_read_ms = 250;

void open_unlock_form(QWidget* owner, const QString& container_path, sealed::FileKey key = {}) {
    UnlockForm form(owner, container_path, std::move(key));
    if (!form.wait_for_listing(brief_read_ms) || form.loaded())
        form.exec();
}

// Tells why the peek failed; false when the stored password was read.
bool refuse_peek(QWidget* owner, const PeekResult& peek, const QString& container_path) {
    switch (peek.status) {
    case PeekResult::Status::ok:
        return false;
    case PeekResult::Status::no_delimiter:
        MessageBox::show(owner, no_delimiter_text, QString(), BoxIcon::none);
        return true;
    case PeekResult::Status::unreadable:
        break;
    }
    const QString reason = peek.message.empty() ? QStringLiteral("Cannot read ") + container_path
                                                : QString::fromStdString(peek.message);
    MessageBox::show(owner, reason, QStringLiteral("Error"), BoxIcon::error);
    return true;
}

void show_error(QWidget* owner, const std::string& text) {
    MessageBox::show(owner, QString::fromStdString(text), QStringLiteral("Error"), BoxIcon::error);
}

// Admin mode opens a sealed container through its admin slot. False when it has none that the
// admin key opens: the user has been told why, and its own password is asked for then.
bool unlock_as_admin(QWidget* owner, const PromptState& prompt, sealed::SealedReader& reader) {
    sealed::SealedFailure failure;
    if (reader.header().has_admin_slot && prompt.admin_key.empty())
        failure = {sealed::Problem::other_admin_key,
                   "no admin key was opened at the admin login: its own password is needed"};
    else
        failure = reader.unlock(prompt.admin_key);
    if (!failure)
        return true;
    MessageBox::show(owner, QString::fromStdString(failure.message()), QStringLiteral("Admin"),
                     BoxIcon::information);
    return false;
}

// For a sealed container the password's check is the attempt to open it (its key derivation),
// and what the unlock dialog gets is the file key, never the password.
void unlock_sealed(QWidget* owner, PromptState& prompt, const QString& container_path) {
    const std::string path = container_path.toStdString();
    FileSource source;
    if (const std::error_code error = source.open(path)) {
        show_error(owner, path + " cannot be read: " + error.message() + ".");
        return;
    }
    sealed::SealedReader reader(source);
    if (const sealed::SealedFailure failure = reader.read_header()) {
        show_error(owner, failure.problem() == sealed::Problem::unreadable
                              ? path + " cannot be read: " + source.error().message() + "."
                              : failure.message());
        return;
    }
    if (prompt.admin_mode && unlock_as_admin(owner, prompt, reader)) {
        open_unlock_form(owner, container_path, reader.file_key().copy());
        return;
    }
    prompt.password_check = [&reader](const std::string& typed) -> PasswordVerdict {
        const sealed::SealedFailure failure = reader.unlock(typed);
        if (!failure)
            return true;
        if (failure.problem() == sealed::Problem::incorrect_password)
            return false;
        return {false, failure.message()};
    };
    const bool opened = ask_password(owner, prompt);
    prompt.password_check = nullptr;
    if (opened)
        open_unlock_form(owner, container_path, reader.file_key().copy());
}

} // namespace

void unlock_command(QWidget* owner, PromptState& prompt, const QString& container_path) {
    if (container_path.isEmpty())
        return;
    const std::string path = container_path.toStdString();
    if (extension_of(path) != "rux") {
        MessageBox::show(owner, wrong_extension_text, QString(), BoxIcon::none);
        return;
    }
    if (sealed::file_starts_as_sealed(path)) {
        unlock_sealed(owner, prompt, container_path);
        return;
    }
    PeekResult peek = peek_password(path);
    if (refuse_peek(owner, peek, container_path))
        return;
    if (prompt.admin_mode) {
        open_unlock_form(owner, container_path);
        return;
    }
    prompt.expected_password = peek.password;
    admin_password::wipe(peek.password);
    prompt.password_check = nullptr;
    const bool accepted = ask_password(owner, prompt);
    // The stored password is needed no longer than the prompt stands.
    admin_password::wipe(prompt.expected_password);
    if (accepted)
        open_unlock_form(owner, container_path);
}

} // namespace rux

#include "unlock_launch.h"

#include "globals.h"
#include "message_box.h"
#include "pw_form.h"
#include "rux/paths.h"
#include "rux/readers.h"
#include "unlock_form.h"

namespace rux {
namespace {

const QString wrong_extension_text = QStringLiteral("Invalid .rux file: must end with \".rux\".");
const QString no_delimiter_text =
    QStringLiteral("Invalid .rux file: no DELIMITER found in first 10 bytes.");

// How long the header may take before the dialog shows while it is read: a usual one has
// been read by then, and one refused by then opens no dialog at all.
constexpr int brief_read_ms = 250;

void open_unlock_form(QWidget* owner, const QString& container_path) {
    UnlockForm form(owner, container_path);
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

} // namespace

void unlock_command(QWidget* owner, const QString& container_path) {
    if (container_path.isEmpty())
        return;
    const std::string path = container_path.toStdString();
    if (extension_of(path) != "rux") {
        MessageBox::show(owner, wrong_extension_text, QString(), BoxIcon::none);
        return;
    }
    const PeekResult peek = peek_password(path);
    if (refuse_peek(owner, peek, container_path))
        return;
    if (globals::admin_mode) {
        open_unlock_form(owner, container_path);
        return;
    }
    globals::expected_password = peek.password;
    globals::password_check = nullptr;
    if (ask_password(owner))
        open_unlock_form(owner, container_path);
}

} // namespace rux

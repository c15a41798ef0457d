#include "admin_password.h"

#include "rux/job_ui.h"
#include "store_access.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <array>
#include <memory>
#include <sodium.h>

namespace rux::admin_password {
namespace {

const QString hash_key = QStringLiteral("admin/password_hash");

bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::unique_ptr<QSettings> open_configuration() {
    const QString title = QString::fromUtf8(application_title);
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::SystemScope, title, title);
}

// The configured hash, or nothing when there is none that libsodium would accept.
std::optional<std::string> configured_hash() {
    const auto configuration = open_configuration();
    const std::string hash = configuration->value(hash_key).toString().toStdString();
    if (configuration->status() != QSettings::NoError || hash.empty() ||
        hash.size() >= crypto_pwhash_STRBYTES || !sodium_ready())
        return std::nullopt;
    // Also tells a hash from any other text: -1 for what is not a hash at all.
    if (crypto_pwhash_str_needs_rehash(hash.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                       crypto_pwhash_MEMLIMIT_INTERACTIVE) < 0)
        return std::nullopt;
    return hash;
}

std::optional<std::string> hash_of(const std::string& password) {
    std::array<char, crypto_pwhash_STRBYTES> hash{};
    if (crypto_pwhash_str(hash.data(), password.data(), password.size(),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return std::nullopt;
    return std::string(hash.data());
}

// Every user's program checks logins against the hash, so it must stay readable whatever
// the umask of whoever set it.
void make_readable_by_everyone(const QString& file_path) {
    const QFile::Permissions read_all =
        QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther;
    QFile::setPermissions(file_path, read_all | QFile::WriteOwner | QFile::WriteUser);
    const QString folder = QFileInfo(file_path).absolutePath();
    QFile::setPermissions(folder, QFile::permissions(folder) | read_all | QFile::ExeOwner |
                                      QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther);
}

std::string refusal_text(const QString& file_path) {
    const QString reason = write_refusal_reason(file_path);
    std::string text = "cannot write the system configuration " + file_path.toStdString();
    if (!reason.isEmpty())
        text += ": " + reason.toStdString();
    return text;
}

} // namespace

bool is_configured() {
    return configured_hash().has_value();
}

bool verify(const std::string& typed) {
    if (typed.empty())
        return false;
    const auto hash = configured_hash();
    return hash && crypto_pwhash_str_verify(hash->c_str(), typed.data(), typed.size()) == 0;
}

std::optional<std::string> set(const std::string& new_password) {
    if (new_password.empty())
        return "the admin password must not be empty";
    if (!sodium_ready())
        return "the password hashing library cannot be started";
    const auto hash = hash_of(new_password);
    if (!hash)
        return "not enough memory to hash the password";
    const auto configuration = open_configuration();
    configuration->setValue(hash_key, QString::fromStdString(*hash));
    configuration->sync();
    if (configuration->status() != QSettings::NoError)
        return refusal_text(configuration->fileName());
    make_readable_by_everyone(configuration->fileName());
    return std::nullopt;
}

void wipe(std::string& typed) {
    sodium_memzero(typed.data(), typed.size());
    typed.clear();
}

} // namespace rux::admin_password

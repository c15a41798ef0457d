#include "settings.h"

#include "rux/application.h"
#include "secret_store.h"
#include "store_access.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QStringList>
#include <array>
#include <cerrno>
#include <memory>
#include <sys/stat.h>

namespace rux {
namespace {

// The protected value's stored form: this prefix and a keyring reference, a random token
// also kept with the secret. A reference that does not match (a stale or copied one)
// unprotects nothing.
const QString reference_prefix = QStringLiteral("secret-service:");
constexpr qsizetype reference_length = 32;

QString title() {
    return QString::fromUtf8(application_title);
}

// The settings file's path, found without opening it: a QSettings reads its files as it is
// made. A store named after no file gives the folder of the user's stores.
QString store_path() {
    const QString probe_name = QStringLiteral(".rux-files-merger-folder-probe");
    const QString probe =
        QSettings(QSettings::IniFormat, QSettings::UserScope, probe_name).fileName();
    const QString folder = probe.left(probe.size() - probe_name.size() - 4); // less ".ini"
    return folder + title() + QLatin1Char('/') + title() + QStringLiteral(".ini");
}

// A settings file that is there and neither a regular file nor a folder, once links are
// followed: a FIFO would hold the program before its window exists, a device would be read
// without end or replaced by a file. A folder, or whatever cannot be told, is left to
// QSettings, which reports it.
bool is_there_and_irregular(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISREG(status.st_mode) &&
           !S_ISDIR(status.st_mode);
}

// The store, or nothing when its file is no regular file.
std::unique_ptr<QSettings> open_store() {
    if (is_there_and_irregular(store_path()))
        return nullptr;
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, title(),
                                       title());
}

bool is_protected(const QString& section, const QString& key) {
    return section == QLatin1String("merge_form") && key == QLatin1String("pw");
}

// A hand-edited value with unquoted commas comes back as a list; it is still one text.
QString value_text(const QVariant& value) {
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

QString read_plain(const QString& section, const QString& key) {
    const auto store = open_store();
    if (!store)
        return {};
    const QVariant value = store->value(section + QLatin1Char('/') + key);
    // A settings file that cannot be read or parsed holds nothing we can trust.
    if (store->status() != QSettings::NoError)
        return {};
    return value_text(value);
}

Failure refusal(const QString& file_path) {
    const QString reason = write_refusal_reason(file_path);
    if (reason.isEmpty())
        return Failure(
            QStringLiteral("The settings file %1 cannot be written.").arg(file_path).toStdString());
    return Failure(QStringLiteral("The settings file %1 cannot be written: %2.")
                       .arg(file_path, reason)
                       .toStdString());
}

Failure not_a_file() {
    return Failure(
        QStringLiteral("The settings file %1 cannot be written: it is not a regular file.")
            .arg(store_path())
            .toStdString());
}

Failure write_plain(const QString& section, const QString& key, const QString& value) {
    const auto store = open_store();
    if (!store)
        return not_a_file();
    const QString name = section + QLatin1Char('/') + key;
    // A value already stored as it is costs no write: the file is replaced and flushed to disk
    // on every write, and an export remembers its folder after each run.
    if (store->contains(name) && value_text(store->value(name)) == value &&
        store->status() == QSettings::NoError)
        return {};
    store->setValue(name, value);
    store->sync();
    if (store->status() == QSettings::AccessError)
        return refusal(store->fileName());
    return {};
}

// The secret belongs to one settings file: another store of the same user (another
// configuration folder) keeps its own.
QString secret_name(const QString& section, const QString& key) {
    return section + QLatin1Char('/') + key + QLatin1Char(' ') + store_path();
}

QString new_reference() {
    std::array<quint32, reference_length / 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QString reference;
    for (const quint32 word : words)
        reference += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    return reference;
}

std::optional<QString> reference_of(const QString& stored) {
    if (!stored.startsWith(reference_prefix) ||
        stored.size() != reference_prefix.size() + reference_length)
        return std::nullopt;
    return stored.mid(reference_prefix.size());
}

QString read_protected(const QString& section, const QString& key) {
    const auto reference = reference_of(read_plain(section, key));
    if (!reference)
        return {};
    const auto secret = find_secret(secret_name(section, key));
    const QString secret_start = *reference + QLatin1Char('\n');
    if (!secret || !secret->startsWith(secret_start))
        return {};
    return secret->mid(secret_start.size());
}

Failure write_protected(const QString& section, const QString& key, const QString& value) {
    const QString name = secret_name(section, key);
    if (value.isEmpty()) {
        // Nothing to protect; the old secret is dropped, and unreferenced in any case.
        forget_secret(name);
        return write_plain(section, key, QString());
    }
    const QString reference = new_reference();
    if (auto failure = store_secret(name, reference + QLatin1Char('\n') + value)) {
        // An older default must not come back after the user was told this one was not
        // remembered: clear the reference. The Secret Service's refusal is the news.
        static_cast<void>(write_plain(section, key, QString()));
        return failure;
    }
    return write_plain(section, key, reference_prefix + reference);
}

} // namespace

QString read_setting(const QString& section, const QString& key) {
    if (is_protected(section, key))
        return read_protected(section, key);
    return read_plain(section, key);
}

Failure write_setting(const QString& section, const QString& key, const QString& value) {
    // Before the Secret Service keeps a password that the file could not refer to.
    if (is_there_and_irregular(store_path()))
        return not_a_file();
    if (is_protected(section, key))
        return write_protected(section, key, value);
    return write_plain(section, key, value);
}

bool flag_is_set(const QString& text) {
    return !text.isEmpty() && text != QLatin1String("0");
}

QString flag_text(bool ticked) {
    return ticked ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace rux

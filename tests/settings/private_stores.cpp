/*
 * Sends Qt's INI settings of both scopes into folders of the test's own tree, and reads or writes
 * the resulting files directly for comparison. The paths are process-wide and apply to QSettings
 * objects made afterwards, so SetUp has to run before a test touches its settings, and a later
 * use_ call redirects the lookups that follow it.
 */
#include "private_stores.h"

#include "rux/application.h"

#include <QFile>
#include <QSettings>
#include <cstdlib>

namespace rux::test {
namespace {

QString title() {
    return QString::fromUtf8(application_title);
}

} // namespace

void PrivateStores::SetUp() {
    use_user_folder("user");
    use_system_folder("system");
}

void PrivateStores::use_user_folder(const std::string& relative) {
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString(tree.path(relative)));
}

void PrivateStores::use_system_folder(const std::string& relative) {
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope,
                       QString::fromStdString(tree.path(relative)));
    // setPath covers the INI format only. The variable points lookups that follow the XDG rules at
    // the same folder, replacing an older value.
    setenv("XDG_CONFIG_DIRS", tree.path(relative).c_str(), 1);
}

QString PrivateStores::settings_file() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, title(), title()).fileName();
}

QString PrivateStores::configuration_file() {
    return QSettings(QSettings::IniFormat, QSettings::SystemScope, title(), title()).fileName();
}

std::string PrivateStores::bytes_of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

QString PrivateStores::raw_value(const QString& file, const QString& key) {
    return QSettings(file, QSettings::IniFormat).value(key).toString();
}

void PrivateStores::write_raw_value(const QString& file, const QString& key, const QString& value) {
    QSettings raw(file, QSettings::IniFormat);
    raw.setValue(key, value);
    // Writes at once, so that the status shows a failed write and the next reader of the file sees
    // the value.
    raw.sync();
    ASSERT_EQ(raw.status(), QSettings::NoError);
}

} // namespace rux::test

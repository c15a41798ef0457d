#include "desktop_open.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace rux {

Failure open_with_default_application(const std::string& path) {
    const QString file = QString::fromStdString(path);
    QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    QStringList arguments = {file};
    if (program.isEmpty()) {
        program = QStandardPaths::findExecutable(QStringLiteral("gio"));
        arguments.prepend(QStringLiteral("open"));
    }
    if (program.isEmpty())
        return Failure("no program here opens files with the desktop's default application "
                       "(xdg-open, from xdg-utils, or gio)");
    // "--" would reach the application itself through xdg-open: a path is made absolute
    // instead, so that it never reads as an option.
    if (!file.startsWith(QLatin1Char('/')))
        return Failure(path + " is not an absolute path");
    if (!QProcess::startDetached(program, arguments))
        return Failure("cannot start " + program.toStdString());
    return {};
}

} // namespace rux

#include "icons.h"
#include "main_form.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Rux Files Merger"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.ruxfilesmerger.RuxFilesMerger"));
    QApplication::setWindowIcon(rux::icons::application());
    rux::main_form window;
    window.show();
    return QApplication::exec();
}

// One QApplication for every test; settings and system configuration in private folders;
// message boxes answered through the program's seam.

#include "message_box.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QTemporaryDir settings_home;
    if (!settings_home.isValid())
        return 2;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_home.filePath("user"));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope,
                       settings_home.filePath("system"));
    setenv("XDG_CONFIG_DIRS", settings_home.filePath("system").toLocal8Bit().constData(), 1);
    rux::MessageBox::enable_test_mode(true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// A merge from the real main window: queue an entry, Merge, fill the dialog, OK.

#include "main_form.h"
#include "merge_form.h"
#include "message_box.h"
#include "support/temp_tree.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace rux::test {
namespace {

// Drives a whole merge through the widgets and compares the container with a stored one byte for
// byte. The folder and the pattern typed into tbp become one queue entry. merge() returns only
// when its modal dialog is gone, so a timer started beforehand fills and confirms the dialog from
// inside its event loop. The message box record is shared, so it is emptied before anything runs.
TEST(MergeOverMainWindow, QueuedFolderBecomesTheWorkedExample) {
    MessageBox::clear();
    TempTree tree;
    tree.write("d/a.txt", "abc");
    tree.write("d/b.txt", "abc");
    const QString target = QString::fromStdString(tree.path("demo.rux"));
    MainForm window;
    window.show();
    ASSERT_TRUE(window.Dir1->set_open_folder(QString::fromStdString(tree.path("d"))));
    window.tbp->setText("*");
    window.add_pattern();
    ASSERT_EQ(window.queue_entries(), (Queue{{tree.path("d/*"), "c"}}));

    bool filled = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<MergeForm*>(QApplication::activeModalWidget());
        // A tick can come before the dialog is up or after it was filled; both are skipped, so cbo
        // is clicked once at most.
        if (!dialog || filled)
            return;
        filled = true;
        EXPECT_EQ(dialog->parentWidget(), &window);
        dialog->findChild<QLineEdit*>("tbn")->setText("demo");
        dialog->findChild<QLineEdit*>("tbs")->setText(target);
        // The worked example is of the older kind.
        dialog->findChild<QCheckBox*>("cseal")->setChecked(false);
        QTest::mouseClick(dialog->findChild<QPushButton*>("cbo"), Qt::LeftButton);
    });
    driver.start(10);
    window.merge();
    driver.stop();

    EXPECT_TRUE(filled);
    EXPECT_EQ(tree.read("demo.rux"), read_file(data_path("worked-example.rux")));
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].text, "File merge success");
    // A successful merge leaves the queue as it was.
    EXPECT_EQ(window.queue_entries().size(), 1u);
}

} // namespace
} // namespace rux::test

// The session ends (SIGTERM, SIGHUP) while the window program merges or exports: the job stops
// at its next pause point, leaves no temporary or partial file, and then the windows close
// with the settings written. The signal is a real one, sent to this process.

#include "container_mount.h"
#include "main_form.h"
#include "main_test_support.h"
#include "rux/paths.h"
#include "settings.h"
#include "stop_signals.h"
#include "support/stored_files.h"
#include "unlock_form.h"
#include "unlock_launch.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace rux::test {
namespace {

constexpr int file_count = 400;
constexpr std::uintmax_t file_size = 2 * 1024 * 1024;
constexpr std::size_t export_file_size = 2 * 1024 * 1024;

// Runs step whenever the event loop turns (the jobs let it turn at their pause points) until
// it answers true.
void every_turn(const std::function<bool()>& step) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        if (step())
            timer->deleteLater();
    });
    timer->start(1);
}

class SessionEndTest : public BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        for (int i = 0; i < file_count; ++i) {
            const std::string file = tree_.write("data/f" + std::to_string(i) + ".bin", "x");
            fs::resize_file(file, file_size);
        }
        stop_on_signals(close_every_window);
    }

    // The signal as the session manager sends it, once the job has begun to write.
    void end_the_session_once(const std::string& written, int signal_number) {
        every_turn([written, signal_number] {
            if (!fs::exists(written))
                return false;
            ::kill(::getpid(), signal_number);
            return true;
        });
    }

    // Everything below the tree that is not one of the inputs.
    std::vector<std::string> left_over() const {
        std::vector<std::string> found;
        for (const std::string& file : tree_.files()) {
            if (file.rfind("data/", 0) != 0 && file.rfind("source/", 0) != 0)
                found.push_back(file);
        }
        return found;
    }
};

TEST_F(SessionEndTest, AMergeStopsWithoutItsTemporaryFileAndTheWindowsClose) {
    main_form window;
    window.show();
    ASSERT_TRUE(window.Dir1->set_open_folder(path("data")));
    window.add_folder();
    every_turn([this] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || dialog->windowTitle() != QStringLiteral("Merge Files"))
            return false;
        dialog->findChild<QLineEdit*>(QStringLiteral("tbn"))->setText("box");
        dialog->findChild<QLineEdit*>(QStringLiteral("tbp"))->setText("pw");
        dialog->findChild<QLineEdit*>(QStringLiteral("tbr"))->setText("pw");
        dialog->findChild<QLineEdit*>(QStringLiteral("tbs"))->setText(path("box.rux"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cbo")), Qt::LeftButton);
        return true;
    });
    end_the_session_once(tree_.path("t_box.rux0"), SIGTERM);
    window.merge();
    ASSERT_TRUE(wait_until([&] { return !window.isVisible(); }));
    EXPECT_TRUE(stop_was_requested());
    EXPECT_EQ(left_over(), std::vector<std::string>{}) << "no t_box.rux0, no box.rux";
    EXPECT_EQ(read_setting(QStringLiteral("main_form"), QStringLiteral("dir")), path("data"))
        << "closed as by its close box";
}

TEST_F(SessionEndTest, AnExportStopsWithoutAPartFileAndTheWindowsClose) {
    std::vector<StoredFile> files;
    for (int i = 0; i < 40; ++i)
        files.push_back({"f" + std::to_string(i) + ".bin", patterned(export_file_size)});
    tree_.write("source/big.rux", scrambled_container("", "Big", files));
    write_setting(QStringLiteral("unlock_form"), QStringLiteral("dir_to_export"), path("out"));
    main_form window;
    window.show();
    window.prompt.admin_mode = true; // no password prompt
    ASSERT_TRUE(window.Dir1->set_open_folder(path("source")));
    ASSERT_TRUE(window.File1->select_name("big.rux"));
    MessageBox::set_next_answer(BoxAnswer::yes); // create the export folder
    every_turn([] {
        auto* dialog = qobject_cast<UnlockForm*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->loaded())
            return false;
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cbe")), Qt::LeftButton);
        return true;
    });
    end_the_session_once(tree_.path("out/f1.bin"), SIGHUP);
    window.unlock();
    ASSERT_TRUE(wait_until([&] { return !window.isVisible(); }));
    // Every exported file is whole; the one being written when the signal came is gone.
    for (const std::string& file : left_over()) {
        SCOPED_TRACE(file);
        EXPECT_EQ(fs::file_size(tree_.path(file)), export_file_size);
    }
    EXPECT_LT(left_over().size(), files.size()) << "it stopped";
}

bool is_mounted(const std::string& folder) {
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        if (line.find(" " + folder + " ") != std::string::npos)
            return true;
    }
    return false;
}

// The mount that Open reads from ends with the windows when the session ends.
TEST_F(SessionEndTest, TheMountOfUnlockedFilesEnds) {
    if (const Failure missing = mounting_available())
        GTEST_SKIP() << "FUSE cannot be used on this machine: " << missing.message();
    const std::string runtime = tree_.make_folder("runtime");
    ::chmod(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // No program to hand the file to: Open says so once the container is mounted.
    setenv("PATH", tree_.make_folder("no-programs").c_str(), 1);
    tree_.write("source/box.rux", scrambled_container("", "Box", {{"a.txt", "alpha"}}));
    main_form window;
    window.show();
    window.prompt.admin_mode = true; // no password prompt
    ASSERT_TRUE(window.Dir1->set_open_folder(path("source")));
    ASSERT_TRUE(window.File1->select_name("box.rux"));
    std::string folder;
    every_turn([&folder] {
        auto* dialog = qobject_cast<UnlockForm*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->loaded())
            return false;
        auto* grid = dialog->findChild<QTableView*>(QStringLiteral("g"));
        grid->setCurrentIndex(grid->model()->index(0, 0));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cbop")), Qt::LeftButton);
        folder = dialog->mount().folder();
        if (!folder.empty())
            ::kill(::getpid(), SIGTERM);
        return true;
    });
    window.unlock();
    ASSERT_TRUE(wait_until([&] { return !window.isVisible(); }));
    ASSERT_FALSE(folder.empty()) << "Open mounted nothing";
    EXPECT_FALSE(is_mounted(folder));
    EXPECT_FALSE(fs::exists(folder));
}

} // namespace
} // namespace rux::test

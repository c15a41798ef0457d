// The session ends (SIGTERM, SIGHUP) while the window program merges or exports: the job stops
// at its next pause point, leaves no temporary or partial file, and then the windows close
// with the settings written. The signal is a real one, sent to this process.

#include "container_mount.h"
#include "main_form.h"
#include "main_test_support.h"
#include "message_box.h"
#include "rux/paths.h"
#include "rux/unique_fd.h"
#include "settings.h"
#include "stop_signals.h"
#include "support/mounts.h"
#include "support/stored_files.h"
#include "unlock_form.h"
#include "unlock_launch.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace rux::test {
namespace {

constexpr int file_count = 400;
constexpr std::uintmax_t file_size = 2 * 1024 * 1024;
constexpr std::size_t export_file_size = 2 * 1024 * 1024;
// Thousands of the export's pieces, at each of which it looks for a stop: far more than it can
// write in the moment a thread takes to send a signal. Zeros stay zeros when scrambled, so the
// container holds them as a hole and only what is written before the stop costs anything.
constexpr std::int64_t endless_size = std::int64_t{1} << 30;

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

// The signal as the session manager sends it, from outside the window's thread: the moment
// name is created in folder, whatever that thread is doing.
class SignalWhenCreated {
public:
    SignalWhenCreated(const std::string& folder, std::string name, int signal_number)
        : watch_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)), name_(std::move(name)) {
        if (!watch_ || ::inotify_add_watch(watch_.get(), folder.c_str(), IN_CREATE) < 0) {
            ADD_FAILURE() << "cannot watch " << folder;
            return;
        }
        thread_ = std::thread([this, signal_number] { send_when_created(signal_number); });
    }
    ~SignalWhenCreated() {
        ending_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    SignalWhenCreated(const SignalWhenCreated&) = delete;
    SignalWhenCreated& operator=(const SignalWhenCreated&) = delete;

    bool sent() const { return sent_; }

private:
    void send_when_created(int signal_number) {
        alignas(inotify_event) char buffer[4096];
        while (!ending_) {
            // The timeout only lets the destructor end a watch whose file never came.
            pollfd ready{watch_.get(), POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            const ssize_t got = ::read(watch_.get(), buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && name_ == event->name) {
                    ::kill(::getpid(), signal_number);
                    sent_ = true;
                    return;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    UniqueFd watch_;
    std::string name_;
    std::atomic<bool> ending_{false};
    std::atomic<bool> sent_{false};
    std::thread thread_;
};

// A container of one whole file and then one of endless_size zeros.
std::string whole_then_endless(TempTree& tree, const std::string& whole) {
    std::string bytes;
    append_header_start(bytes, "", 0, "Big");
    append_record(bytes, "f0.bin", static_cast<std::int64_t>(whole.size()));
    append_record(bytes, "endless.bin", endless_size);
    append_end_marker(bytes);
    bytes += whole;
    const std::string container = tree.write("source/big.rux", scrambled(std::move(bytes)));
    fs::resize_file(container,
                    fs::file_size(container) + static_cast<std::uintmax_t>(endless_size));
    return container;
}

class SessionEndTest : public BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        // Each case is a session of its own, even with the cases run in one process.
        forget_stop_signal();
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

    // The container selected in an admin window (no password prompt), and Export into "out"
    // pressed once the unlock dialog has listed it.
    void export_when_listed(MainForm& window, const QString& container) {
        ASSERT_FALSE(write_setting(QStringLiteral("unlock_form"), QStringLiteral("dir_to_export"),
                                   path("out")));
        window.show();
        window.prompt.admin_mode = true;
        ASSERT_TRUE(window.Dir1->set_open_folder(path("source")));
        ASSERT_TRUE(window.File1->select_name(container));
        every_turn([] {
            auto* dialog = qobject_cast<UnlockForm*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->loaded())
                return false;
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cbe")),
                              Qt::LeftButton);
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
    MainForm window;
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
    const std::string whole = patterned(export_file_size);
    whole_then_endless(tree_, whole);
    tree_.make_folder("out");
    MainForm window;
    ASSERT_NO_FATAL_FAILURE(export_when_listed(window, "big.rux"));
    // f0.bin takes its name once whole; endless.bin, which has none until it is, comes next.
    const SignalWhenCreated session_end(tree_.path("out"), "f0.bin", SIGHUP);
    window.unlock();
    ASSERT_TRUE(wait_until([&] { return !window.isVisible(); }));
    EXPECT_TRUE(session_end.sent());
    EXPECT_EQ(left_over(), std::vector<std::string>{"out/f0.bin"})
        << "endless.bin, being written when the signal came, is gone";
    EXPECT_EQ(tree_.read("out/f0.bin"), whole) << "a file finished before the stop stays";
}

// The session ends while the damage question stands: the box is answered No by nobody, so the
// file the container cut short goes, and the windows close.
TEST_F(SessionEndTest, AnExportStoppedAtTheDamageQuestionKeepsNoPart) {
    // A real box, which the closing windows answer.
    MessageBox::enable_test_mode(false);
    tree_.write("source/cut.rux", read_file(data_path("truncated.rux")));
    tree_.make_folder("out");
    MainForm window;
    ASSERT_NO_FATAL_FAILURE(export_when_listed(window, "cut.rux"));
    every_turn([] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->text().contains(QStringLiteral("File corruption")))
            return false;
        ::kill(::getpid(), SIGTERM);
        return true;
    });
    window.unlock();
    ASSERT_TRUE(wait_until([&] { return !window.isVisible(); }));
    EXPECT_TRUE(stop_was_requested());
    MessageBox::enable_test_mode(true);
    EXPECT_EQ(left_over(), std::vector<std::string>{"out/f1"}) << "no part of f2 stays";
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
    MainForm window;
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

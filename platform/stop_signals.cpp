#include "stop_signals.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace rux {
namespace {

volatile std::sig_atomic_t received_signal = 0;
// The handler's only other act: one byte into this pipe wakes the window's thread.
int wake_pipe[2] = {-1, -1};
int running_jobs = 0;

struct Closing {
    std::function<void()> close_windows;
    bool done = false;
};

Closing& closing() {
    static Closing instance;
    return instance;
}

// Only the first signal's number is kept. errno is restored because the interrupted code may be
// about to read it, and write can change it.
extern "C" void on_stop_signal(int signal_number) {
    const int saved = errno;
    if (received_signal == 0)
        received_signal = signal_number;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wake_pipe[1], &byte, 1);
    errno = saved;
}

void close_when_idle() {
    if (running_jobs > 0 || closing().done || !closing().close_windows)
        return;
    // Set before the call, since closing windows may run events that lead back here.
    closing().done = true;
    closing().close_windows();
}

// A job waiting for an answer would keep the windows open: No lets it end.
void answer_open_questions() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible())
            box->reject();
    }
}

void drain_wake_pipe() {
    char bytes[16];
    while (wake_pipe[0] >= 0 && ::read(wake_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

void on_wake() {
    drain_wake_pipe();
    answer_open_questions();
    close_when_idle();
}

} // namespace

void stop_on_signals(std::function<void()> close_windows) {
    closing().close_windows = std::move(close_windows);
    // Once: a second notifier on the pipe would only compete for its bytes.
    if (wake_pipe[0] >= 0)
        return;
    if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(wake_pipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { on_wake(); });
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal_number : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(signal_number, &action, nullptr);
}

void forget_stop_signal() {
    drain_wake_pipe();
    received_signal = 0;
    closing().done = false;
}

bool stop_was_requested() {
    return received_signal != 0;
}

int stop_signal() {
    return received_signal;
}

void close_every_window() {
    // Closing one dialog makes the next one active; returning when one stays visible keeps this
    // from looping forever.
    while (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
        // A dialog that refuses to close now is left to end by itself.
        if (modal->isVisible())
            return;
    }
    QApplication::closeAllWindows();
}

RunningJob::RunningJob() {
    ++running_jobs;
}

RunningJob::~RunningJob() {
    --running_jobs;
    // The timer puts the closing off until the event loop runs again, after the code that held
    // this object has moved on.
    if (running_jobs == 0 && stop_was_requested())
        QTimer::singleShot(0, qApp, [] { close_when_idle(); });
}

} // namespace rux

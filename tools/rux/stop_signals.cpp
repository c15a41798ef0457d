#include "stop_signals.h"

#include "output.h"

#include <csignal>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace rux::cli {
namespace {

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile std::sig_atomic_t received = 0;
void (*volatile stop_hook)() = nullptr;

extern "C" void remember_stop_signal(int signal_number) {
    if (received == 0)
        received = signal_number;
    if (void (*hook)() = stop_hook)
        hook();
}

sigset_t stop_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : stop_signals)
        sigaddset(&set, signal_number);
    return set;
}

} // namespace

void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = remember_stop_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read that waits for a person or a pipe returns, so the flag is seen.
    action.sa_flags = 0;
    for (const int signal_number : stop_signals)
        ::sigaction(signal_number, &action, nullptr);
}

int stop_signal() {
    return received;
}

void on_stop_signal(void (*hook)()) {
    stop_hook = hook;
}

std::string signal_name(int signal_number) {
    const char* abbreviation = sigabbrev_np(signal_number);
    return abbreviation != nullptr ? std::string("SIG") + abbreviation
                                   : "signal " + std::to_string(signal_number);
}

bool wait_until_ready(int fd, short events) {
    // Blocked until ppoll waits, so that a signal arriving between the check and the wait
    // still ends the wait.
    const sigset_t blocked = stop_signal_set();
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    sigset_t while_waiting = previous;
    for (const int signal_number : stop_signals)
        sigdelset(&while_waiting, signal_number);
    bool ready = false;
    while (received == 0) {
        pollfd watched{fd, events, 0};
        const int count = ::ppoll(&watched, 1, nullptr, &while_waiting);
        if (count > 0 || (count < 0 && errno != EINTR)) {
            // An error or a hang-up shows at the read or write that follows.
            ready = true;
            break;
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ready;
}

void end_by_stop_signal() {
    flush_messages();
    const int signal_number = received != 0 ? static_cast<int>(received) : SIGTERM;
    std::signal(signal_number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal_number);
    ::_exit(128 + signal_number);
}

} // namespace rux::cli

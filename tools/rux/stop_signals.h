#pragma once
// SIGINT, SIGTERM, SIGHUP and SIGQUIT ask `rux` to stop: the running job ends at its next
// pause, removing what it had begun, a prompt gives the terminal back as it was, and then
// the process ends by the same signal, so that the shell that started it (a loop in a
// script) knows it was stopped.

#include <string>

namespace rux::cli {

/// Installs the handlers; from then on a stop signal only sets what stop_signal() tells.
void catch_stop_signals();
/// The stop signal that came, or 0.
int stop_signal();
/// Also runs hook (which must be async-signal-safe) when a stop signal comes: a wait that no
/// interrupted call ends, such as the mount's, ends through it.
void on_stop_signal(void (*hook)());
/// "SIGTERM".
std::string signal_name(int signal_number);

/// Waits until fd is ready for events (POLLIN, POLLOUT); false once a stop signal came,
/// even one that came just before the wait.
bool wait_until_ready(int fd, short events);

/// Ends the process by the stop signal that came, after the messages are out.
[[noreturn]] void end_by_stop_signal();

} // namespace rux::cli

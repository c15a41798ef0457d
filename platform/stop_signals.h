#pragma once
// The end of a session (SIGTERM, SIGHUP) or Ctrl+C at the terminal that started the program
// (SIGINT): a running job stops at its next pause point and leaves nothing half-written, and
// once no job runs any more every window closes, as the close box would close it.

#include <functional>

namespace rux {

/// Installs the handlers. close_windows runs on the window's thread after the signal, once no
/// job runs; a question box open at that moment is answered No, and no further box is shown.
void stop_on_signals(std::function<void()> close_windows);

/// True once one of those signals arrived.
bool stop_was_requested();
/// The first of them that arrived, 0 while none has.
int stop_signal();
/// Test seam: as if no signal had arrived yet, so that one process can end several sessions.
void forget_stop_signal();

/// Closes the modal dialogs from the innermost out, then every other window.
void close_every_window();

/// A job running for the life of this object: the windows wait for it to end.
class RunningJob {
public:
    RunningJob();
    ~RunningJob();
    RunningJob(const RunningJob&) = delete;
    RunningJob& operator=(const RunningJob&) = delete;
};

} // namespace rux

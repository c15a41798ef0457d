#pragma once
// The one way the tests start `rux`: the built program, started as a shell starts it (every
// signal at its default action, none blocked, its own session without a controlling terminal
// unless the test gives it a pseudo-terminal), with its standard input, output and error
// captured or redirected.

#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <utility>
#include <vector>

namespace rux::test {

struct RuxOptions {
    std::string program;       ///< another of our programs, by its full path, instead of rux
    std::string input;         ///< written to standard input, which is then closed
    std::string input_file;    ///< instead: this file is standard input
    bool hold_input = false;   ///< standard input stays open until close_input() or finish()
    std::string output_file;   ///< instead of capturing it: standard output goes here
    bool close_output = false; ///< standard output is a pipe nobody reads: closed at once
    bool close_errors = false; ///< standard error likewise
    std::string working_folder;
    std::vector<std::pair<std::string, std::string>> environment; ///< set for rux only
    std::optional<std::int64_t> file_size_limit;                  ///< RLIMIT_FSIZE in bytes
    std::optional<std::int64_t> core_size_limit;                  ///< RLIMIT_CORE in bytes
    std::optional<std::int64_t> address_space_limit;              ///< RLIMIT_AS in bytes
    std::optional<std::int64_t> open_files_limit;                 ///< RLIMIT_NOFILE
    /// Runs rux as this user and group, without supplementary groups (the tests run as root).
    std::optional<uid_t> user;
    /// A pseudo-terminal is the controlling terminal; with terminal_streams standard input,
    /// output and error are on it too, as in an interactive shell.
    bool terminal = false;
    bool terminal_streams = false;
    /// Of descriptors 0, 1 and 2: closed when the program starts, as `2>&-` leaves them.
    std::vector<int> closed_streams;
    std::optional<mode_t> umask; ///< the file-creation mask it starts with
    int timeout_ms = 120000;
};

struct RuxRun {
    int exit_code = -1; ///< when it exited
    int signal = 0;     ///< when a signal ended it
    bool crashed = false;
    bool timed_out = false;
    std::string out;
    std::string err;
};

/// Starts rux, feeds it, waits for it (killing it at the timeout).
RuxRun run_rux(const std::vector<std::string>& arguments, const RuxOptions& options = {});
RuxRun run_rux(const QStringList& arguments, const RuxOptions& options = {});
/// A readable account of a run for failure messages.
std::string describe(const RuxRun& run);
/// True when what a run printed (or any text) holds part.
inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

/// True while the process holds a file open inside folder (directly in it): the export's
/// file being written, which has no name there until it is whole.
bool writes_into(pid_t pid, const std::string& folder);

/// A rux that runs while the test acts on it: sends a signal, types on its terminal.
class RuxProcess {
public:
    RuxProcess(const std::vector<std::string>& arguments, const RuxOptions& options = {});
    ~RuxProcess();
    RuxProcess(const RuxProcess&) = delete;
    RuxProcess& operator=(const RuxProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    void send_signal(int signal_number);
    /// Collects output until the text has appeared on the terminal or on standard error
    /// after what earlier waits consumed; false when it never does within the time.
    bool wait_for_output(const std::string& text, int timeout_ms = 30000);
    /// Collects output until the condition holds or rux has ended.
    template <typename Condition> bool wait_until(Condition condition, int timeout_ms = 30000);
    /// Writes to the terminal (keys) or, without one, to standard input.
    void type(const std::string& text);
    void close_input();
    /// The terminal's settings as rux left them.
    termios terminal_attributes() const;
    /// What the terminal showed so far.
    const std::string& terminal_text() const { return terminal_text_; }
    /// Waits for the end; the run's account.
    RuxRun finish(int timeout_ms = 120000);

private:
    // Reads what is ready, writes pending input; waits at most timeout_ms.
    void pump(int timeout_ms);
    bool reap(bool wait);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
    int terminal_ = -1;
    int terminal_slave_ = -1;
    std::string pending_input_;
    bool close_input_when_written_ = true;
    std::string terminal_text_;
    std::size_t consumed_ = 0;
    RuxRun run_;
    bool ended_ = false;
};

template <typename Condition> bool RuxProcess::wait_until(Condition condition, int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 5) {
        if (condition())
            return true;
        if (!running())
            return condition();
        pump(5);
    }
    return condition();
}

} // namespace rux::test

#pragma once
// Everything `rux` writes: messages on standard error, each starting with "rux CMD: ", and
// the command's result on standard output. Control characters in names are shown as \xNN,
// never sent raw to a terminal.
//
// Standard error is a side channel: when it cannot be written (a closed pipe) the messages
// stop and the command goes on. Standard output is the result: a write that fails is the
// command's failure.

#include "command_line.h"
#include "rux/failure.h"

#include <string>
#include <string_view>

namespace rux::cli {

/// Control characters (and DEL, C1) as \xNN.
std::string escape_for_terminal(std::string_view text);
/// A JSON string: quoted, with quotes, backslashes and control characters escaped.
std::string json_string(std::string_view text);

/// Set once by the command: "rux merge: " starts every message.
void set_message_prefix(const std::string& prefix);
const std::string& message_prefix();
void set_verbosity(Verbosity verbosity);
Verbosity verbosity();

/// A status line: shown with -v only.
void say_status(const std::string& text);
/// Something the user should know that does not change the exit status: not with -q.
void warn(const std::string& text);
/// What makes the exit status other than 0: always shown.
void report_error(const std::string& text);
/// Written out now: before a question, a prompt or the end of the process.
void flush_messages();
/// The messages so far, then "not enough memory" in the command's style; allocates nothing.
void report_out_of_memory() noexcept;

bool stderr_is_terminal();
/// A progress bar on a terminal, redrawn in place; not with -q.
void draw_progress(int percent);
/// Blanks a drawn bar's line: the next message, prompt or the shell's own starts there.
void end_progress_line();

/// The command's result on standard output, in blocks.
class StandardOutput {
public:
    void write(std::string_view text);
    /// Writes what is left; the reason when any of it could not be written.
    Failure finish();

private:
    void flush();
    std::string buffer_;
    Failure failure_;
};

/// Writes a whole result to standard output: exit_ok, or exit_failure with the reason told.
int print_result(std::string_view text);

} // namespace rux::cli

#include "terminal.h"

#include "output.h"
#include "rux/unique_fd.h"
#include "stop_signals.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace rux::cli {
namespace {

UniqueFd open_terminal() {
    return UniqueFd(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
}

bool is_error_status(const std::string& text) {
    return text.rfind("Error: ", 0) == 0;
}

// The jobs' closing statuses of a job done: the bar's work is complete.
bool is_done_status(const std::string& text) {
    return text == "File merge success" || text == "Export done.";
}

// The windows' words that mean nothing on a terminal, in a terminal's own; any other text
// as it is. files_left_out: each file found was named as left out before.
std::string terminal_words(const std::string& text, bool files_left_out) {
    if (text == "impossible in merge_form: UBound(fnarr) < 1")
        return files_left_out ? "nothing left to merge: every file was left out"
                              : "nothing to merge: no file was found";
    if (text == "Checking stuff...")
        return "Checking the export folder and the container...";
    if (text == "Fatal error: one of the files waiting to be merged is the same\r\nas the "
                "target file.")
        return "the container to write is itself among the files to merge; nothing was written";
    return text;
}

} // namespace

bool has_terminal() {
    return open_terminal().is_open();
}

bool ask_on_terminal(const std::string& question) {
    // What was said before the question comes before it.
    flush_messages();
    const UniqueFd tty = open_terminal();
    if (!tty)
        return false;
    const std::string prompt = message_prefix() + escape_for_terminal(question) + " [y/N] ";
    [[maybe_unused]] ssize_t written = ::write(tty.get(), prompt.data(), prompt.size());
    std::string line;
    char c = 0;
    // One byte at a time takes nothing past the newline.
    while (wait_until_ready(tty.get(), POLLIN)) {
        const ssize_t got = ::read(tty.get(), &c, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // End of input or a read error ends the answer too; with nothing typed it counts as No.
        if (got <= 0 || c == '\n')
            break;
        // A long line is read to its newline though only 16 characters are kept, so its rest
        // cannot answer a later question.
        if (line.size() < 16)
            line += c;
    }
    if (stop_signal() != 0)
        written = ::write(tty.get(), "\n", 1);
    // Only the first character decides: "yes" agrees, " yes" does not, and a stop signal overrides
    // a y already typed.
    return stop_signal() == 0 && !line.empty() && (line[0] == 'y' || line[0] == 'Y');
}

void TerminalUi::set_status(const std::string& window_text) {
    if (bar_started_ && is_done_status(window_text))
        finish_bar();
    const std::string text = terminal_words(window_text, files_left_out_);
    last_status_ = text;
    last_status_told_ = is_error_status(text) || verbosity() == Verbosity::verbose;
    if (is_error_status(text))
        report_error(text);
    else
        say_status(text);
}

// A new range is the next piece of work (the export's next file): the last one is done.
void TerminalUi::set_progress_range(std::int64_t minimum, std::int64_t maximum) {
    if (bar_started_)
        finish_bar();
    minimum_ = minimum;
    maximum_ = maximum;
}

// The jobs report where each piece starts, never where the last one ends. A value back at
// the start after the bar rose is the windows' emptied bar after a job: here the closing
// status ends the bar instead.
void TerminalUi::set_progress_value(std::int64_t value) {
    if (maximum_ <= minimum_ || (value <= minimum_ && bar_started_))
        return;
    draw_progress(progress_percent(minimum_, maximum_, value));
    bar_started_ |= value > minimum_;
}

void TerminalUi::finish_bar() {
    draw_progress(100);
    end_progress_line();
    bar_started_ = false;
}

void TerminalUi::show_message(const std::string& window_text, const std::string&, Icon icon) {
    const std::string text = terminal_words(window_text, files_left_out_);
    files_left_out_ |= icon == Icon::error;
    // The status line often says what the box says; a terminal hears it once.
    const bool said = last_status_told_ && text == last_status_;
    last_status_told_ = true;
    if (said)
        return;
    if (icon == Icon::information)
        say_status(text);
    else
        report_error(text);
}

bool TerminalUi::ask(const Question& question) {
    end_progress_line();
    answered_by_person_ = false;
    return answer(question);
}

bool TerminalUi::answer(const Question& question) {
    if (has_terminal()) {
        const bool yes = ask_on_terminal(question.text);
        // A stop ends the wait for the answer with a No nobody gave.
        answered_by_person_ = stop_signal() == 0;
        return yes;
    }
    report_error(question.text + " No: there is no terminal to ask on.");
    return false;
}

bool TerminalUi::stop_requested() {
    return stop_signal() != 0;
}

void TerminalUi::report_closing_status() {
    if (!last_status_told_ && !last_status_.empty())
        report_error(last_status_);
    last_status_told_ = true;
}

} // namespace rux::cli

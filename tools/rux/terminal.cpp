/*
 * Carries a job's dialogue to the person at the terminal. Questions use /dev/tty, so they work
 * even when the standard streams are redirected. The last status text and whether it was told are
 * shared by the methods, so that a box or the closing report does not repeat it.
 */
#include "terminal.h"

#include "output.h"
#include "rux/unique_fd.h"
#include "stop_signals.h"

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

void TerminalUi::set_status(const std::string& text) {
    last_status_ = text;
    last_status_told_ = is_error_status(text) || verbosity() == Verbosity::verbose;
    if (is_error_status(text))
        report_error(text);
    else
        say_status(text);
}

void TerminalUi::set_progress_range(std::int64_t minimum, std::int64_t maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
}

void TerminalUi::set_progress_value(std::int64_t value) {
    // An empty range draws nothing, which also avoids dividing by zero; in 0 to 300, the value 75
    // gives 25.
    if (maximum_ > minimum_)
        draw_progress(static_cast<int>((value - minimum_) * 100 / (maximum_ - minimum_)));
}

void TerminalUi::show_message(const std::string& text, const std::string&, Icon icon) {
    // The status line often says what the box says; a terminal hears it once.
    const bool said = last_status_told_ && text == last_status_;
    // Set for a differing text too: after a box, report_closing_status() has nothing to add.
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
    return answer(question);
}

bool TerminalUi::answer(const Question& question) {
    if (has_terminal())
        return ask_on_terminal(question.text);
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

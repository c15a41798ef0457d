#pragma once
// What `rux` does with the terminal: status lines and messages on standard error, a
// progress bar only when standard error is a terminal, passwords without echo.

#include "rux/job_ui.h"

#include <cstdint>
#include <optional>
#include <string>

namespace rux::cli {

bool stdin_is_terminal();
bool stderr_is_terminal();
// Control characters (and DEL, C1) shown as \xNN, never sent raw to the terminal.
std::string escape_for_terminal(const std::string& text);
// Reads a line from the controlling terminal without echo; nothing without a terminal.
std::optional<std::string> read_secret(const std::string& prompt);
// The first line of standard input, without its line break; an empty line is "".
std::optional<std::string> read_stdin_line();
// Asks on the terminal; false without one.
bool ask_on_terminal(const std::string& question);

// A JobUi for a terminal; questions are answered by answer(), which commands override.
class TerminalUi : public JobUi {
public:
    void set_status(const std::string& text) override;
    void set_progress_range(std::int64_t minimum, std::int64_t maximum) override;
    void set_progress_value(std::int64_t value) override;
    void show_message(const std::string& text, const std::string& caption, Icon icon) override;
    bool ask(const Question& question) override;
    void let_events_run(bool) override {}
    bool stop_requested() override { return false; }

protected:
    virtual bool answer(const Question& question);
    void end_progress_line();

private:
    std::int64_t minimum_ = 0;
    std::int64_t maximum_ = 0;
    int drawn_percent_ = -1;
    bool progress_shown_ = false;
};

} // namespace rux::cli

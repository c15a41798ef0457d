#pragma once
// The jobs' dialogue on a terminal: status lines with -v, boxes as messages, a progress bar
// when standard error is a terminal, questions asked on the controlling terminal, and a stop
// request once a stop signal came. The few texts the jobs word for a window are said in a
// terminal's words.

#include "rux/job_ui.h"

#include <cstdint>
#include <string>

namespace rux::cli {

/// True when the process has a controlling terminal to ask on.
bool has_terminal();
/// Asks on the controlling terminal; No without one, or when a stop signal ends the wait.
bool ask_on_terminal(const std::string& question);

/// A JobUi for a terminal. Questions go to answer(), which commands override.
class TerminalUi : public JobUi {
public:
    void set_status(const std::string& text) override;
    void set_progress_range(std::int64_t minimum, std::int64_t maximum) override;
    void set_progress_value(std::int64_t value) override;
    void show_message(const std::string& text, const std::string& caption, Icon icon) override;
    bool ask(const Question& question) override;
    bool answered_by_person() const override { return answered_by_person_; }
    void let_events_run(bool) override {}
    bool stop_requested() override;

    /// After a job that did not succeed: its closing status line ("Overwrite denied;
    /// operation failed") is the reason, unless it was shown or a box said more.
    void report_closing_status();

protected:
    /// Asks on the terminal when there is one; otherwise No, said aloud.
    virtual bool answer(const Question& question);

private:
    /// The work the bar stands for is done: it shows 100 % and its line is blanked.
    void finish_bar();

    std::int64_t minimum_ = 0;
    std::int64_t maximum_ = 0;
    bool bar_started_ = false;    // a value past the range's start was drawn
    bool files_left_out_ = false; // an error box came before
    std::string last_status_;
    bool answered_by_person_ = false;
    bool last_status_told_ = false; // shown, or followed by a box
};

} // namespace rux::cli

#pragma once
// A long job's view of its dialog: the status line, the progress bar, the boxes.

#include "rux/job_ui.h"
#include "stop_signals.h"

#include <cstdint>

class QLabel;
class QProgressBar;
class QWidget;

namespace rux {

class DialogJobUi final : public JobUi {
public:
    DialogJobUi(QWidget* dialog, QLabel* status, QProgressBar* progress);

    void set_status(const std::string& text) override;
    void set_progress_range(std::int64_t minimum, std::int64_t maximum) override;
    void set_progress_value(std::int64_t value) override;
    void show_message(const std::string& text, const std::string& caption, Icon icon) override;
    bool ask(const Question& question) override;
    void let_events_run(bool frequent) override;
    /// True once the session ends or the program is told to stop (see stop_signals.h).
    bool stop_requested() override;

private:
    // The windows close only after the job has ended.
    RunningJob running_;
    QWidget* dialog_;
    QLabel* status_;
    QProgressBar* progress_;
    // The bar holds int; longer ranges are shown scaled down.
    std::int64_t divisor_ = 1;
};

} // namespace rux

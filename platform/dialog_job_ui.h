#pragma once
// A long job's view of its dialog: the status line, the progress bar, the boxes.
// Jobs report every file; the widgets take the latest report only when it can be seen: when
// events run, before a box, at most every few milliseconds while the bar moves, and at the
// end. Setting a label and repainting a bar for each of many small files was most of what a
// window added to a job.

#include "rux/job_ui.h"
#include "stop_signals.h"

#include <QElapsedTimer>
#include <cstdint>
#include <string>

class QProgressBar;
class QWidget;

namespace rux {

class StatusLine;

class DialogJobUi final : public JobUi {
public:
    DialogJobUi(QWidget* dialog, StatusLine* status, QProgressBar* progress);
    /// The last status and progress are shown.
    ~DialogJobUi() override;
    DialogJobUi(const DialogJobUi&) = delete;
    DialogJobUi& operator=(const DialogJobUi&) = delete;

    void set_status(const std::string& text) override;
    void set_progress_range(std::int64_t minimum, std::int64_t maximum) override;
    void set_progress_value(std::int64_t value) override;
    void show_message(const std::string& text, const std::string& caption, Icon icon) override;
    bool ask(const Question& question) override;
    bool answered_by_person() const override { return answered_by_person_; }
    void let_events_run(bool frequent) override;
    /// True once the session ends or the program is told to stop (see stop_signals.h).
    bool stop_requested() override;

private:
    void show_reports();
    void show_progress();

    // The windows close only after the job has ended.
    RunningJob running_;
    QWidget* dialog_;
    StatusLine* status_;
    QProgressBar* progress_;
    // The bar holds int; longer ranges are shown scaled down.
    std::int64_t divisor_ = 1;
    // Reported and not shown yet.
    std::string status_text_;
    bool status_waiting_ = false;
    int low_ = 0;
    int high_ = 0;
    bool range_waiting_ = false;
    int value_ = 0;
    bool value_waiting_ = false;
    QElapsedTimer since_shown_;
    bool answered_by_person_ = true;
};

} // namespace rux

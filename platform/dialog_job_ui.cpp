#include "dialog_job_ui.h"

#include "events.h"
#include "message_box.h"
#include "status_line.h"

#include <QProgressBar>
#include <climits>

namespace rux {

DialogJobUi::DialogJobUi(QWidget* dialog, StatusLine* status, QProgressBar* progress)
    : dialog_(dialog), status_(status), progress_(progress) {}

DialogJobUi::~DialogJobUi() {
    show_reports();
}

void DialogJobUi::set_status(const std::string& text) {
    status_text_ = text;
    status_waiting_ = true;
}

void DialogJobUi::set_progress_range(std::int64_t minimum, std::int64_t maximum) {
    divisor_ = maximum > INT_MAX ? maximum / INT_MAX + 1 : 1;
    const int low = static_cast<int>(minimum / divisor_);
    // A bar whose maximum equals its minimum turns into a busy indicator.
    const int high = std::max(static_cast<int>(maximum / divisor_), low + 1);
    // A value reported under the old range goes to the bar first, as it came first.
    if (value_waiting_)
        show_progress();
    low_ = low;
    high_ = high;
    range_waiting_ = true;
}

void DialogJobUi::set_progress_value(std::int64_t value) {
    value_ = static_cast<int>(value / divisor_);
    value_waiting_ = true;
    // A large file may be written without events running: its bar still moves.
    if (!since_shown_.isValid() || since_shown_.elapsed() >= frequent_events_interval_ms)
        show_reports();
}

void DialogJobUi::show_message(const std::string& text, const std::string& caption, Icon icon) {
    show_reports();
    MessageBox::show(dialog_, QString::fromStdString(text), QString::fromStdString(caption),
                     to_box_icon(icon));
}

bool DialogJobUi::ask(const Question& question) {
    show_reports();
    const bool yes =
        MessageBox::show(dialog_, QString::fromStdString(question.text),
                         QString::fromStdString(question.caption), to_box_icon(question.icon),
                         buttons_for(question.kind)) == BoxAnswer::yes;
    // A box closed because the session ends was answered by nobody.
    answered_by_person_ = !stop_was_requested();
    return yes;
}

void DialogJobUi::let_events_run(bool frequent) {
    if (frequent && !frequent_events_due())
        return;
    show_reports();
    rux::let_events_run(frequent);
}

bool DialogJobUi::stop_requested() {
    return stop_was_requested();
}

void DialogJobUi::show_reports() {
    if (status_waiting_) {
        status_->setText(QString::fromStdString(status_text_));
        status_waiting_ = false;
    }
    show_progress();
    since_shown_.start();
}

void DialogJobUi::show_progress() {
    if (range_waiting_) {
        progress_->setRange(low_, high_);
        range_waiting_ = false;
    }
    if (value_waiting_) {
        progress_->setValue(value_);
        value_waiting_ = false;
    }
}

} // namespace rux

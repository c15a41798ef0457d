#include "dialog_job_ui.h"

#include "events.h"
#include "message_box.h"

#include <QLabel>
#include <QProgressBar>
#include <climits>

namespace rux {

DialogJobUi::DialogJobUi(QWidget* dialog, QLabel* status, QProgressBar* progress)
    : dialog_(dialog), status_(status), progress_(progress) {
    // A status line names files: it shows them as they are, never as markup.
    status_->setTextFormat(Qt::PlainText);
}

void DialogJobUi::set_status(const std::string& text) {
    status_->setText(QString::fromStdString(text));
}

void DialogJobUi::set_progress_range(std::int64_t minimum, std::int64_t maximum) {
    divisor_ = maximum > INT_MAX ? maximum / INT_MAX + 1 : 1;
    const int low = static_cast<int>(minimum / divisor_);
    // A bar whose maximum equals its minimum turns into a busy indicator.
    const int high = std::max(static_cast<int>(maximum / divisor_), low + 1);
    progress_->setRange(low, high);
}

void DialogJobUi::set_progress_value(std::int64_t value) {
    progress_->setValue(static_cast<int>(value / divisor_));
}

void DialogJobUi::show_message(const std::string& text, const std::string& caption, Icon icon) {
    MessageBox::show(dialog_, QString::fromStdString(text), QString::fromStdString(caption),
                     to_box_icon(icon));
}

bool DialogJobUi::ask(const Question& question) {
    return MessageBox::show(dialog_, QString::fromStdString(question.text),
                            QString::fromStdString(question.caption), to_box_icon(question.icon),
                            BoxButtons::yes_no) == BoxAnswer::yes;
}

void DialogJobUi::let_events_run(bool frequent) {
    rux::let_events_run(frequent);
}

bool DialogJobUi::stop_requested() {
    return stop_was_requested();
}

} // namespace rux

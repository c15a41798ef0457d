/*
 * Puts a message or question to the user and returns the answer as a BoxAnswer. show() has three
 * ways to an answer: in test mode it records the box and takes a queued answer, after a stop
 * request it answers at once without a box, and otherwise it runs a modal QMessageBox. The test
 * state is one static object that all calls share. The mapping functions turn a job's icon and
 * kind of question into what show() takes.
 */
#include "message_box.h"

#include "rux/application.h"
#include "rux/job_ui.h"
#include "stop_signals.h"

#include <QMessageBox>

namespace rux {
namespace {

struct TestSeam {
    bool enabled = false;
    std::deque<BoxAnswer> answers;
    std::vector<ShownBox> shown;
};

TestSeam& seam() {
    static TestSeam instance;
    return instance;
}

QMessageBox::Icon to_qt(BoxIcon icon) {
    switch (icon) {
    case BoxIcon::information:
        return QMessageBox::Information;
    case BoxIcon::error:
        return QMessageBox::Critical;
    case BoxIcon::none:
        break;
    }
    return QMessageBox::NoIcon;
}

// Answers come out in the order they were queued and are returned as they are, whatever buttons
// the box has.
BoxAnswer answer_from_seam(BoxButtons buttons) {
    auto& answers = seam().answers;
    if (answers.empty())
        return buttons == BoxButtons::ok ? BoxAnswer::ok : BoxAnswer::no;
    const BoxAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}

} // namespace

BoxIcon to_box_icon(Icon icon) {
    switch (icon) {
    case Icon::information:
        return BoxIcon::information;
    case Icon::error:
        return BoxIcon::error;
    case Icon::none:
        break;
    }
    return BoxIcon::none;
}

BoxButtons buttons_for(QuestionKind kind) {
    // No default: a new kind of question must choose here.
    switch (kind) {
    case QuestionKind::create_export_folder:
        return BoxButtons::yes_no_enter_yes;
    case QuestionKind::overwrite_target:
    case QuestionKind::replace_existing_file:
    case QuestionKind::continue_after_damage:
    case QuestionKind::seal_without_admin_slot:
    case QuestionKind::remove_stored_files:
        // These kinds share the return below, where Enter means No.
        break;
    }
    return BoxButtons::yes_no_enter_no;
}

BoxAnswer MessageBox::show(QWidget* parent, const QString& text, const QString& caption,
                           BoxIcon icon, BoxButtons buttons) {
    // Settled before the test branch, so that a recorded box holds the title a user would see.
    const QString title = caption.isEmpty() ? QString::fromUtf8(application_title) : caption;
    if (seam().enabled) {
        seam().shown.push_back({text, title, icon, buttons});
        return answer_from_seam(buttons);
    }
    // The program is ending: nobody is left to answer.
    if (stop_was_requested())
        return buttons == BoxButtons::ok ? BoxAnswer::ok : BoxAnswer::no;
    QMessageBox box(
        to_qt(icon), title, text,
        buttons == BoxButtons::ok ? QMessageBox::Ok : (QMessageBox::Yes | QMessageBox::No), parent);
    // Names are shown as they are: "<b>x" is a file name, not bold text.
    box.setTextFormat(Qt::PlainText);
    // The default button opens with the focus, so Enter presses it on every theme.
    if (buttons == BoxButtons::yes_no_enter_yes)
        box.setDefaultButton(QMessageBox::Yes);
    else if (buttons == BoxButtons::yes_no_enter_no)
        box.setDefaultButton(QMessageBox::No);
    const int result = box.exec();
    // A box with only OK has one outcome, however it was closed.
    if (buttons == BoxButtons::ok)
        return BoxAnswer::ok;
    // Anything but Yes counts as No, closing the box with Escape included.
    return result == QMessageBox::Yes ? BoxAnswer::yes : BoxAnswer::no;
}

// Switching the mode keeps the recorded boxes and queued answers; clear() drops both and leaves
// the mode alone.
void MessageBox::enable_test_mode(bool enabled) {
    seam().enabled = enabled;
}
void MessageBox::set_next_answer(BoxAnswer answer) {
    seam().answers.push_back(answer);
}
// The reference is to the live record: later boxes appear in it, and clear() empties it.
const std::vector<ShownBox>& MessageBox::shown() {
    return seam().shown;
}
void MessageBox::clear() {
    seam().shown.clear();
    seam().answers.clear();
}

} // namespace rux

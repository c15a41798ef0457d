#pragma once
// Every message box of the program goes through here, so tests answer them as a person would.

#include "rux/job_ui.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

class QWidget;

namespace rux {

enum class BoxIcon { none, information, error };
// The icon a job asked for (rux/job_ui.h) as a box shows it.
BoxIcon to_box_icon(Icon icon);
/// A question names the answer Enter gives, so that it is the same on every desktop, whatever
/// order its theme puts Yes and No in.
enum class BoxButtons {
    ok,
    yes_no_enter_no,  ///< Enter answers No: Yes replaces, removes, or goes on over damage
    yes_no_enter_yes, ///< Enter answers Yes: Yes only makes what is missing
};
enum class BoxAnswer { ok, yes, no };

/// The buttons of a job's question: Enter gives the answer that loses nothing.
BoxButtons buttons_for(QuestionKind kind);

struct ShownBox {
    QString text;
    QString caption;
    BoxIcon icon;
    BoxButtons buttons;
};

class MessageBox {
public:
    // An empty caption shows the application title.
    static BoxAnswer show(QWidget* parent, const QString& text, const QString& caption,
                          BoxIcon icon, BoxButtons buttons = BoxButtons::ok);

    // Test seam: once enabled, boxes are recorded instead of shown, and answered from the
    // queue of next answers (OK, or No for a question, when the queue is empty).
    static void enable_test_mode(bool enabled);
    static void set_next_answer(BoxAnswer answer);
    static const std::vector<ShownBox>& shown();
    static void clear();
};

} // namespace rux

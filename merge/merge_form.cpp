#include "merge_form.h"

namespace rux {

merge_form::merge_form(QWidget* owner, Queue) : QDialog(owner) {}

} // namespace rux

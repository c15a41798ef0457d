#include "admin_mode.h"

namespace rux {

bool admin_login(QWidget*) { return false; }

} // namespace rux

#include "unlock_launch.h"

namespace rux {

void unlock_command(QWidget*, const QString&) {}

} // namespace rux

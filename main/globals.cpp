#include "globals.h"

namespace rux::globals {

std::string expected_password;
std::function<bool(const std::string&)> password_check;
bool password_ok = false;
bool admin_mode = false;

} // namespace rux::globals

/*
 * Gives the password and admin state its one definition, both flags starting false.
 */
#include "globals.h"

namespace rux::globals {

std::string expected_password;
std::function<PasswordVerdict(const std::string&)> password_check;
bool password_ok = false;
bool admin_mode = false;
sealed::AdminSecretKey admin_key;

} // namespace rux::globals

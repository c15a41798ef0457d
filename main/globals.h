#pragma once
// The only channel between the main window, the password prompt and admin mode.

#include <functional>
#include <string>

namespace rux::globals {

// The text the password prompt accepts (a container's stored password).
extern std::string expected_password;
// When set, the prompt asks this instead of comparing with expected_password: the admin
// login hands over a check against the stored hash, never a readable password.
extern std::function<bool(const std::string&)> password_check;
// The prompt's result for its latest showing.
extern bool password_ok;
// Admin mode has been entered; never reset during a run.
extern bool admin_mode;

} // namespace rux::globals

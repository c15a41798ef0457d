#pragma once
// The only channel between the main window, the password prompt and admin mode.

#include "rux/sealed/format.h"

#include <functional>
#include <string>

namespace rux::globals {

// What a password check says of the typed text: accepted, or refused with the message the
// prompt shows ("Incorrect password." when it gives none).
struct PasswordVerdict {
    PasswordVerdict(bool yes) : accepted(yes) {} // NOLINT: a plain yes or no
    PasswordVerdict(bool yes, std::string why) : accepted(yes), refusal(std::move(why)) {}
    bool accepted = false;
    std::string refusal;
};

// The text the password prompt accepts (a container's stored password).
extern std::string expected_password;
// When set, the prompt asks this instead of comparing with expected_password: the admin
// login hands over a check against the stored hash, and a sealed container's unlock an
// attempt to open it, never a readable password.
extern std::function<PasswordVerdict(const std::string&)> password_check;
// The prompt's result for its latest showing.
extern bool password_ok;
// Admin mode has been entered; never reset during a run.
extern bool admin_mode;
// The admin secret key opened at the admin login, for sealed containers with an admin slot;
// empty when the admin configuration holds none.
extern sealed::AdminSecretKey admin_key;

} // namespace rux::globals

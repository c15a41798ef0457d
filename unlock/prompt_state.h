#pragma once
// What the password prompt shares with the Unlock command and admin mode. The main window
// holds one for the whole run and hands it to each.

#include "rux/sealed/format.h"

#include <functional>
#include <string>

namespace rux {

// What a password check says of the typed text: accepted, or refused with the message the
// prompt shows ("Incorrect password." when it gives none).
struct PasswordVerdict {
    PasswordVerdict(bool yes) : accepted(yes) {} // NOLINT: a plain yes or no
    PasswordVerdict(bool yes, std::string why) : accepted(yes), refusal(std::move(why)) {}
    bool accepted = false;
    std::string refusal;
};

struct PromptState {
    // What the prompt asks of the typed text: the admin login hands over a check against the
    // stored hash, and Unlock an attempt to open the container, never a readable password.
    std::function<PasswordVerdict(const std::string&)> password_check;
    // Whose password the prompt asks for, shown under its box ("Container: a.rux", "The admin
    // password"); nothing when empty. The caller sets it with password_check.
    std::string asking_for;
    // The prompt's result for its latest showing.
    bool password_ok = false;
    // Admin mode has been entered; never reset during a run.
    bool admin_mode = false;
    // The admin secret key opened at the admin login, for sealed containers with an admin
    // slot; empty when the admin configuration holds none.
    sealed::AdminSecretKey admin_key;
};

} // namespace rux

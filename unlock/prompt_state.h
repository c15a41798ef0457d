#pragma once
// What the password prompt shares with the Unlock command and admin mode. The main window
// holds one for the whole run and hands it to each.

#include <functional>
#include <string>

namespace rux {

struct PromptState {
    // The text the prompt accepts (a container's stored password).
    std::string expected_password;
    // When set, the prompt asks this instead of comparing with expected_password: the admin
    // login hands over a check against the stored hash, never a readable password.
    std::function<bool(const std::string&)> password_check;
    // The prompt's result for its latest showing.
    bool password_ok = false;
    // Admin mode has been entered; never reset during a run.
    bool admin_mode = false;
};

} // namespace rux

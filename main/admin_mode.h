#pragma once

#include "prompt_state.h"

class QWidget;

namespace rux {

// The admin login: "Already in admin mode.", the prompt against the configured admin
// password, the success box. True when admin mode was entered by this call; the caller
// then recolours its window.
bool admin_login(QWidget* owner, PromptState& prompt);

} // namespace rux

#pragma once

#include "prompt_state.h"

#include <QString>

class QWidget;

namespace rux {

// The Unlock command. container_path is built by the container path rule from the main
// window's open folder and selected file; empty when no file is selected. The prompt's state
// is the main window's.
void unlock_command(QWidget* owner, PromptState& prompt, const QString& container_path);

} // namespace rux

#pragma once

#include "container_editor.h"
#include "prompt_state.h"

#include <QString>

class QWidget;

namespace rux {

// The Unlock command. container_path is built by the container path rule from the main
// window's open folder and selected file; empty when no file is selected. The prompt's state
// is the main window's; the editor, when there is one, lets the unlock dialog add and remove
// files.
void unlock_command(QWidget* owner, PromptState& prompt, const QString& container_path,
                    ContainerEditor* editor = nullptr);

// The same for a container named by path whatever its name (the window program's command
// line): the first bytes say whether it is one.
void unlock_container(QWidget* owner, PromptState& prompt, const QString& container_path,
                      ContainerEditor* editor = nullptr);

} // namespace rux

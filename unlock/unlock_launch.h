#pragma once

#include <QString>

class QWidget;

namespace rux {

// The Unlock command. container_path is built by the container path rule from the main
// window's open folder and selected file; empty when no file is selected.
void unlock_command(QWidget* owner, const QString& container_path);

} // namespace rux

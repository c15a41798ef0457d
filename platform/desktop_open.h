#pragma once
// Hands a file to the desktop's default application for its type, as a double click in the
// file manager would: xdg-open where it is installed, else GIO's `gio open`, each started on
// its own, never through a shell.

#include "rux/failure.h"

#include <string>

namespace rux {

/// Started: the application then runs apart from this program. The failure says why not.
Failure open_with_default_application(const std::string& path);

} // namespace rux

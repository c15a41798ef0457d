#pragma once
// Why a configuration file cannot be written, in the system's own words.

#include <QString>

namespace rux {

// The system's reason (as strerror words it) why the file at this path cannot be replaced
// the way QSettings replaces it: its folder cannot be made, a folder stands in its place,
// no new file can be made beside it, or the file itself is not writable. Empty when no
// reason can be found.
QString write_refusal_reason(const QString& file_path);

} // namespace rux

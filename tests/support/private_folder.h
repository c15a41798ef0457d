#pragma once
// A system folder (the admin password file's) that a test may write: an empty tmpfs over it,
// in a mount namespace of this process's own, so the machine's own folder is never changed.

#include <string>

namespace rux::test {

/// Gives this thread (and the programs it starts) a private, empty folder at this absolute
/// path: made once per process, emptied on every later call. When the folder is missing it
/// is made (empty, on the machine itself) to have something to mount over. The reason when
/// this cannot be done (not root, no mount namespaces): the caller skips with it.
std::string use_private_folder(const std::string& folder);

} // namespace rux::test

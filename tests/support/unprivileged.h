#pragma once
// Cases about permissions as an ordinary user sees them, also when the tests run as root.

#include <functional>
#include <string>

namespace rux::test {

/// Runs `work` with the rights of an unprivileged account (user and group 65534, no
/// supplementary groups) and returns "", or returns why it could not and leaves `work`
/// undone. As root, `folder` and everything in it are handed to that account first, and
/// `work` runs on a thread of its own that alone drops root's rights (the system calls
/// change one thread's credentials), so the rest of the test keeps them. Without root,
/// `work` runs at once on the calling thread.
std::string run_unprivileged(const std::string& folder, const std::function<void()>& work);

} // namespace rux::test

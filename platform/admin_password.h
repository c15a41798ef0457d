#pragma once
// The admin password: an Argon2id hash in the system-wide configuration, never readable.

#include <optional>
#include <string>

namespace rux::admin_password {

bool is_configured();
// True only when a hash is configured and the typed text matches it.
bool verify(const std::string& typed);
// Hashes and stores the new password; the reason when that failed.
std::optional<std::string> set(const std::string& new_password);

} // namespace rux::admin_password

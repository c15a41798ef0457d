#pragma once
// The admin password: an Argon2id hash in the system-wide configuration, never readable.

#include <optional>
#include <string>

namespace rux::admin_password {

// True when the system configuration holds a hash that a login can be checked against.
bool is_configured();
// True only when a hash is configured and the typed text, not empty, matches it.
bool verify(const std::string& typed);
// Hashes and stores the new password; the reason when that failed. Needs the rights to write
// the system configuration.
std::optional<std::string> set(const std::string& new_password);
// Overwrites a typed password before its memory is given back.
void wipe(std::string& typed);

} // namespace rux::admin_password

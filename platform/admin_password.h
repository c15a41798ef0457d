#pragma once
// The admin password: one file at a path fixed when the program was built (by default
// /etc/rux-files-merger/admin), whatever the environment says. It holds an Argon2id hash of
// the password, never a readable form, and the admin key pair for sealed containers: the
// public key, and the secret key encrypted under the admin password. A file that is not
// root's, or that group or others may write, is refused.

#include "rux/failure.h"
#include "rux/sealed/format.h"

#include <optional>
#include <string>

namespace rux::admin_password {

/// Where the admin password file lies.
std::string file_path();
/// Why the file is refused (not root's, writable by others, not in its form); empty when
/// there is none or it is sound.
Failure refusal();
/// True when a sound file holds a hash that a login can be checked against.
bool is_configured();
/// True only when a hash is configured and the typed text, not empty, matches it.
bool verify(const std::string& typed);
/// Why this process may not set the admin password (not root, no encryption library);
/// empty when it may.
Failure set_refusal();
/// Hashes (Argon2id at the admin key's own limits, far above a container's: every local
/// account can read the file and guess at it) and stores the new password; the reason when
/// that failed. Needs root. With the
/// current admin password the configured key pair is kept, encrypted under the new one, so
/// containers sealed for it still open in admin mode; without it (none configured, or the
/// administrator asks for a new pair) a new key pair is made, and containers sealed for the
/// one it replaces need their own password from then on.
Failure set(const std::string& new_password, const std::string* current_password = nullptr);

/// The admin public key new sealed containers carry a slot for; nothing without one.
std::optional<sealed::AdminPublicKey> public_key();
/// The admin secret key, opened with the admin password and checked against the stored
/// public key. The failure says why not (no key, wrong password, refused file).
Failure unlock_secret_key(const std::string& typed, sealed::AdminSecretKey& key);

} // namespace rux::admin_password

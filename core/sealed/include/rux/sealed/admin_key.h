#pragma once
// The admin's key pair and its secret key kept under the admin password.

#include "rux/sealed/format.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rux::sealed {

/// A fresh X25519 key pair (crypto_box_keypair).
AdminSecretKey make_admin_key_pair();

/// The secret key encrypted (crypto_secretbox) under a key derived from the admin password
/// (Argon2id with its salt and limits): what the admin password file stores.
struct WrappedAdminKey {
    KdfLimits limits;
    std::array<std::uint8_t, 16> salt{};
    std::array<std::uint8_t, 24> nonce{};
    std::array<std::uint8_t, 48> sealed_key{}; // MAC, then the encrypted 32-byte key
};

/// Fresh salt and nonce, admin_kdf_limits (far costlier than a container's: this one
/// password opens every container sealed for the key). request_refused for a password a
/// sealed container could not have; out_of_memory when Argon2id got no memory.
SealedFailure wrap_admin_key(const AdminSecretKey& key, std::string_view password,
                             WrappedAdminKey& wrapped);

/// Checks the limits before deriving anything (the file is hostile input): whatever lies
/// within [kdf_floor, kdf_ceiling] is taken, so keys wrapped with the container limits still
/// open. Decrypts, then
/// recomputes the public key and compares it with the stored one: incorrect_password when
/// the password does not open it, damaged_header when the key is not that public key's.
SealedFailure unwrap_admin_key(const WrappedAdminKey& wrapped, const AdminPublicKey& public_key,
                               std::string_view password, AdminSecretKey& key);

/// Why a password is too weak to guard the admin key, or nothing when it will do: fewer than
/// min_admin_password_characters characters, or one of the most common passwords and
/// keyboard runs (compared without regard to case). The message states the rule.
std::optional<std::string> admin_password_weakness(std::string_view password);
inline constexpr std::size_t min_admin_password_characters = 12;

} // namespace rux::sealed

#pragma once
// The admin's key pair and its secret key kept under the admin password.

#include "rux/sealed/format.h"

#include <array>
#include <cstdint>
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

/// Fresh salt and nonce, default_kdf_limits. request_refused for a password a sealed
/// container could not have; out_of_memory when Argon2id got no memory.
SealedFailure wrap_admin_key(const AdminSecretKey& key, std::string_view password,
                             WrappedAdminKey& wrapped);

/// Checks the limits before deriving anything (the file is hostile input), decrypts, then
/// recomputes the public key and compares it with the stored one: incorrect_password when
/// the password does not open it, damaged_header when the key is not that public key's.
SealedFailure unwrap_admin_key(const WrappedAdminKey& wrapped, const AdminPublicKey& public_key,
                               std::string_view password, AdminSecretKey& key);

} // namespace rux::sealed

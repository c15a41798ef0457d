/*
 * Makes an admin key pair and keeps its secret half under a password. Wrapping normalises the
 * password, derives a key from it with a random salt and seals the secret key with that;
 * unwrapping repeats the same steps with the stored salt and limits, then proves that the secret
 * belongs to the given public key. Both hand their result to the caller only on success, so a
 * failure leaves the output argument as it was.
 */
#include "rux/sealed/admin_key.h"

#include "kdf.h"

#include <sodium.h>

namespace rux::sealed {

AdminSecretKey make_admin_key_pair() {
    if (!sodium_ready())
        return {};
    SecretBytes secret(crypto_box_SECRETKEYBYTES);
    AdminPublicKey public_key{};
    crypto_box_keypair(public_key.data(), secret.data());
    return {std::move(secret), public_key};
}

SealedFailure wrap_admin_key(const AdminSecretKey& key, std::string_view password,
                             WrappedAdminKey& wrapped) {
    SecretBytes normalised;
    if (SealedFailure failure = normalise_password(password, normalised))
        return failure;
    WrappedAdminKey result;
    // Stored with the result because unwrapping must derive with exactly these limits and this
    // salt to reach the same key.
    result.limits = admin_kdf_limits;
    randombytes_buf(result.salt.data(), result.salt.size());
    randombytes_buf(result.nonce.data(), result.nonce.size());
    SecretBytes password_key;
    if (SealedFailure failure =
            detail::derive_key(normalised, result.salt, result.limits, password_key))
        return failure;
    crypto_secretbox_easy(result.sealed_key.data(), key.secret_bytes().data(),
                          key.secret_bytes().size(), result.nonce.data(), password_key.data());
    wrapped = result;
    return {};
}

SealedFailure unwrap_admin_key(const WrappedAdminKey& wrapped, const AdminPublicKey& public_key,
                               std::string_view password, AdminSecretKey& key) {
    const SealedFailure incorrect{Problem::incorrect_password, "Incorrect password."};
    if (!limits_allowed(wrapped.limits))
        return {Problem::limits_out_of_range,
                "The admin key's key derivation limits are out of range."};
    SecretBytes normalised;
    // Wrapping refuses such a password too, so it cannot be the right one and gets the same answer
    // as a wrong one.
    if (normalise_password(password, normalised))
        return incorrect;
    SecretBytes password_key;
    if (SealedFailure failure =
            detail::derive_key(normalised, wrapped.salt, wrapped.limits, password_key))
        return failure;
    SecretBytes secret(crypto_box_SECRETKEYBYTES);
    if (crypto_secretbox_open_easy(secret.data(), wrapped.sealed_key.data(),
                                   wrapped.sealed_key.size(), wrapped.nonce.data(),
                                   password_key.data()) != 0)
        return incorrect;
    // The tag covers only the secret key, so its public half is computed again and compared: a
    // wrapped key paired with another public key stops here.
    AdminPublicKey computed{};
    if (crypto_scalarmult_base(computed.data(), secret.data()) != 0 ||
        !equal_secrets(computed, public_key))
        return {Problem::damaged_header,
                "The admin secret key does not belong to the admin public key."};
    key = AdminSecretKey(std::move(secret), public_key);
    return {};
}

} // namespace rux::sealed

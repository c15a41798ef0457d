#include "pieces.h"

#include <sodium.h>

namespace rux::sealed::detail::v2 {
namespace {

const auto* as_bytes(const char* text) {
    return reinterpret_cast<const std::uint8_t*>(text);
}

// BLAKE2b-256 of the context, keyed with the file key: a key of its own for each use, so the
// file key itself never meets a nonce.
SecretBytes derived(std::span<const std::uint8_t> file_key, const char* context,
                    std::size_t context_length, std::span<const std::uint8_t> salt) {
    SecretBytes key(key_size);
    crypto_generichash_state state;
    crypto_generichash_init(&state, file_key.data(), file_key.size(), key.size());
    crypto_generichash_update(&state, as_bytes(context), context_length);
    if (!salt.empty())
        crypto_generichash_update(&state, salt.data(), salt.size());
    crypto_generichash_final(&state, key.data(), key.size());
    sodium_memzero(&state, sizeof state);
    return key;
}

} // namespace

SecretBytes payload_key(std::span<const std::uint8_t> file_key,
                        std::span<const std::uint8_t> payload_salt) {
    return derived(file_key, payload_context, sizeof payload_context - 1, payload_salt);
}

Digest commitment(std::span<const std::uint8_t> file_key, std::span<const std::uint8_t> header) {
    const SecretBytes key =
        derived(file_key, commitment_context, sizeof commitment_context - 1, {});
    Digest mac{};
    crypto_generichash(mac.data(), mac.size(), header.data(), header.size(), key.data(),
                       key.size());
    return mac;
}

Digest header_hash(std::span<const std::uint8_t> header) {
    Digest hash{};
    crypto_generichash(hash.data(), hash.size(), header.data(), header.size(), nullptr, 0);
    return hash;
}

std::array<std::uint8_t, nonce_size> nonce(std::uint64_t index, bool final) {
    std::array<std::uint8_t, nonce_size> bytes{};
    for (std::size_t i = 0; i < 8; ++i)
        bytes[i] = static_cast<std::uint8_t>(index >> (8 * i));
    bytes[nonce_size - 1] = final ? 1 : 0;
    return bytes;
}

void seal(const PieceKeys& keys, std::uint64_t index, bool final, std::uint8_t* bytes,
          std::size_t length) {
    const auto npub = nonce(index, final);
    // In place: the cipher's stream is added first and the tag is computed over the result.
    crypto_aead_chacha20poly1305_ietf_encrypt_detached(
        bytes, bytes + length, nullptr, bytes, length, keys.header_hash.data(),
        keys.header_hash.size(), nullptr, npub.data(), keys.payload_key.data());
}

namespace {

// The tag is checked over the sealed bytes before any of them is turned into plain ones; with
// no output, libsodium only compares the tag.
bool check_and_open(const PieceKeys& keys, std::uint64_t index, bool final, std::uint8_t* plain_out,
                    const std::uint8_t* bytes, std::size_t sealed_length) {
    if (sealed_length < piece_overhead)
        return false;
    const std::size_t length = sealed_length - piece_overhead;
    const auto npub = nonce(index, final);
    return crypto_aead_chacha20poly1305_ietf_decrypt_detached(
               plain_out, nullptr, bytes, length, bytes + length, keys.header_hash.data(),
               keys.header_hash.size(), npub.data(), keys.payload_key.data()) == 0;
}

} // namespace

bool open(const PieceKeys& keys, std::uint64_t index, bool final, std::uint8_t* bytes,
          std::size_t sealed_length) {
    return check_and_open(keys, index, final, bytes, bytes, sealed_length);
}

bool verifies(const PieceKeys& keys, std::uint64_t index, bool final, const std::uint8_t* bytes,
              std::size_t sealed_length) {
    return check_and_open(keys, index, final, nullptr, bytes, sealed_length);
}

} // namespace rux::sealed::detail::v2

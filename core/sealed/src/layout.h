#pragma once
// Sizes of the public header's parts and of the pieces (docs/sealed-format.md).

#include "kdf.h"
#include "rux/container.h"

#include <cstddef>
#include <cstdint>
#include <sodium.h>

namespace rux::sealed::detail {

inline constexpr std::size_t file_key_size = 32;
inline constexpr std::size_t slot_nonce_size = crypto_secretbox_NONCEBYTES;
inline constexpr std::size_t password_slot_size =
    slot_nonce_size + crypto_secretbox_MACBYTES + file_key_size;
inline constexpr std::size_t admin_slot_size = crypto_box_SEALBYTES + file_key_size;
inline constexpr std::size_t checksum_size = 32;
inline constexpr std::size_t salt_at = 27;

// magic, version, hide flags, slots, key derivation, opslimit, memlimit, salt, password slot:
// where both versions agree.
inline constexpr std::size_t common_part_size =
    15 + 1 + 1 + 1 + 1 + 4 + 4 + salt_size + password_slot_size;
inline constexpr std::uint8_t slot_admin = 1;

// Version 1: one secretstream after the public header.
namespace v1 {
inline constexpr std::size_t fixed_part_size = common_part_size;
inline constexpr std::size_t stream_header_size = crypto_secretstream_xchacha20poly1305_HEADERBYTES;
inline constexpr std::size_t piece_overhead = crypto_secretstream_xchacha20poly1305_ABYTES;
inline constexpr std::size_t sealed_piece_size = piece_size + piece_overhead;
} // namespace v1

// Version 2: the payload salt closes the fixed part; the key commitment follows the public
// header; every piece is one IETF ChaCha20-Poly1305 message of its own.
namespace v2 {
inline constexpr std::size_t payload_salt_size = 32;
inline constexpr std::size_t payload_salt_at = common_part_size;
inline constexpr std::size_t fixed_part_size = common_part_size + payload_salt_size;
inline constexpr std::size_t commitment_size = 32;
inline constexpr std::size_t header_hash_size = 32;
inline constexpr std::size_t key_size = crypto_aead_chacha20poly1305_ietf_KEYBYTES;
inline constexpr std::size_t nonce_size = crypto_aead_chacha20poly1305_ietf_NPUBBYTES;
inline constexpr std::size_t piece_overhead = crypto_aead_chacha20poly1305_ietf_ABYTES;
inline constexpr std::size_t sealed_piece_size = piece_size + piece_overhead;
} // namespace v2

inline bool shows(int hide_flags, int part) {
    return (hide_flags & part) == 0;
}
// The public record count is stored whenever anything about the records is shown.
inline bool shows_count_field(int hide_flags) {
    return shows(hide_flags, hide_count) || shows(hide_flags, hide_names) ||
           shows(hide_flags, hide_sizes);
}
inline bool shows_records(int hide_flags) {
    return shows(hide_flags, hide_names) || shows(hide_flags, hide_sizes);
}

} // namespace rux::sealed::detail

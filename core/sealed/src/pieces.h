#pragma once
// Version 2's pieces: the keys they are sealed with, their nonces, and where each lies
// (docs/sealed-format.md, "Version 2").

#include "layout.h"
#include "rux/sealed/secrets.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace rux::sealed::detail::v2 {

// The context strings of the two keys derived from the file key (no terminating zero).
inline constexpr char payload_context[] = "rux sealed v2 payload key";
inline constexpr char commitment_context[] = "rux sealed v2 commitment key";

using Digest = std::array<std::uint8_t, 32>;

/// What every piece is sealed and opened with. Read-only once made, so any number of threads
/// may use one at once.
struct PieceKeys {
    SecretBytes payload_key;
    Digest header_hash{}; // the additional data of every piece
};

/// Keyed BLAKE2b-256 of the payload context and the payload salt, keyed with the file key.
SecretBytes payload_key(std::span<const std::uint8_t> file_key,
                        std::span<const std::uint8_t> payload_salt);
/// The key commitment: BLAKE2b-256 of the public header, keyed with the commitment key.
Digest commitment(std::span<const std::uint8_t> file_key, std::span<const std::uint8_t> header);
/// Unkeyed BLAKE2b-256 of the public header.
Digest header_hash(std::span<const std::uint8_t> header);

/// Piece index (u64, little-endian), three zero bytes, then 1 for the final piece, else 0.
std::array<std::uint8_t, nonce_size> nonce(std::uint64_t index, bool final);

/// Seals bytes[0, length) in place into bytes[0, length + piece_overhead).
void seal(const PieceKeys& keys, std::uint64_t index, bool final, std::uint8_t* bytes,
          std::size_t length);
/// Opens bytes[0, sealed_length) in place into its first sealed_length - piece_overhead bytes;
/// false, with the bytes wiped, when the piece does not verify.
bool open(const PieceKeys& keys, std::uint64_t index, bool final, std::uint8_t* bytes,
          std::size_t sealed_length);
/// Only whether it verifies: the bytes are left as they are.
bool verifies(const PieceKeys& keys, std::uint64_t index, bool final, const std::uint8_t* bytes,
              std::size_t sealed_length);

/// Pieces of a plain stream of plain_total bytes (at least one byte): ceil(P / piece_size).
inline std::uint64_t piece_count(std::uint64_t plain_total) {
    return plain_total / piece_size + (plain_total % piece_size != 0 ? 1 : 0);
}
/// Plain bytes of piece index: piece_size for all but the final one, which holds the rest.
inline std::size_t piece_length(std::uint64_t plain_total, std::uint64_t index) {
    const std::uint64_t start = index * std::uint64_t{piece_size};
    const std::uint64_t rest = plain_total - start;
    return static_cast<std::size_t>(rest < piece_size ? rest : piece_size);
}
/// The whole file: public header, commitment, then every piece with its tag.
inline std::uint64_t container_size(std::uint64_t header_length, std::uint64_t plain_total) {
    return header_length + commitment_size + plain_total +
           piece_count(plain_total) * std::uint64_t{piece_overhead};
}

} // namespace rux::sealed::detail::v2

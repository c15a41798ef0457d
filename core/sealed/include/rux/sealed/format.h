#pragma once
// The sealed container: what docs/sealed-format.md describes byte by byte, as constants and
// types shared by the writer and the reader.

#include "rux/failure.h"
#include "rux/sealed/secrets.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rux::sealed {

/// The first bytes of every sealed container. With its halves exchanged it holds no "!" and
/// nothing that becomes one, so a reader of the older kind finds no delimiter in it.
inline constexpr std::array<std::uint8_t, 15> magic = {0x89, 'R', 'U', 'X',  '-',  'S',  'E', 'A',
                                                       'L',  'E', 'D', '\r', '\n', 0x1A, '\n'};
/// The version the writer writes. Version 1 (one secretstream, no key commitment) is still
/// read, by its own code; neither is ever read as the other.
inline constexpr std::uint8_t format_version = 2;
inline constexpr std::uint8_t first_format_version = 1;

/// Plain bytes per piece of the stream; every piece but the last holds exactly this many.
inline constexpr std::size_t piece_size = 64 * 1024;

/// Bounds of what a container may hold: checked by the writer, and by the reader before it
/// allocates anything.
inline constexpr std::size_t max_display_name_bytes = 1024;
inline constexpr std::size_t max_stored_name_bytes = 4096;
inline constexpr std::uint64_t max_record_size = 0x7FFF'FFFF'FFFF'FFFF;
inline constexpr std::size_t max_listing_bytes = std::size_t{64} << 20;
inline constexpr std::uint32_t max_records = std::uint32_t{1} << 20;
/// Password length in Unicode characters, after NFC normalisation.
inline constexpr std::size_t max_password_characters = 1024;

/// Argon2id's cost: passes over memory, and memory in KiB.
struct KdfLimits {
    std::uint32_t opslimit = 0;
    std::uint32_t memlimit_kib = 0;
    friend bool operator==(const KdfLimits&, const KdfLimits&) = default;
};
/// What new containers are made with: libsodium's interactive limits.
inline constexpr KdfLimits default_kdf_limits = {2, 64 * 1024};
/// What the admin password's wrapping of the admin secret key is made with: one key opens
/// every container sealed for it, so guessing its password must cost far more.
inline constexpr KdfLimits admin_kdf_limits = {4, 256 * 1024};
/// What a file may ask for: below the floor would be a silent downgrade, above the ceiling
/// a hostile file could make the reader allocate or run for too long.
inline constexpr KdfLimits kdf_floor = {2, 64 * 1024};
inline constexpr KdfLimits kdf_ceiling = {4, 256 * 1024};
/// True when both limits lie within [kdf_floor, kdf_ceiling].
bool limits_allowed(const KdfLimits& limits);

/// The hide flags, as the older kind's (rux/container.h): bit set = not in the public header.
inline constexpr int all_hide_flags = 1 | 2 | 4 | 8;

/// One stored file: its name ("\" between folders, UTF-8) and its length in bytes.
struct Record {
    std::string stored_name;
    std::uint64_t size = 0;
    friend bool operator==(const Record&, const Record&) = default;
};

/// The private listing: inside the stream, authoritative.
struct Listing {
    std::string display_name;
    std::vector<Record> records;
};

/// What the public header shows: each part only when the hide flags let it. Read and checked
/// without a password.
struct PublicHeader {
    std::uint8_t version = 0; // format_version or first_format_version
    int hide_flags = 0;
    bool has_admin_slot = false;
    KdfLimits limits;
    std::optional<std::string> display_name;              // unless name hidden
    std::optional<std::uint32_t> file_count;              // unless count hidden
    std::optional<std::vector<std::string>> file_names;   // unless names hidden
    std::optional<std::vector<std::uint64_t>> file_sizes; // unless sizes hidden
    /// Length of the public header in the file. The stream starts right after it in
    /// version 1, after the 32-byte key commitment in version 2.
    std::uint64_t length = 0;
};

/// Why a sealed operation failed, for callers that act on the kind (exit codes, questions).
enum class Problem {
    none,
    no_crypto,           // libsodium could not be started
    unreadable,          // the source reported an error
    not_sealed,          // no sealed magic at the start
    unsupported,         // unknown version, flag, slot or key derivation
    limits_out_of_range, // key derivation limits outside [kdf_floor, kdf_ceiling]
    damaged_header,      // the public header's structure, bounds or checksum
    incorrect_password,  // the password slot does not open with this password
    no_admin_slot,       // sealed without an admin key
    other_admin_key,     // the admin slot does not open with this admin key
    other_container,     // a file key from another container
    damaged,             // the stream: a piece that does not verify, cut, reordered, extra;
                         // or a key that the header's key commitment refuses
    listing_disagrees,   // the public header shows other names, sizes or counts
    out_of_memory,       // Argon2id could not get its memory
    request_refused,     // the writer was asked for something the format cannot hold
    size_changed,        // a record's bytes are more or fewer than its listed size
    write_failed,        // the sink reported an error
    out_of_order,        // a call in the wrong state (a programming fault)
    no_random_access,    // version 1, or a source without positioned(): read in order only
};

/// A rux::Failure that also says which kind it is and, for damage in the contents, which
/// record (index in the listing) the damage falls in.
class [[nodiscard]] SealedFailure : public Failure {
public:
    SealedFailure() = default;
    SealedFailure(Problem problem, std::string message, int error_number = 0,
                  std::optional<std::uint32_t> record = std::nullopt)
        : Failure(std::move(message), error_number), problem_(problem), record_(record) {}
    Problem problem() const { return problem_; }
    std::optional<std::uint32_t> record() const { return record_; }

private:
    Problem problem_ = Problem::none;
    std::optional<std::uint32_t> record_;
};

/// A container's file key, in secret memory, with the checksum of the public header it
/// opens: an unlock dialog can hand it to the export job, which reopens the file without a
/// second key derivation.
class FileKey {
public:
    FileKey() = default;
    bool empty() const { return key_.empty(); }
    /// Another owner of the same key (its own secret memory).
    FileKey copy() const {
        FileKey other;
        other.key_ = SecretBytes::copy_of(key_.bytes());
        other.header_checksum_ = header_checksum_;
        return other;
    }
    /// The raw key: only for code that speaks the format itself (its tests, its kit).
    std::span<const std::uint8_t> secret_bytes() const { return key_.bytes(); }
    const std::array<std::uint8_t, 32>& header_checksum() const { return header_checksum_; }

private:
    friend class SealedReader;
    friend class SealedWriter;
    SecretBytes key_;
    std::array<std::uint8_t, 32> header_checksum_{};
};

/// The admin's X25519 public key: new containers carry their file key sealed for it.
using AdminPublicKey = std::array<std::uint8_t, 32>;

/// The admin's secret key with its public key, in secret memory.
class AdminSecretKey {
public:
    AdminSecretKey() = default;
    AdminSecretKey(SecretBytes secret, const AdminPublicKey& public_key)
        : secret_(std::move(secret)), public_key_(public_key) {}
    bool empty() const { return secret_.empty(); }
    std::span<const std::uint8_t> secret_bytes() const { return secret_.bytes(); }
    const AdminPublicKey& public_key() const { return public_key_; }

private:
    SecretBytes secret_;
    AdminPublicKey public_key_{};
};

/// True when a text can be a sealed container's name or stored name: valid UTF-8 (no
/// overlong forms, no surrogates) without a zero byte. Lengths are checked apart.
bool is_sealed_text(std::string_view text);

/// The password as the key derivation takes it: valid UTF-8, NFC-normalised, 1 to
/// max_password_characters characters, into secret memory. request_refused, with the
/// reason, for a password that a sealed container cannot have (empty, too long, not UTF-8).
SealedFailure normalise_password(std::string_view typed, SecretBytes& normalised);

} // namespace rux::sealed

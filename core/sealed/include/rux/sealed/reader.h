#pragma once
// Reads a sealed container in the order its parts are checked: the public header (no
// password, no key derivation), the unlock (password or admin key), the private listing,
// then the contents piece by piece, each verified before any of its bytes is released.

#include "rux/byte_source.h"
#include "rux/sealed/format.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace rux::sealed {

/// True when the bytes begin with the sealed magic (at least magic.size() of them).
bool starts_as_sealed(std::span<const std::uint8_t> first_bytes);

/// Verified bytes of one record, in order. An empty record gives one part with no bytes.
struct ContentsPart {
    std::uint32_t record = 0;            // index in listing().records
    std::uint64_t offset = 0;            // of bytes[0] within the record
    std::span<const std::uint8_t> bytes; // valid until the next call
    bool ends_record = false;            // the record's last bytes: it is whole
    bool end = false;                    // no part: every record was given, stream verified
};

/// Call in this order: read_header, one unlock, read_listing, next until part.end. A wrong
/// password or admin key leaves the reader ready for another try; any other failure ends the
/// reading and later calls give it again. A damaged piece releases nothing from itself or
/// after it: the failure names the record its first byte falls in.
class SealedReader {
public:
    explicit SealedReader(ByteSource& source);
    SealedReader(const SealedReader&) = delete;
    SealedReader& operator=(const SealedReader&) = delete;
    ~SealedReader();

    /// Reads and checks the public header: magic, version, flags, slots, key derivation and
    /// its limits, every length, UTF-8, checksum. What the information pane may show.
    SealedFailure read_header();
    const PublicHeader& header() const { return header_; }

    /// Argon2id with the header's (checked) limits, then the password slot:
    /// incorrect_password when it does not open.
    SealedFailure unlock(std::string_view password);
    /// The admin slot: no_admin_slot without one, other_admin_key when it does not open.
    SealedFailure unlock(const AdminSecretKey& admin_key);
    /// A key this same container was unlocked with before (other_container otherwise).
    SealedFailure unlock(const FileKey& key);
    /// The key after an unlock, to reopen the container later without a key derivation.
    const FileKey& file_key() const { return file_key_; }

    /// Opens the stream and reads the private listing; refuses public copies that differ.
    SealedFailure read_listing();
    const Listing& listing() const { return listing_; }

    /// The next verified bytes; part.end once every record was given and the stream ended
    /// with its final piece and nothing after it.
    SealedFailure next(ContentsPart& part);

private:
    enum class State { fresh, header, unlocked, listing, ended };
    SealedFailure fail(SealedFailure failure);
    SealedFailure expect(State state);
    SealedFailure unlock_with(SecretBytes file_key);
    SealedFailure pull_piece();
    SealedFailure check_length();
    SealedFailure take_plain(std::uint8_t* to, std::size_t size);
    SealedFailure check_against_public() const;
    SealedFailure damage(const std::string& what) const;

    ByteSource& source_;
    SealedFailure failure_;
    State state_ = State::fresh;
    PublicHeader header_;
    std::vector<std::uint8_t> public_header_; // until the first piece verified it
    std::array<std::uint8_t, 32> checksum_{};
    std::vector<std::uint8_t> password_slot_;
    std::vector<std::uint8_t> admin_slot_;
    FileKey file_key_;
    SecretBytes stream_state_;
    Listing listing_;
    std::vector<std::uint8_t> sealed_piece_;
    std::vector<std::uint8_t> piece_;
    std::size_t piece_filled_ = 0;
    std::size_t piece_taken_ = 0;
    std::uint64_t pieces_read_ = 0;
    bool final_seen_ = false;
    std::uint64_t plain_read_ = 0;
    std::uint64_t plain_total_ = 0; // known once the listing is read
    std::uint64_t listing_length_ = 0;
    std::uint32_t record_ = 0;
    std::uint64_t record_offset_ = 0;
};

} // namespace rux::sealed

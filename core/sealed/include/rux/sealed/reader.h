#pragma once
// Reads a sealed container in the order its parts are checked: the public header (no
// password, no key derivation), the unlock (password or admin key, then the key commitment),
// the private listing, then the contents piece by piece, each verified before any of its
// bytes is released. Version 2 can also be read by offset, from many threads at once.

#include "rux/byte_source.h"
#include "rux/sealed/format.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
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
///
/// Version 2 from a source with positioned() also gives, once read_listing succeeded,
/// read_record() and open_piece(): const, and safe to call from any number of threads at once
/// (alongside next() too). Each opens and verifies only the pieces it needs.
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
    /// incorrect_password when it does not open. Version 2 then checks the key commitment:
    /// a slot that opens with a key the header does not commit to is damaged.
    SealedFailure unlock(std::string_view password);
    /// The admin slot: no_admin_slot without one, other_admin_key when it does not open,
    /// damaged when its key fails the commitment (version 2).
    SealedFailure unlock(const AdminSecretKey& admin_key);
    /// A key this same container was unlocked with before (other_container otherwise).
    SealedFailure unlock(const FileKey& key);
    /// The key after an unlock, to reopen the container later without a key derivation.
    const FileKey& file_key() const { return file_key_; }

    /// Reads the private listing; refuses public copies that differ.
    SealedFailure read_listing();
    const Listing& listing() const { return listing_; }

    /// Worker threads with which next() opens version 2 pieces ahead of the caller, read by
    /// offset from a source with positioned(); they are released in order, at most 16 per
    /// worker (and 32 MiB) in flight. 0, the default, opens them on the caller's thread, as
    /// does any source without positioned() and version 1. Takes effect at the first next().
    void set_threads(unsigned threads) { threads_ = threads; }

    /// The next verified bytes; part.end once every record was given and the stream ended
    /// with its final piece and nothing after it.
    SealedFailure next(ContentsPart& part);

    /// True when read_record() and open_piece() can be used: version 2, a source with
    /// positioned(), read_listing() done.
    bool random_access() const { return random_access_; }
    /// Fills out with the record's bytes from offset on: got is how many, fewer only where
    /// the record ends (0 at or past its end). Every piece the range touches is verified
    /// before any byte of it is copied out; on a failure, got counts the bytes of the pieces
    /// before the failing one. no_random_access when random_access() is false (version 1 is
    /// read in order only); out_of_order for a record not in the listing.
    SealedFailure read_record(std::uint32_t record, std::uint64_t offset,
                              std::span<std::uint8_t> out, std::size_t& got) const;
    /// Opens piece index (0-based) alone into plain (at least piece_size bytes, or the
    /// piece's length): length is its plain bytes. The final piece also checks that nothing
    /// follows it in the file.
    SealedFailure open_piece(std::uint64_t index, std::span<std::uint8_t> plain,
                             std::size_t& length) const;
    /// Where the record's first byte lies in the plain stream (the listing comes first):
    /// piece record_offset(r) / piece_size holds it. Past the last record: plain_length().
    std::uint64_t record_offset(std::uint32_t record) const;
    /// The plain stream's length (listing and contents), known after read_listing().
    std::uint64_t plain_length() const { return plain_total_; }
    /// Pieces of the stream, known after read_listing().
    std::uint64_t piece_count() const;

private:
    enum class State { fresh, header, unlocked, listing, ended };
    struct Pieces;
    SealedFailure fail(SealedFailure failure);
    SealedFailure expect(State state);
    SealedFailure unlock_with(SecretBytes file_key);
    SealedFailure pull_piece();
    SealedFailure pull_piece_v1();
    SealedFailure pull_piece_v2();
    SealedFailure pull_piece_ahead();
    SealedFailure read_commitment();
    SealedFailure check_length();
    SealedFailure check_after_final();
    SealedFailure take_plain(std::uint8_t* to, std::size_t size);
    SealedFailure check_against_public() const;
    SealedFailure damage(const std::string& what) const;
    SealedFailure piece_damage(int fault, std::uint64_t index, const Failure& reason) const;
    SealedFailure piece_fails(std::uint64_t index, std::size_t got, std::size_t overhead) const;
    std::optional<std::uint32_t> record_at(std::uint64_t plain_offset) const;
    void start_pieces_ahead();

    ByteSource& source_;
    const PositionedSource* positioned_ = nullptr;
    SealedFailure failure_;
    State state_ = State::fresh;
    PublicHeader header_;
    std::vector<std::uint8_t> public_header_; // until it is no longer needed
    std::array<std::uint8_t, 32> checksum_{};
    std::vector<std::uint8_t> password_slot_;
    std::vector<std::uint8_t> admin_slot_;
    std::vector<std::uint8_t> payload_salt_;
    std::array<std::uint8_t, 32> commitment_{};
    bool commitment_read_ = false;
    FileKey file_key_;
    SecretBytes stream_state_; // version 1
    Listing listing_;
    std::vector<std::uint8_t> sealed_piece_;
    std::vector<std::uint8_t> piece_;
    const std::uint8_t* plain_ = nullptr; // the current piece's plain bytes
    std::size_t piece_filled_ = 0;
    std::size_t piece_taken_ = 0;
    std::uint64_t pieces_read_ = 0;
    bool final_seen_ = false;
    bool total_known_ = false;
    std::uint64_t plain_read_ = 0;
    std::uint64_t plain_total_ = 0; // known once the listing is read
    std::uint64_t listing_length_ = 0;
    std::vector<std::uint64_t> record_starts_; // version 2: plain offset of each record
    std::uint32_t record_ = 0;
    std::uint64_t record_offset_ = 0;
    unsigned threads_ = 0;
    bool random_access_ = false;
    std::unique_ptr<Pieces> pieces_; // version 2: keys, and the pieces opened ahead
};

} // namespace rux::sealed

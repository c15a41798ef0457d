#pragma once
// Writes a sealed container in one pass: public header, stream header, then the private
// listing and the contents through the stream in pieces of piece_size.

#include "rux/sealed/format.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace rux::sealed {

/// Where the container's bytes go, in order: every byte taken, or why not.
using ByteSink = std::function<Failure(std::span<const std::uint8_t>)>;
/// A sink that writes whole to a file descriptor (write_fully).
ByteSink file_sink(int fd);

/// What the merge job knows once it has listed its files.
struct SealRequest {
    std::string_view password; // UTF-8 as typed; normalised here
    int hide_flags = 0;
    const Listing* listing = nullptr; // names and sizes, before any contents are read
    std::optional<AdminPublicKey> admin_key;
};

/// The length begin() and finish() write for this listing, hide flags and slots; 0 when the
/// listing is one the format cannot hold (begin() says why).
std::uint64_t sealed_container_size(const Listing& listing, int hide_flags, bool admin_slot);

/// The container cannot be rewritten once written (the stream binds every byte to the ones
/// before it), so the listed sizes are a promise: append() refuses bytes beyond a record's
/// size and end_record() refuses a record that is short, both with size_changed and the
/// record's index. The job then fails that merge (or starts it again from listing) and
/// removes what was written. After any failure every later call gives the same failure.
class SealedWriter {
public:
    explicit SealedWriter(ByteSink sink);
    SealedWriter(const SealedWriter&) = delete;
    SealedWriter& operator=(const SealedWriter&) = delete;
    ~SealedWriter();

    /// Checks the request, derives the password's key (Argon2id, default_kdf_limits), makes a
    /// fresh salt, file key, stream header and admin-slot ephemeral key, and writes everything
    /// up to the first contents byte (the listing's pieces, as far as they are full).
    SealedFailure begin(const SealRequest& request);
    /// Bytes of the current record; never more than it still lacks.
    SealedFailure append(std::span<const std::uint8_t> bytes);
    /// The current record is complete: the next bytes belong to the next one.
    SealedFailure end_record();
    /// Every record ended: writes the final piece and wipes the key and the stream state.
    SealedFailure finish();

    /// Index of the record that append() fills.
    std::uint32_t current_record() const { return current_record_; }
    /// Bytes the current record still lacks.
    std::uint64_t record_left() const { return record_left_; }
    /// The container's length once finished (known from begin() on).
    std::uint64_t total_size() const { return total_size_; }

private:
    SealedFailure fail(SealedFailure failure);
    SealedFailure write_out(std::span<const std::uint8_t> bytes);
    SealedFailure feed(std::span<const std::uint8_t> bytes);
    SealedFailure push_piece();
    void wipe();

    ByteSink sink_;
    SealedFailure failure_;
    enum class State { fresh, writing, finished } state_ = State::fresh;
    SecretBytes stream_state_;
    std::vector<std::uint8_t> public_header_; // the first piece's additional data
    std::vector<std::uint64_t> record_sizes_;
    std::uint32_t current_record_ = 0;
    std::uint64_t record_left_ = 0;
    std::uint64_t plain_total_ = 0;
    std::uint64_t plain_pushed_ = 0;
    std::uint64_t total_size_ = 0;
    std::vector<std::uint8_t> piece_;
    std::size_t piece_filled_ = 0;
    std::vector<std::uint8_t> sealed_piece_;
};

} // namespace rux::sealed

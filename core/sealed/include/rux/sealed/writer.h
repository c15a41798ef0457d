#pragma once
// Writes a sealed container (always version 2) in one pass: public header, key commitment,
// then the private listing and the contents in pieces of piece_size, each sealed on its own.

#include "rux/sealed/format.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace rux::sealed {

/// Where the container's bytes go, in order, always on the thread that called the writer:
/// empty when every byte was taken, else the reason (the writer gives it on as it is).
using ByteSink = std::function<Failure(std::span<const std::uint8_t>)>;
/// A sink that writes whole to a file descriptor (write_fully): "cannot write the container:
/// <reason>" with its errno.
ByteSink file_sink(int fd);

/// What the merge job knows once it has listed its files.
struct SealRequest {
    std::string_view password; // UTF-8 as typed; normalised here
    int hide_flags = 0;
    const Listing* listing = nullptr; // names and sizes, before any contents are read
    std::optional<AdminPublicKey> admin_key;
    /// Worker threads that seal pieces while the caller's thread fills the next ones; the sink
    /// still gets every piece in order on the caller's thread. 0 seals on the caller's thread.
    unsigned threads = 0;
};

/// The length begin() and finish() write for this listing, hide flags and slots; 0 when the
/// listing is one the format cannot hold (begin() says why).
std::uint64_t sealed_container_size(const Listing& listing, int hide_flags, bool admin_slot);

/// The listing goes first and fixes where every piece ends, so the listed sizes are a promise:
/// append() refuses bytes beyond a record's size and end_record() refuses a record that is short,
/// both with size_changed and the record's index. The job then fails that merge (or starts it again
/// from listing) and removes what was written. After any failure every later call gives the same
/// failure.
class SealedWriter {
public:
    explicit SealedWriter(ByteSink sink);
    SealedWriter(const SealedWriter&) = delete;
    SealedWriter& operator=(const SealedWriter&) = delete;
    ~SealedWriter();

    /// Checks the request, derives the password's key (Argon2id, default_kdf_limits), makes a
    /// fresh salt, file key, payload salt and admin-slot ephemeral key, and writes everything
    /// up to the first contents byte (the listing's pieces, as far as they are full and
    /// sealed). With request.threads, the workers start here.
    SealedFailure begin(const SealRequest& request);
    /// Bytes of the current record; never more than it still lacks.
    SealedFailure append(std::span<const std::uint8_t> bytes);
    /// The current record is complete: the next bytes belong to the next one.
    SealedFailure end_record();
    /// Every record ended: writes the final piece, waits for every piece in flight, writes
    /// them, then stops the workers and wipes the keys.
    SealedFailure finish();

    /// Index of the record that append() fills.
    std::uint32_t current_record() const { return current_record_; }
    /// Bytes the current record still lacks.
    std::uint64_t record_left() const { return record_left_; }
    /// The container's length once finished (known from begin() on).
    std::uint64_t total_size() const { return total_size_; }

private:
    struct Pieces;
    SealedFailure fail(SealedFailure failure);
    SealedFailure write_out(std::span<const std::uint8_t> bytes);
    SealedFailure feed(std::span<const std::uint8_t> bytes);
    SealedFailure push_piece();
    SealedFailure write_sealed(bool wait_for_all);
    void wipe();

    ByteSink sink_;
    SealedFailure failure_;
    enum class State { fresh, writing, finished } state_ = State::fresh;
    std::vector<std::uint64_t> record_sizes_;
    std::uint32_t current_record_ = 0;
    std::uint64_t record_left_ = 0;
    std::uint64_t plain_total_ = 0;
    std::uint64_t plain_pushed_ = 0;
    std::uint64_t pieces_pushed_ = 0;
    std::uint64_t total_size_ = 0;
    std::size_t piece_filled_ = 0;
    std::unique_ptr<Pieces> pieces_; // keys, workers and the pieces in flight
};

} // namespace rux::sealed

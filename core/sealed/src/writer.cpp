/*
 * Encrypts a listing and the contents of its files into one container and hands the bytes to a
 * sink in stream order. Calls run begin(), then append() as often as needed and end_record() once
 * for each listed file, then finish(). begin() writes a header and a commitment, then starts a
 * plain stream made of the full listing followed by the file bytes. feed() cuts that stream into
 * pieces, push_piece() passes them to the pipeline for sealing, and write_sealed() sends them on
 * oldest first. The first failure ends the writer, and later calls return it again.
 */
#include "rux/sealed/writer.h"

#include "kdf.h"
#include "layout.h"
#include "pieces.h"
#include "pipeline.h"
#include "rux/posix_file.h"
#include "wire.h"

#include <algorithm>
#include <sodium.h>

namespace rux::sealed {
namespace {

using namespace detail;

SealedFailure refused(std::string message) {
    return {Problem::request_refused, std::move(message)};
}

// The listing's length in the stream, or a refusal of what the format cannot hold.
SealedFailure check_listing(const Listing& listing, std::uint64_t& listing_bytes,
                            std::uint64_t& contents_bytes) {
    // Name lengths are counted in bytes, not characters. An empty display name passes, while an
    // empty stored name is refused below.
    if (listing.display_name.size() > max_display_name_bytes ||
        !is_clean_utf8(listing.display_name))
        return refused("The container's name is not UTF-8 text of at most " +
                       std::to_string(max_display_name_bytes) + " bytes.");
    if (listing.records.size() > max_records)
        return refused("More than " + std::to_string(max_records) +
                       " files cannot go into one container.");
    // Two bytes of name length, the name, and four bytes for the record count. A display name of 3
    // bytes gives 9; one record with a 5-byte name then adds 2 + 5 + 8 = 15, making 24. begin()
    // must feed exactly these fields, because the final piece is found from this total.
    listing_bytes = 2 + listing.display_name.size() + 4;
    contents_bytes = 0;
    for (const Record& record : listing.records) {
        const std::size_t length = record.stored_name.size();
        if (length == 0 || length > max_stored_name_bytes || !is_clean_utf8(record.stored_name))
            return refused("The stored name \"" + record.stored_name +
                           "\" is not UTF-8 text of 1 to " + std::to_string(max_stored_name_bytes) +
                           " bytes.");
        listing_bytes += 2 + length + 8;
        if (listing_bytes > max_listing_bytes)
            return refused("The list of files is too long for one container.");
        // Compared by subtraction because adding first could wrap around 64 bits. contents_bytes
        // never passes max_record_size, so the difference cannot go below zero.
        if (record.size > max_record_size - contents_bytes)
            return refused("The files are too large for one container.");
        contents_bytes += record.size;
    }
    // The listing and the contents share one plain stream, so the limit applies to their sum as
    // well.
    if (contents_bytes > max_record_size - listing_bytes)
        return refused("The files are too large for one container.");
    return {};
}

// Writes the part of the listing that stays readable in the header, leaving out what the flags
// hide. The sealed stream carries the full listing whatever the flags say. sealed_container_size()
// measures the output of this same function, which keeps its result in step with begin().
void put_public_listing(std::vector<std::uint8_t>& out, int hide_flags, const Listing& listing) {
    if (shows(hide_flags, hide_name))
        wire::put_text(out, listing.display_name);
    if (shows_count_field(hide_flags))
        wire::put<std::uint32_t>(out, static_cast<std::uint32_t>(listing.records.size()));
    if (!shows_records(hide_flags))
        return;
    for (const Record& record : listing.records) {
        if (shows(hide_flags, hide_names))
            wire::put_text(out, record.stored_name);
        if (shows(hide_flags, hide_sizes))
            wire::put<std::uint64_t>(out, record.size);
    }
}

// Pieces in flight per worker: enough to keep every worker busy while the sink writes.
constexpr std::size_t pieces_per_worker = 16;
// Bounds the memory held by waiting pieces to 32 MiB of sealed bytes, however many threads are
// asked for.
constexpr std::size_t most_pieces_in_flight = (std::size_t{32} << 20) / (v2::sealed_piece_size);

// Without worker threads a single slot is enough. With 2 threads the answer is 32 slots, or the
// cap above if that is lower.
std::size_t pieces_in_flight(unsigned threads) {
    return threads == 0 ? 1
                        : std::min<std::size_t>(most_pieces_in_flight,
                                                pieces_per_worker * std::size_t{threads});
}

} // namespace

// Works out the container's full size before anything is written. A listing that begin() would
// refuse gives 0. The header sum has to follow the layout built in begin(): a field added there
// must be counted here too.
std::uint64_t sealed_container_size(const Listing& listing, int hide_flags, bool admin_slot) {
    std::uint64_t listing_bytes = 0;
    std::uint64_t contents_bytes = 0;
    if (check_listing(listing, listing_bytes, contents_bytes))
        return 0;
    std::vector<std::uint8_t> public_listing;
    put_public_listing(public_listing, hide_flags, listing);
    const std::size_t header = v2::fixed_part_size + (admin_slot ? admin_slot_size : 0) +
                               public_listing.size() + checksum_size;
    return v2::container_size(header, listing_bytes + contents_bytes);
}

// The sink keeps only the descriptor number and does not close it, so the caller must hold the
// file open for as long as the sink is in use.
ByteSink file_sink(int fd) {
    return [fd](std::span<const std::uint8_t> bytes) {
        return write_fully(fd, bytes.data(), bytes.size()).about("cannot write the container");
    };
}

// The keys of the pieces and the pieces on their way to the sink. The pipeline goes first
// when this is destroyed: its workers use the keys.
struct SealedWriter::Pieces {
    // The pipeline's sealing function holds a reference to these keys. They must keep their
    // address and value once the pipeline exists.
    v2::PieceKeys keys;
    std::unique_ptr<PiecePipeline> pipeline;
    PiecePipeline::Slot* filling = nullptr; // next_free(), being filled by the caller
};

SealedWriter::SealedWriter(ByteSink sink) : sink_(std::move(sink)) {}

SealedWriter::~SealedWriter() {
    wipe();
}

void SealedWriter::wipe() {
    // Stops the workers, wipes the pieces in flight and the payload key.
    pieces_.reset();
}

// Keeps the first failure and returns that one, even when called with another. wipe() destroys
// pieces_, so pipeline and slot references held by callers are dead afterwards and they must
// return at once.
SealedFailure SealedWriter::fail(SealedFailure failure) {
    if (!failure_)
        failure_ = std::move(failure);
    wipe();
    state_ = State::finished;
    return failure_;
}

// A sink failure has already gone through fail() when this returns, so callers just pass it up.
SealedFailure SealedWriter::write_out(std::span<const std::uint8_t> bytes) {
    if (Failure failure = sink_(bytes))
        return fail({Problem::write_failed, failure.message(), failure.error_number()});
    return {};
}

// Takes a writer through its one start. All checks of the request and the key derivation come
// before the first write_out(), so a refused request leaves the sink untouched. The listing is
// needed only during this call, since the record sizes are copied for later.
SealedFailure SealedWriter::begin(const SealRequest& request) {
    if (failure_)
        return failure_;
    if (state_ != State::fresh || request.listing == nullptr)
        return fail({Problem::out_of_order, "The sealed writer was started twice."});
    if (!sodium_ready())
        return fail({Problem::no_crypto, "The encryption library cannot be started."});
    // Checked before the flags are cut down to one header byte, where higher bits would vanish
    // silently.
    if ((request.hide_flags & ~all_hide_flags) != 0)
        return fail(refused("Unknown hide flags."));
    const Listing& listing = *request.listing;
    std::uint64_t listing_bytes = 0;
    std::uint64_t contents_bytes = 0;
    if (SealedFailure failure = check_listing(listing, listing_bytes, contents_bytes))
        return fail(std::move(failure));
    SecretBytes password;
    if (SealedFailure failure = normalise_password(request.password, password))
        return fail(std::move(failure));

    // A fresh salt for each container makes the same password give a different key each time.
    std::array<std::uint8_t, salt_size> salt{};
    randombytes_buf(salt.data(), salt.size());
    SecretBytes password_key;
    if (SealedFailure failure = derive_key(password, salt, default_kdf_limits, password_key))
        return fail(std::move(failure));
    password.reset();
    // The contents depend on this random key, not on the password directly. The password slot and
    // the optional admin slot each hold a copy of it, so either one is enough to recover it.
    SecretBytes file_key(file_key_size);
    randombytes_buf(file_key.data(), file_key.size());

    std::vector<std::uint8_t> header;
    // The order of these writes is the header's format. The salt and the limits stand in clear
    // because the password key must be derived from them before the slot can be opened.
    wire::put_bytes(header, magic);
    header.push_back(format_version);
    header.push_back(static_cast<std::uint8_t>(request.hide_flags));
    header.push_back(request.admin_key ? slot_admin : 0);
    header.push_back(kdf_argon2id13);
    wire::put<std::uint32_t>(header, default_kdf_limits.opslimit);
    wire::put<std::uint32_t>(header, default_kdf_limits.memlimit_kib);
    wire::put_bytes(header, salt);
    // The slot begins with its random nonce, and the encrypted file key with its authentication
    // tag follows. The nonce must be filled in before the encryption call reads it.
    std::array<std::uint8_t, password_slot_size> password_slot{};
    randombytes_buf(password_slot.data(), slot_nonce_size);
    crypto_secretbox_easy(password_slot.data() + slot_nonce_size, file_key.data(), file_key.size(),
                          password_slot.data(), password_key.data());
    password_key.reset();
    wire::put_bytes(header, password_slot);
    std::array<std::uint8_t, v2::payload_salt_size> payload_salt{};
    randombytes_buf(payload_salt.data(), payload_salt.size());
    wire::put_bytes(header, payload_salt);
    if (request.admin_key) {
        std::array<std::uint8_t, admin_slot_size> admin_slot{};
        // A sealed box needs only the recipient's public key, so no admin secret is involved in
        // writing a container.
        if (crypto_box_seal(admin_slot.data(), file_key.data(), file_key.size(),
                            request.admin_key->data()) != 0)
            return fail(refused("The admin public key cannot be used."));
        wire::put_bytes(header, admin_slot);
    }
    put_public_listing(header, request.hide_flags, listing);
    std::array<std::uint8_t, checksum_size> checksum{};
    // An unkeyed hash over all header bytes before it, so the header can be checked for damage
    // without a password.
    crypto_generichash(checksum.data(), checksum.size(), header.data(), header.size(), nullptr, 0);
    wire::put_bytes(header, checksum);

    // push_piece() compares its running count with this total to recognise the final piece.
    plain_total_ = listing_bytes + contents_bytes;
    total_size_ = v2::container_size(header.size(), plain_total_);
    record_sizes_.reserve(listing.records.size());
    for (const Record& record : listing.records)
        record_sizes_.push_back(record.size);

    pieces_ = std::make_unique<Pieces>();
    // The commitment and the header hash take the complete header, checksum included, so they come
    // after its last byte is added. Everything that needs the file key is derived here, before it
    // is dropped.
    const v2::Digest commitment = v2::commitment(file_key.bytes(), header);
    pieces_->keys.payload_key = v2::payload_key(file_key.bytes(), payload_salt);
    pieces_->keys.header_hash = v2::header_hash(header);
    file_key.reset();
    if (SealedFailure failure = write_out(header))
        return failure;
    if (SealedFailure failure = write_out(commitment))
        return failure;
    const v2::PieceKeys& keys = pieces_->keys;
    // Workers seal each slot in place: slot.length plain bytes become slot.length + piece_overhead
    // bytes in the same buffer, which is why slots have the sealed size.
    pieces_->pipeline = std::make_unique<PiecePipeline>(
        request.threads, pieces_in_flight(request.threads), v2::sealed_piece_size,
        [&keys](PiecePipeline::Slot& slot) {
            v2::seal(keys, slot.index, slot.final, slot.bytes.data(), slot.length);
        });

    state_ = State::writing;
    std::vector<std::uint8_t> field;
    // One scratch vector serves all fields because feed() copies the bytes into a slot before
    // returning.
    const auto feed_field = [&](auto put) {
        field.clear();
        put(field);
        return feed(field);
    };
    SealedFailure failure =
        feed_field([&](auto& out) { wire::put_text(out, listing.display_name); });
    if (!failure)
        failure = feed_field([&](auto& out) {
            wire::put<std::uint32_t>(out, static_cast<std::uint32_t>(listing.records.size()));
        });
    for (std::size_t i = 0; !failure && i < listing.records.size(); ++i)
        failure = feed_field([&](auto& out) {
            wire::put_text(out, listing.records[i].stored_name);
            wire::put<std::uint64_t>(out, listing.records[i].size);
        });
    if (failure)
        return failure;
    current_record_ = 0;
    record_left_ = record_sizes_.empty() ? 0 : record_sizes_[0];
    return {};
}

// Needs the pipeline made by begin(). Input may be split anywhere: with 10 bytes of room left in a
// piece, 25 bytes fill it with 10, push it, and put 15 in the next slot. A slot is claimed only
// when there are bytes for it, so no empty piece arises.
SealedFailure SealedWriter::feed(std::span<const std::uint8_t> bytes) {
    PiecePipeline& pipeline = *pieces_->pipeline;
    while (!bytes.empty()) {
        if (pieces_->filling == nullptr) {
            // Every slot in flight: the oldest is written first, to make room.
            if (pipeline.full()) {
                // oldest_ready() is not asked here, so this relies on oldest() handing back a
                // piece whose sealing is done. The slot is released only after the sink has taken
                // its bytes.
                const PiecePipeline::Slot& oldest = pipeline.oldest();
                if (SealedFailure failure =
                        write_out({oldest.bytes.data(), oldest.length + v2::piece_overhead}))
                    return failure;
                pipeline.release_oldest();
            }
            pieces_->filling = &pipeline.next_free();
        }
        const std::size_t taken = std::min(piece_size - piece_filled_, bytes.size());
        std::copy_n(bytes.data(), taken, pieces_->filling->bytes.data() + piece_filled_);
        piece_filled_ += taken;
        bytes = bytes.subspan(taken);
        if (piece_filled_ == piece_size)
            if (SealedFailure failure = push_piece())
                return failure;
    }
    return {};
}

// The slot's index, length and final mark must be set before submit(), since a worker may read
// them from then on. With a total of 100 and pieces of 64, the first gives 0 + 64 and is not
// final; the second gives 64 + 36 = 100 and is.
SealedFailure SealedWriter::push_piece() {
    PiecePipeline::Slot& slot = *pieces_->filling;
    slot.index = pieces_pushed_++;
    slot.length = piece_filled_;
    // The final piece is the one that brings the plain bytes to the listed total.
    slot.final = plain_pushed_ + piece_filled_ == plain_total_;
    plain_pushed_ += piece_filled_;
    piece_filled_ = 0;
    pieces_->filling = nullptr;
    pieces_->pipeline->submit();
    return write_sealed(false);
}

// Sealed pieces go to the sink oldest first: those whose work is done, or all of them.
SealedFailure SealedWriter::write_sealed(bool wait_for_all) {
    PiecePipeline& pipeline = *pieces_->pipeline;
    // Stops at the first unfinished piece even if later ones are ready, because the sink must
    // receive them in index order.
    while (!pipeline.empty() && (wait_for_all || pipeline.oldest_ready())) {
        const PiecePipeline::Slot& oldest = pipeline.oldest();
        if (SealedFailure failure =
                write_out({oldest.bytes.data(), oldest.length + v2::piece_overhead}))
            return failure;
        pipeline.release_oldest();
    }
    return {};
}

// A file may arrive in several calls, each counted against its listed size. An empty call after
// the last file is accepted and does nothing.
SealedFailure SealedWriter::append(std::span<const std::uint8_t> bytes) {
    if (failure_)
        return failure_;
    if (state_ != State::writing || current_record_ >= record_sizes_.size()) {
        if (state_ == State::writing && bytes.empty())
            return {};
        return fail({Problem::out_of_order, "Bytes given after the last file."});
    }
    // Tested before feeding, so no byte of an oversized call enters the stream. With 10 bytes
    // listed and 7 given, a call with 4 more is refused whole.
    if (bytes.size() > record_left_)
        return fail({Problem::size_changed,
                     "A file grew after it was listed: it has more bytes than the " +
                         std::to_string(record_sizes_[current_record_]) + " listed.",
                     0, current_record_});
    record_left_ -= bytes.size();
    return feed(bytes);
}

// Must be called for empty files too, as nothing else moves on to the next record.
SealedFailure SealedWriter::end_record() {
    if (failure_)
        return failure_;
    if (state_ != State::writing || current_record_ >= record_sizes_.size())
        return fail({Problem::out_of_order, "A file ended after the last file."});
    if (record_left_ != 0)
        return fail({Problem::size_changed,
                     "A file shrank after it was listed: " + std::to_string(record_left_) +
                         " of its " + std::to_string(record_sizes_[current_record_]) +
                         " listed bytes are missing.",
                     0, current_record_});
    ++current_record_;
    record_left_ = current_record_ < record_sizes_.size() ? record_sizes_[current_record_] : 0;
    return {};
}

// Once each record has ended at its listed size, the bytes still waiting complete the total, so
// the piece pushed here is marked final. Even an empty listing has 6 plain bytes, so a container
// has at least one piece.
SealedFailure SealedWriter::finish() {
    if (failure_)
        return failure_;
    if (state_ != State::writing || current_record_ != record_sizes_.size())
        return fail({Problem::out_of_order, "The container was finished before its last file."});
    // A listing and contents that end on a piece boundary were sealed by feed() already.
    if (piece_filled_ > 0)
        if (SealedFailure failure = push_piece())
            return failure;
    // Waits for all remaining pieces; wiping earlier would discard those not yet written.
    if (SealedFailure failure = write_sealed(true))
        return failure;
    wipe();
    state_ = State::finished;
    return {};
}

} // namespace rux::sealed

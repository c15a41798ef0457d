/*
 * Reads a sealed container in stages: public header, file key, sealed listing, then the files'
 * contents. state_ enforces that order, and the first failure passed to fail() is kept and ends
 * sequential reading. take_plain() and next() draw from one current piece, described by plain_,
 * piece_filled_ and piece_taken_, which pull_piece() replaces from a version 1 stream, a version 2
 * read in order, or a version 2 slot opened ahead by PiecePipeline. Once a version 2 listing is
 * read from a source with offsets, open_piece() and read_record() open pieces independently of
 * that sequential position.
 */
#include "rux/sealed/reader.h"

#include "kdf.h"
#include "layout.h"
#include "pieces.h"
#include "pipeline.h"
#include "wire.h"

#include <algorithm>
#include <sodium.h>
#include <type_traits>

namespace rux::sealed {
namespace {

using namespace detail;

// The secretstream state lives inside SecretBytes so that it is held like the other secrets. The
// buffer must already have the size of that state, which read_listing() gives it before the first
// pull.
crypto_secretstream_xchacha20poly1305_state* stream_of(SecretBytes& state) {
    return reinterpret_cast<crypto_secretstream_xchacha20poly1305_state*>(state.data());
}

SealedFailure damaged_header(const std::string& what) {
    return {Problem::damaged_header, "The sealed container's header is damaged: " + what + "."};
}

// Only for a source whose failure() is set: the message and the system's error number both come
// from it.
SealedFailure unreadable(const ByteSource& source) {
    return {Problem::unreadable, "The file cannot be read: " + source.failure().message() + ".",
            source.failure().error_number()};
}

// The public header as it is read: every byte kept (it is the first piece's additional data
// and what the checksum covers), the variable part bounded before anything is read for it.
class HeaderInput {
public:
    // Both references are kept, so the source and the byte vector must outlive this object.
    HeaderInput(ByteSource& source, std::vector<std::uint8_t>& bytes)
        : source_(source), bytes_(bytes) {}

    // The next size bytes, or a failure when the file ends or cannot be read.
    SealedFailure take(std::size_t size, const std::uint8_t*& taken) {
        // Appends to the header bytes and points taken at the new part. The pointer holds only
        // until the next take(), whose resize may move the whole vector, so callers copy what they
        // need first.
        const std::size_t start = bytes_.size();
        bytes_.resize(start + size);
        const std::size_t got = source_.read(bytes_.data() + start, size);
        // A failed read may also come back short, so the source's failure is asked for before the
        // count; otherwise an I/O error would be reported as a damaged header.
        if (source_.failure())
            return unreadable(source_);
        if (got < size)
            return damaged_header("the file ends inside it");
        taken = bytes_.data() + start;
        return {};
    }
    // Goes through take_variable(), so the bytes of counts, sizes and length prefixes use up the
    // listing's allowance as names do.
    template <typename Unsigned> SealedFailure take_number(Unsigned& value) {
        const std::uint8_t* taken = nullptr;
        if (SealedFailure failure = take_variable(sizeof(Unsigned), taken))
            return failure;
        value = wire::get<Unsigned>(taken);
        return {};
    }
    // A length-prefixed UTF-8 text of min_length to max_length bytes.
    SealedFailure take_text(std::size_t min_length, std::size_t max_length, std::string& text) {
        std::uint16_t length = 0;
        if (SealedFailure failure = take_number(length))
            return failure;
        // Checked before the text is read, so a bad length costs no read and no growth of the
        // header bytes.
        if (length < min_length || length > max_length)
            return damaged_header("a name's length is out of range");
        const std::uint8_t* taken = nullptr;
        if (SealedFailure failure = take_variable(length, taken))
            return failure;
        // Copied out, because the next take() may move the bytes that taken points to.
        text.assign(reinterpret_cast<const char*>(taken), length);
        if (!is_clean_utf8(text))
            return damaged_header("a name is not UTF-8 text");
        return {};
    }
    // Part of the public listing, which is never longer than a private one may be.
    SealedFailure take_variable(std::size_t size, const std::uint8_t*& taken) {
        // Adds up over the whole listing, not per field, and is compared before take() resizes
        // anything. The fixed parts of the header call take() directly and do not count here.
        variable_ += size;
        if (variable_ > max_listing_bytes)
            return damaged_header("its list of files is too long");
        return take(size, taken);
    }

private:
    ByteSource& source_;
    std::vector<std::uint8_t>& bytes_;
    std::size_t variable_ = 0;
};

// Reads the shown fields in their stored order: display name, record count, then for each record
// its name and its size. What the flags hide stays an empty optional, which check_against_public()
// later takes as nothing to compare.
SealedFailure read_public_listing(HeaderInput& input, PublicHeader& header) {
    const int flags = header.hide_flags;
    // The optional is filled before the text is read, so a name that is shown but empty differs
    // from one that is hidden.
    if (shows(flags, hide_name)) {
        header.display_name.emplace();
        if (SealedFailure failure =
                input.take_text(0, max_display_name_bytes, *header.display_name))
            return failure;
    }
    std::uint32_t count = 0;
    if (shows_count_field(flags)) {
        if (SealedFailure failure = input.take_number(count))
            return failure;
        if (count > max_records)
            return damaged_header("it lists more files than a container may hold");
    }
    // Follows the hide_count flag, not whether a count was read: a count needed only to walk the
    // records is not passed on as file_count.
    if (shows(flags, hide_count))
        header.file_count = count;
    if (!shows_records(flags))
        return {};
    // The lists are created even when count is 0, so an empty shown list is still compared with
    // the sealed one.
    if (shows(flags, hide_names))
        header.file_names.emplace();
    if (shows(flags, hide_sizes))
        header.file_sizes.emplace();
    // Every record takes bytes from the file, so the count cannot make this loop or these
    // lists outgrow what the file holds.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (header.file_names) {
            std::string name;
            if (SealedFailure failure = input.take_text(1, max_stored_name_bytes, name))
                return failure;
            header.file_names->push_back(std::move(name));
        }
        if (header.file_sizes) {
            std::uint64_t size = 0;
            if (SealedFailure failure = input.take_number(size))
                return failure;
            if (size > max_record_size)
                return damaged_header("a file's size is out of range");
            header.file_sizes->push_back(size);
        }
    }
    return {};
}

// What opening one version 2 piece found.
enum PieceFault : int {
    // Must stay 0: a pipeline slot's fault starts at 0, and that value means the work went well.
    piece_whole = 0,
    piece_unreadable,
    piece_cut,
    piece_unverified,
    piece_followed
};

// Pieces in flight per worker, and at most in all (32 MiB of slots).
constexpr std::size_t pieces_per_worker = 16;
constexpr std::size_t most_pieces_in_flight = (std::size_t{32} << 20) / (v2::sealed_piece_size + 1);

// Reads piece index of a stream of plain_total bytes by its offset and opens it in place in
// bytes (room for a whole sealed piece and one byte more): its place, length and whether it
// is final all follow from plain_total, never from the file.
int open_at(const PositionedSource& source, const v2::PieceKeys& keys, std::uint64_t stream_start,
            std::uint64_t plain_total, std::uint64_t index, std::uint8_t* bytes,
            std::size_t& length, Failure& reason) {
    // Index + 1 equal to the piece count marks the last piece. With 3 pieces, index 2 is final and
    // indexes 0 and 1 are not.
    const bool final = index + 1 == v2::piece_count(plain_total);
    length = v2::piece_length(plain_total, index);
    const std::size_t sealed = length + v2::piece_overhead;
    // A plain product gives the offset because every piece before the last one is full; only the
    // last may be shorter.
    const std::uint64_t at = stream_start + index * std::uint64_t{v2::sealed_piece_size};
    std::size_t got = 0;
    // The final piece asks for one byte more than it holds: there must be none.
    if (Failure failure = source.read_at(at, {bytes, sealed + (final ? 1 : 0)}, got)) {
        reason = std::move(failure);
        return piece_unreadable;
    }
    // Fewer bytes than the piece must have means that the file ends inside it. This is told apart
    // before opening, which would only report that the piece does not verify.
    if (got < sealed)
        return piece_cut;
    // Opens exactly the piece's own bytes. An extra byte that was read is left out and looked at
    // only afterwards, so a final piece that is itself damaged is reported as such.
    if (!v2::open(keys, index, final, bytes, sealed))
        return piece_unverified;
    if (got > sealed) {
        // The piece verified and its plain bytes already lie in the caller's buffer, but the
        // container as a whole is refused, so they are wiped before the fault is returned.
        sodium_memzero(bytes, sealed);
        return piece_followed;
    }
    return piece_whole;
}

// A piece that failed, found by offset: the record is the caller's to name.
SealedFailure piece_failure(int fault, std::uint64_t index, const Failure& reason,
                            std::optional<std::uint32_t> record) {
    // Turns a PieceFault into the failure the user sees. Piece numbers are counted from 1 in
    // messages, so index 0 is called piece 1.
    std::string what;
    switch (fault) {
    case piece_unreadable:
        return {Problem::unreadable, "The file cannot be read: " + reason.message() + ".",
                reason.error_number()};
    case piece_cut:
        what = "it is cut short";
        break;
    case piece_followed:
        what = "bytes follow its final piece";
        break;
    default:
        what = "piece " + std::to_string(index + 1) + " does not verify";
        break;
    }
    return {Problem::damaged, "The sealed container is damaged: " + what + ".", 0, record};
}

// The fewest plain bytes the stream can hold by what the public header shows: its listing
// (each record at least a one-byte name) and the contents of the sizes it shows. A piece that
// fails where the file ends before these is cut short, not damaged in place; the header only
// words the failure, it decides nothing.
std::uint64_t least_plain_length(const PublicHeader& header) {
    // Adds without wrapping: when more does not fit, the total stays at UINT64_MAX. Sizes shown in
    // the header could otherwise wrap the sum round to a small minimum.
    const auto add = [](std::uint64_t& total, std::uint64_t more) {
        total = more > UINT64_MAX - total ? UINT64_MAX : total + more;
    };
    // The listing starts with a two-byte name length and a four-byte record count, which are there
    // even when both hold zero. With no display name shown and one record named a.txt of 100
    // bytes, the result is 6 + (2 + 8 + 5) + 100 = 121.
    std::uint64_t least = 2 + 4;
    if (header.display_name)
        add(least, header.display_name->size());
    // The first source that is shown gives the count: names, then sizes, then the bare count.
    // read_public_listing() refused counts above max_records, which bounds the loop below.
    const std::size_t count = header.file_names   ? header.file_names->size()
                              : header.file_sizes ? header.file_sizes->size()
                              : header.file_count ? *header.file_count
                                                  : 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Two bytes of name length and eight of size per record, plus the name. A hidden name
        // counts as 1, the shortest that read_listing() accepts.
        add(least, 2 + 8 + (header.file_names ? (*header.file_names)[i].size() : 1));
        if (header.file_sizes)
            add(least, (*header.file_sizes)[i]);
    }
    return least;
}

// Returned as it is, not through fail(), so asking for random access where there is none leaves
// sequential reading usable.
SealedFailure no_random_access() {
    return {Problem::no_random_access,
            "This sealed container can only be read in order, from its start (version 1, or "
            "a source that cannot be read by offset)."};
}

} // namespace

// Version 2's keys, and the pieces next() opens ahead on worker threads. The pipeline goes
// first when this is destroyed: its workers use the keys.
struct SealedReader::Pieces {
    // The workers hold a reference to these keys, so they must stay at one address while ahead
    // exists.
    v2::PieceKeys keys;
    std::uint64_t stream_start = 0; // the public header, then the commitment
    std::unique_ptr<PiecePipeline> ahead;
    // Set on the first attempt even when no pipeline results, so next() does not try again for
    // every part.
    bool ahead_started = false;
    bool holding = false; // the oldest slot is the piece next() gives parts of
    // The next index to submit. It runs ahead of pieces_read_, which counts the pieces already
    // taken back.
    std::uint64_t next_to_open = 0;
};

// Compares the leading magic bytes only. Fewer bytes than the magic give false, so a short prefix
// of a file may be passed.
bool starts_as_sealed(std::span<const std::uint8_t> first_bytes) {
    return first_bytes.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), first_bytes.begin());
}

// positioned_ is null for a source that cannot be read by offset; that rules out both random
// access and opening pieces ahead. The source is kept by reference and must outlive the reader.
SealedReader::SealedReader(ByteSource& source)
    : source_(source), positioned_(source.positioned()) {}

SealedReader::~SealedReader() {
    // Workers stop before the buffers and keys they use go.
    pieces_.reset();
    if (!piece_.empty())
        sodium_memzero(piece_.data(), piece_.size());
    if (!sealed_piece_.empty())
        sodium_memzero(sealed_piece_.data(), sealed_piece_.size());
}

// Ends sequential reading: drops the file key, stops the workers, wipes the buffers and moves to
// State::ended. It returns the kept failure_, so if one is already set the caller gets that first
// one and not its argument.
SealedFailure SealedReader::fail(SealedFailure failure) {
    if (!failure_)
        failure_ = std::move(failure);
    file_key_ = FileKey();
    stream_state_.reset();
    if (pieces_) {
        // Destroying the pipeline joins its workers and wipes its slots. plain_ may point into one
        // of those slots, so it is cleared further down together with the counters.
        pieces_->ahead.reset();
        pieces_->holding = false;
        // Once random access is open its readers may still be using the keys.
        if (!random_access_)
            pieces_.reset();
    }
    if (!piece_.empty())
        sodium_memzero(piece_.data(), piece_.size());
    if (!sealed_piece_.empty())
        sodium_memzero(sealed_piece_.data(), sealed_piece_.size());
    plain_ = nullptr;
    // Equal counters mean that the current piece has nothing left to give.
    piece_filled_ = piece_taken_ = 0;
    state_ = State::ended;
    return failure_;
}

// The gate at the start of each stage. A kept failure is returned again unchanged. A call in the
// wrong state is itself passed to fail(), so calling read_listing() before unlock(), for instance,
// ends the reader for good.
SealedFailure SealedReader::expect(State state) {
    if (failure_)
        return failure_;
    if (state_ != state)
        return fail({Problem::out_of_order, "The sealed reader was called out of order."});
    if (!sodium_ready())
        return fail({Problem::no_crypto, "The encryption library cannot be started."});
    return {};
}

// Reads the common part, the version 2 payload salt, the admin slot when there is one, the public
// listing and the checksum, in that order. Everything goes through one HeaderInput, so
// public_header_ ends up holding the exact bytes that later get hashed or authenticated.
SealedFailure SealedReader::read_header() {
    if (SealedFailure failure = expect(State::fresh))
        return failure;
    HeaderInput input(source_, public_header_);
    const std::uint8_t* fixed = nullptr;
    // A file too short for the magic is simply not a sealed container, so the damaged header
    // reported by take() is replaced; a real read error is passed on.
    if (SealedFailure failure = input.take(magic.size(), fixed))
        return fail(failure.problem() == Problem::unreadable
                        ? std::move(failure)
                        : SealedFailure{Problem::not_sealed, "This is not a sealed container."});
    if (!starts_as_sealed({fixed, magic.size()}))
        return fail({Problem::not_sealed, "This is not a sealed container."});
    if (SealedFailure failure = input.take(common_part_size - magic.size(), fixed))
        return fail(std::move(failure));
    // The second take() may have moved the vector and points only at its own part. The offsets
    // below count from the start of the header, so the pointer is set again.
    fixed = public_header_.data();
    const std::uint8_t version = fixed[15];
    const std::uint8_t flags = fixed[16];
    const std::uint8_t slots = fixed[17];
    const std::uint8_t kdf = fixed[18];
    // Each version is read by its own layout; no other is read as either.
    if (version != first_format_version && version != format_version)
        return fail({Problem::unsupported, "Sealed containers of version " +
                                               std::to_string(version) +
                                               " are not supported (this program reads versions " +
                                               std::to_string(first_format_version) + " and " +
                                               std::to_string(format_version) + ")."});
    // Unknown bits are refused rather than ignored, because they could change which fields follow
    // and every later read would then start at the wrong place.
    if ((flags & ~all_hide_flags) != 0 || (slots & ~slot_admin) != 0 || kdf != kdf_argon2id13)
        return fail({Problem::unsupported,
                     "The sealed container uses flags, key slots or a key derivation that this "
                     "program does not know."});
    header_.version = version;
    header_.hide_flags = flags;
    header_.has_admin_slot = (slots & slot_admin) != 0;
    header_.limits = {wire::get<std::uint32_t>(fixed + 19), wire::get<std::uint32_t>(fixed + 23)};
    // The limits come from the file and decide what unlock() spends on deriving a key, so they are
    // bounded here, before any password is tried.
    if (!limits_allowed(header_.limits))
        return fail({Problem::limits_out_of_range,
                     "The sealed container's key derivation limits are out of range."});
    // The password slot is the last field of the common part, so its offset is counted back from
    // the end.
    const std::size_t slot_at = common_part_size - password_slot_size;
    password_slot_.assign(fixed + slot_at, fixed + common_part_size);
    if (version == format_version) {
        const std::uint8_t* salt = nullptr;
        if (SealedFailure failure = input.take(v2::payload_salt_size, salt))
            return fail(std::move(failure));
        payload_salt_.assign(salt, salt + v2::payload_salt_size);
    }
    if (header_.has_admin_slot) {
        const std::uint8_t* slot = nullptr;
        if (SealedFailure failure = input.take(admin_slot_size, slot))
            return fail(std::move(failure));
        admin_slot_.assign(slot, slot + admin_slot_size);
    }
    if (SealedFailure failure = read_public_listing(input, header_))
        return fail(std::move(failure));
    // Hashed before the stored checksum is taken, because take() appends that checksum to the same
    // vector and it does not cover itself.
    std::array<std::uint8_t, checksum_size> computed{};
    crypto_generichash(computed.data(), computed.size(), public_header_.data(),
                       public_header_.size(), nullptr, 0);
    const std::uint8_t* stored = nullptr;
    if (SealedFailure failure = input.take(checksum_size, stored))
        return fail(std::move(failure));
    std::copy_n(stored, checksum_size, checksum_.begin());
    // The hash uses no key, so a damaged header is noticed before any password is asked for, and
    // unlock() need not mistake a damaged slot for a wrong password.
    if (computed != checksum_)
        return fail(damaged_header("its checksum does not match"));
    // The length includes the checksum just read, so it is also the offset of whatever follows the
    // header.
    header_.length = public_header_.size();
    state_ = State::header;
    return {};
}

// The commitment lies directly after the header, and reading it moves the source on to the first
// piece. commitment_read_ keeps a further call from consuming bytes of the stream.
SealedFailure SealedReader::read_commitment() {
    if (commitment_read_)
        return {};
    const std::size_t got = source_.read(commitment_.data(), commitment_.size());
    if (source_.failure())
        return fail(unreadable(source_));
    if (got < commitment_.size())
        return fail(damage("it is cut short"));
    commitment_read_ = true;
    return {};
}

// All three unlock() forms end here with a candidate file key. Version 2 checks it against the
// commitment and derives its piece keys; version 1 has no commitment, and its key is first put to
// the test by the stream's first piece.
SealedFailure SealedReader::unlock_with(SecretBytes file_key) {
    if (header_.version == format_version) {
        // Poly1305 does not commit to its key: a crafted file could verify under the keys of
        // both its slots. The header commits to one key, checked before any piece is opened.
        if (SealedFailure failure = read_commitment())
            return failure;
        // Covers the whole public header, checksum included, as well as the key, so public_header_
        // must still be complete here.
        const v2::Digest expected = v2::commitment(file_key.bytes(), public_header_);
        if (crypto_verify_32(expected.data(), commitment_.data()) != 0)
            return fail(damage("its key is not the one its header commits to"));
        pieces_ = std::make_unique<Pieces>();
        pieces_->keys.payload_key = v2::payload_key(file_key.bytes(), payload_salt_);
        pieces_->keys.header_hash = v2::header_hash(public_header_);
        pieces_->stream_start = header_.length + v2::commitment_size;
        // Swapping with an empty vector gives the memory back, which clear() would not do. It has
        // to come after the commitment and the header hash are computed. Version 1 keeps the bytes
        // until its first piece has opened.
        std::vector<std::uint8_t>().swap(public_header_);
    }
    file_key_.key_ = std::move(file_key);
    // Ties the key to this header, so that unlock(const FileKey&) can tell another container's key
    // before using it.
    file_key_.header_checksum_ = checksum_;
    state_ = State::unlocked;
    return {};
}

// A wrong password is returned without fail(), so the state stays State::header and another
// password or an admin key can be tried. A key derivation that fails does end the reader.
SealedFailure SealedReader::unlock(std::string_view password) {
    if (SealedFailure failure = expect(State::header))
        return failure;
    const SealedFailure incorrect{Problem::incorrect_password, "Incorrect password."};
    SecretBytes normalised;
    // A password that no sealed container can have opens none.
    if (normalise_password(password, normalised))
        return incorrect;
    std::array<std::uint8_t, salt_size> salt{};
    std::copy_n(public_header_.data() + salt_at, salt_size, salt.begin());
    SecretBytes password_key;
    if (SealedFailure failure = derive_key(normalised, salt, header_.limits, password_key))
        return fail(std::move(failure));
    normalised.reset();
    SecretBytes file_key(file_key_size);
    // The slot holds its nonce first and the sealed file key after it. secretbox authenticates
    // what it opens, so a non-zero result is how a wrong password shows itself.
    if (crypto_secretbox_open_easy(file_key.data(), password_slot_.data() + slot_nonce_size,
                                   password_slot_size - slot_nonce_size, password_slot_.data(),
                                   password_key.data()) != 0)
        return incorrect;
    return unlock_with(std::move(file_key));
}

// Neither a missing admin slot nor another admin's key goes through fail(), so the container's own
// password can still be tried on the same reader.
SealedFailure SealedReader::unlock(const AdminSecretKey& admin_key) {
    if (SealedFailure failure = expect(State::header))
        return failure;
    if (!header_.has_admin_slot)
        return {Problem::no_admin_slot, "sealed without an admin key: its own password is needed"};
    SecretBytes file_key(file_key_size);
    // The empty key is tested first, so its bytes are never asked for. A sealed box needs both
    // halves of the recipient's key pair to open.
    if (admin_key.empty() ||
        crypto_box_seal_open(file_key.data(), admin_slot_.data(), admin_slot_.size(),
                             admin_key.public_key().data(), admin_key.secret_bytes().data()) != 0)
        return {Problem::other_admin_key,
                "sealed for another admin key: its own password is needed"};
    return unlock_with(std::move(file_key));
}

SealedFailure SealedReader::unlock(const FileKey& key) {
    if (SealedFailure failure = expect(State::header))
        return failure;
    if (key.empty() || key.header_checksum_ != checksum_)
        return {Problem::other_container, "The key given is another container's."};
    // Works on a copy, so the caller's key stays usable. In version 2 it still has to match the
    // commitment.
    return unlock_with(SecretBytes::copy_of(key.secret_bytes()));
}

// Names a record only while contents are being read. Before State::listing, record_ does not yet
// say where the damage lies.
SealedFailure SealedReader::damage(const std::string& what) const {
    std::optional<std::uint32_t> record;
    if (state_ == State::listing)
        record = record_;
    return {Problem::damaged, "The sealed container is damaged: " + what + ".", 0, record};
}

// The same rule for naming a record as damage(), for faults that open_at() found.
SealedFailure SealedReader::piece_damage(int fault, std::uint64_t index,
                                         const Failure& reason) const {
    std::optional<std::uint32_t> record;
    if (state_ == State::listing)
        record = record_;
    return piece_failure(fault, index, reason, record);
}

// A piece of got bytes (its tag included) that does not open. Where the file ends inside it
// and the piece is shorter than it must be (its length known from the listing, or more plain
// bytes known to follow from the public header), the container ends early: it was cut, and
// saying that a piece does not verify would send the user looking for damage.
SealedFailure SealedReader::piece_fails(std::uint64_t index, std::size_t got,
                                        std::size_t overhead) const {
    const std::size_t full = piece_size + overhead;
    bool cut = false;
    // A piece that came in full was not cut, so it is reported as one that does not verify.
    if (got < full) {
        // Earlier pieces were all full, so their plain bytes are a simple product. At index 2 with
        // 50 bytes beyond the overhead, the plain end is 2 * piece_size + 50, and the container
        // was cut if more than that must exist.
        const std::uint64_t plain_before = index * std::uint64_t{piece_size};
        // A fragment no longer than the overhead holds no plain bytes; subtracting regardless
        // would wrap round to a huge length.
        const std::uint64_t plain_here = got > overhead ? got - overhead : 0;
        if (total_known_)
            cut = plain_before + plain_here < plain_total_;
        else
            cut = plain_before + plain_here < least_plain_length(header_);
    }
    return damage(cut ? "it is cut short"
                      : "piece " + std::to_string(index + 1) + " does not verify");
}

// Replaces the current piece; on success plain_, piece_filled_ and piece_taken_ describe the new
// one, and pointers into the previous one no longer hold. Pieces are pulled only when the current
// one is used up, since its rest would be lost.
SealedFailure SealedReader::pull_piece() {
    if (header_.version == first_format_version)
        return pull_piece_v1();
    if (pieces_->ahead)
        return pull_piece_ahead();
    return pull_piece_v2();
}

SealedFailure SealedReader::check_after_final() {
    std::uint8_t extra = 0;
    // A count of 0 means either the end of the file or a failed read, so the source's failure is
    // asked for next. Any byte at all makes the container damaged.
    if (source_.read(&extra, 1) != 0)
        return fail(damage("bytes follow its final piece"));
    if (source_.failure())
        return fail(unreadable(source_));
    return {};
}

SealedFailure SealedReader::pull_piece_v1() {
    if (final_seen_)
        return fail(damage("it ends before its last file does"));
    const std::size_t got = source_.read(sealed_piece_.data(), v1::sealed_piece_size);
    if (source_.failure())
        return fail(unreadable(source_));
    // A piece with no plain bytes is refused too, so a piece that passes always moves plain_read_
    // forward.
    if (got <= v1::piece_overhead)
        return fail(damage("it is cut short"));
    // The public header is the additional data of the first piece only. Opening that piece
    // therefore proves the header unchanged, and the chained stream state ties the later pieces to
    // it.
    const bool first = pieces_read_ == 0;
    unsigned long long plain_length = 0;
    unsigned char tag = 0;
    if (crypto_secretstream_xchacha20poly1305_pull(
            stream_of(stream_state_), piece_.data(), &plain_length, &tag, sealed_piece_.data(), got,
            first ? public_header_.data() : nullptr, first ? public_header_.size() : 0) != 0)
        return fail(piece_fails(pieces_read_, got, v1::piece_overhead));
    // Counted only once the piece has opened, so pieces_read_ is still the index of the failing
    // piece in the line above.
    ++pieces_read_;
    if (first)
        std::vector<std::uint8_t>().swap(public_header_);
    // FINAL is PUSH | REKEY: compared whole, never tested bit by bit.
    final_seen_ = tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL;
    if (!final_seen_ && tag != crypto_secretstream_xchacha20poly1305_TAG_MESSAGE)
        return fail(damage("a piece carries an unknown tag"));
    // Only the final piece may be short. A short one tagged as a message means that the file ends
    // where more should follow.
    if (!final_seen_ && got < sealed_piece_.size())
        return fail(damage("it is cut short"));
    if (final_seen_)
        if (SealedFailure failure = check_after_final())
            return failure;
    plain_read_ += plain_length;
    plain_ = piece_.data();
    piece_filled_ = static_cast<std::size_t>(plain_length);
    piece_taken_ = 0;
    // Until the listing is read there is no total to compare with; read_listing() then makes the
    // same check for the pieces pulled so far.
    if (total_known_)
        return check_length();
    return {};
}

// Reads the next sealed piece in order and opens it in place in sealed_piece_. It serves the
// listing, and the contents too when no pipeline was made.
SealedFailure SealedReader::pull_piece_v2() {
    if (final_seen_)
        return fail(damage("it ends before its last file does"));
    const v2::PieceKeys& keys = pieces_->keys;
    const std::uint64_t index = pieces_read_;
    std::uint8_t* sealed = sealed_piece_.data();
    std::size_t got = 0;
    bool final = false;
    if (total_known_) {
        // Length and final flag follow from the verified listing.
        final = index + 1 == v2::piece_count(plain_total_);
        // Asks for exactly this piece, so that bytes after a final one stay in the source for
        // check_after_final() to find.
        const std::size_t wanted = v2::piece_length(plain_total_, index) + v2::piece_overhead;
        got = source_.read(sealed, wanted);
        if (source_.failure())
            return fail(unreadable(source_));
        if (got < wanted)
            return fail(damage("it is cut short"));
    } else {
        // The listing is not read yet, so neither is the total. A piece that is not final is
        // always full: a shorter one can only be the final piece, and a full one is final
        // only if it does not verify as any other. At most two tries per piece, over at most
        // the pieces that the longest listing fills.
        got = source_.read(sealed, v2::sealed_piece_size);
        if (source_.failure())
            return fail(unreadable(source_));
        if (got <= v2::piece_overhead)
            return fail(damage("it is cut short"));
        // verifies() only tests the tag and leaves the bytes sealed, so open() can still work on
        // the same buffer. If the piece is not final either, open() fails and the piece is
        // reported.
        final = got < v2::sealed_piece_size || !v2::verifies(keys, index, false, sealed, got);
    }
    if (!v2::open(keys, index, final, sealed, got))
        return fail(piece_fails(index, got, v2::piece_overhead));
    ++pieces_read_;
    final_seen_ = final;
    if (final)
        if (SealedFailure failure = check_after_final())
            return failure;
    plain_ = sealed;
    piece_filled_ = got - v2::piece_overhead;
    piece_taken_ = 0;
    // No check_length() is needed here: before the total is known read_listing() makes that check,
    // and afterwards length and final flag are derived from the total.
    plain_read_ += piece_filled_;
    return {};
}

// Called once, from the first next(). Returning without a pipeline is no failure: pull_piece()
// then goes on with pull_piece_v2().
void SealedReader::start_pieces_ahead() {
    Pieces& pieces = *pieces_;
    pieces.ahead_started = true;
    // When final_seen_ is set, the listing's last piece also held all the contents, and nothing is
    // left to open.
    if (threads_ == 0 || positioned_ == nullptr || final_seen_)
        return;
    // Two threads get 16 * 2 = 32 slots, unless the cap on pieces in flight is lower.
    const std::size_t slots =
        std::min<std::size_t>(most_pieces_in_flight, pieces_per_worker * std::size_t{threads_});
    const v2::PieceKeys& keys = pieces.keys;
    const PositionedSource& source = *positioned_;
    const std::uint64_t start = pieces.stream_start;
    const std::uint64_t total = plain_total_;
    pieces.ahead = std::make_unique<PiecePipeline>(
        threads_, slots, v2::sealed_piece_size + 1,
        [&keys, &source, start, total](PiecePipeline::Slot& slot) {
            slot.fault = open_at(source, keys, start, total, slot.index, slot.bytes.data(),
                                 slot.length, slot.failure);
        });
    // Starts after the pieces already read for the listing. The last of those may still hold
    // contents in sealed_piece_, which next() gives out before it pulls from here.
    pieces.next_to_open = pieces_read_;
    const std::uint64_t count = v2::piece_count(plain_total_);
    while (!pieces.ahead->full() && pieces.next_to_open < count) {
        // The index has to be set before submit(), which hands the slot over to a worker. Without
        // any started thread, submit() opens the piece right here.
        pieces.ahead->next_free().index = pieces.next_to_open++;
        pieces.ahead->submit();
    }
}

SealedFailure SealedReader::pull_piece_ahead() {
    if (final_seen_)
        return fail(damage("it ends before its last file does"));
    Pieces& pieces = *pieces_;
    PiecePipeline& ahead = *pieces.ahead;
    const std::uint64_t count = v2::piece_count(plain_total_);
    // The slot given last was kept because plain_ pointed into it. Only now, with all its bytes
    // taken, may it be filled again; releasing it before the loop below also makes room for one
    // more piece.
    if (pieces.holding) {
        ahead.release_oldest();
        pieces.holding = false;
    }
    while (!ahead.full() && pieces.next_to_open < count) {
        ahead.next_free().index = pieces.next_to_open++;
        ahead.submit();
    }
    if (ahead.empty())
        return fail(damage("it ends before its last file does"));
    // Waits until this piece is done. Slots come back in the order of submission, so the contents
    // stay in order whichever worker finishes first.
    const PiecePipeline::Slot& slot = ahead.oldest();
    // Pieces after a failing one may have opened already; none of them is ever given.
    if (slot.fault != piece_whole)
        return fail(piece_damage(slot.fault, slot.index, slot.failure));
    pieces.holding = true;
    ++pieces_read_;
    final_seen_ = slot.index + 1 == count;
    plain_ = slot.bytes.data();
    piece_filled_ = slot.length;
    piece_taken_ = 0;
    plain_read_ += slot.length;
    return {};
}

// Compares the plain bytes of all pieces opened so far with the total. For a total of 100, having
// read 120 is too much, 80 with the final piece seen is too little, and 100 without the final
// piece means that the end is missing.
SealedFailure SealedReader::check_length() {
    if (plain_read_ > plain_total_)
        return fail(damage("its stream goes on past its last file"));
    if (final_seen_ && plain_read_ != plain_total_)
        return fail(damage("it ends before its last file does"));
    if (!final_seen_ && plain_read_ == plain_total_)
        return fail(damage("its final piece is missing"));
    return {};
}

// Copies exactly size bytes, pulling pieces as needed, so a field may lie across a piece boundary.
// Only read_listing() uses it, as each byte counts towards the listing's length.
SealedFailure SealedReader::take_plain(std::uint8_t* to, std::size_t size) {
    while (size > 0) {
        if (piece_taken_ == piece_filled_)
            if (SealedFailure failure = pull_piece())
                return failure;
        const std::size_t taken = std::min(size, piece_filled_ - piece_taken_);
        std::copy_n(plain_ + piece_taken_, taken, to);
        piece_taken_ += taken;
        to += taken;
        size -= taken;
        // When the listing is done, this is also the offset of the first content byte in the plain
        // stream.
        listing_length_ += taken;
        if (listing_length_ > max_listing_bytes)
            return fail(damage("its list of files is too long"));
    }
    return {};
}

// Reads and checks the sealed listing, fixes the stream's total length from it and records where
// each file starts. Only when all of that agrees does the state allow next().
SealedFailure SealedReader::read_listing() {
    if (SealedFailure failure = expect(State::unlocked))
        return failure;
    if (header_.version == first_format_version) {
        std::array<std::uint8_t, v1::stream_header_size> stream_header{};
        if (source_.read(stream_header.data(), stream_header.size()) != stream_header.size())
            return fail(source_.failure() ? unreadable(source_) : damage("it is cut short"));
        // Sized here for stream_of(); the pull state is set up in place from the stream header and
        // the file key.
        stream_state_ = SecretBytes(sizeof(crypto_secretstream_xchacha20poly1305_state));
        if (crypto_secretstream_xchacha20poly1305_init_pull(
                stream_of(stream_state_), stream_header.data(), file_key_.key_.data()) != 0)
            return fail(damage("its stream header is invalid"));
        sealed_piece_.resize(v1::sealed_piece_size);
        piece_.resize(piece_size);
    } else {
        // Pieces open in place: the plain bytes are the first ones of the sealed piece.
        sealed_piece_.resize(v2::sealed_piece_size);
    }

    // Both helpers report through fail() already, so their callers return the failure as it is.
    const auto take_text = [&](std::size_t min_length, std::size_t max_length,
                               std::string& text) -> SealedFailure {
        std::array<std::uint8_t, 2> length_bytes{};
        if (SealedFailure failure = take_plain(length_bytes.data(), length_bytes.size()))
            return failure;
        const auto length = wire::get<std::uint16_t>(length_bytes.data());
        if (length < min_length || length > max_length)
            return fail(damage("a name's length in its list of files is out of range"));
        text.resize(length);
        if (SealedFailure failure =
                take_plain(reinterpret_cast<std::uint8_t*>(text.data()), text.size()))
            return failure;
        if (!is_clean_utf8(text))
            return fail(damage("a name in its list of files is not UTF-8 text"));
        return {};
    };
    // The number of bytes read follows from the type of value: four for the record count, eight
    // for a record's size.
    const auto take_number = [&](auto& value) -> SealedFailure {
        std::array<std::uint8_t, sizeof(value)> bytes{};
        if (SealedFailure failure = take_plain(bytes.data(), bytes.size()))
            return failure;
        value = wire::get<std::remove_reference_t<decltype(value)>>(bytes.data());
        return {};
    };

    if (SealedFailure failure = take_text(0, max_display_name_bytes, listing_.display_name))
        return failure;
    std::uint32_t count = 0;
    if (SealedFailure failure = take_number(count))
        return failure;
    if (count > max_records)
        return fail(damage("it lists more files than a container may hold"));
    std::uint64_t contents = 0;
    // Every record takes at least 11 verified bytes, so the list grows with what was read.
    for (std::uint32_t i = 0; i < count; ++i) {
        Record record;
        if (SealedFailure failure = take_text(1, max_stored_name_bytes, record.stored_name))
            return failure;
        if (SealedFailure failure = take_number(record.size))
            return failure;
        // Written as a subtraction because contents + record.size could overflow. contents never
        // exceeds max_record_size, so the difference cannot wrap: with 5 bytes left below the
        // limit, a size of 6 is refused.
        if (record.size > max_record_size - contents)
            return fail(damage("its files' sizes are out of range"));
        contents += record.size;
        listing_.records.push_back(std::move(record));
    }
    // The listing takes part in the same limit, which keeps the sum in the next step from
    // overflowing.
    if (contents > max_record_size - listing_length_)
        return fail(damage("its files' sizes are out of range"));
    plain_total_ = listing_length_ + contents;
    total_known_ = true;
    // Covers the pieces pulled while the total was unknown: too many bytes, a final piece come too
    // early or one that is missing.
    if (SealedFailure failure = check_length())
        return failure;
    if (SealedFailure failure = check_against_public())
        return fail(std::move(failure));
    // One entry more than there are records: the last is the end of the stream. A listing of 40
    // bytes with sizes 10, 0 and 5 gives 40, 50, 50, 55.
    record_starts_.reserve(listing_.records.size() + 1);
    std::uint64_t start = listing_length_;
    for (const Record& record : listing_.records) {
        record_starts_.push_back(start);
        start += record.size;
    }
    record_starts_.push_back(start);
    random_access_ = header_.version == format_version && positioned_ != nullptr;
    state_ = State::listing;
    return {};
}
// Gives the next run of content bytes, at most the rest of the current piece and of one record.
// part.bytes points into the reader's own buffer and holds only until a later call pulls a piece
// or ends the reading.
SealedFailure SealedReader::next(ContentsPart& part) {
    part = ContentsPart{};
    // After a normal end, further calls report the end again. After a failure the state is the
    // same, but failure_ is set and expect() returns it.
    if (state_ == State::ended && !failure_) {
        part.end = true;
        return {};
    }
    if (SealedFailure failure = expect(State::listing))
        return failure;
    // Workers are started here and not in read_listing(), so a reader used only for random access
    // starts none.
    if (header_.version == format_version && !pieces_->ahead_started)
        start_pieces_ahead();
    const auto& records = listing_.records;
    // Being here means that the final piece was opened: the total was checked against the listing,
    // so its last byte lies in that piece. The pipeline goes, but the version 2 keys in pieces_
    // stay for open_piece() and read_record().
    if (record_ == records.size()) {
        state_ = State::ended;
        stream_state_.reset();
        file_key_ = FileKey();
        if (pieces_) {
            pieces_->ahead.reset();
            pieces_->holding = false;
        }
        part.end = true;
        return {};
    }
    // An empty record leaves 0 here: no piece is pulled, and it is given as one part without bytes
    // that has ends_record set.
    const std::uint64_t left = records[record_].size - record_offset_;
    if (left > 0 && piece_taken_ == piece_filled_)
        if (SealedFailure failure = pull_piece())
            return failure;
    // Bounded by both the record and the piece. A record of 150 bytes with 100 left in the piece
    // gives a part at offset 0 with 100 bytes, then one at offset 100 that ends the record if the
    // next piece holds the other 50.
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(left, piece_filled_ - piece_taken_));
    part.record = record_;
    part.offset = record_offset_;
    part.bytes = {plain_ + piece_taken_, count};
    part.ends_record = count == left;
    piece_taken_ += count;
    record_offset_ += count;
    if (part.ends_record) {
        ++record_;
        record_offset_ = 0;
    }
    return {};
}

// Gives 0 until the listing is read, since the total is not known before.
std::uint64_t SealedReader::piece_count() const {
    return total_known_ ? v2::piece_count(plain_total_) : 0;
}

std::uint64_t SealedReader::record_offset(std::uint32_t record) const {
    if (record_starts_.empty())
        return 0;
    // A number past the last record is brought down to the extra entry, so it gives the end of the
    // stream.
    return record_starts_[std::min<std::size_t>(record, record_starts_.size() - 1)];
}

std::optional<std::uint32_t> SealedReader::record_at(std::uint64_t plain_offset) const {
    // The last record starting at or before the offset: of records that start at the same
    // place, the one with bytes.
    const auto records_end = record_starts_.end() - 1;
    // Finds the first start beyond the offset, so the record is the one before it. With starts 40,
    // 50, 50 and the end at 55, offset 50 gives record 2, passing over the empty record 1, and
    // offset 39 gives none.
    const auto after = std::upper_bound(record_starts_.begin(), records_end, plain_offset);
    if (after == record_starts_.begin())
        return std::nullopt; // in the listing
    return static_cast<std::uint32_t>(after - record_starts_.begin() - 1);
}

// Opens one piece by offset into the caller's room. Failures are returned and not kept, and the
// work happens in a local buffer, so sequential reading is not disturbed.
SealedFailure SealedReader::open_piece(std::uint64_t index, std::span<std::uint8_t> plain,
                                       std::size_t& length) const {
    length = 0;
    if (!random_access_)
        return no_random_access();
    if (index >= v2::piece_count(plain_total_))
        return {Problem::out_of_order,
                "The sealed container has no piece " + std::to_string(index + 1) + "."};
    // Only the plain length is needed, as the piece is opened in a buffer of its own; a short
    // final piece needs less room than a full one.
    if (plain.size() < v2::piece_length(plain_total_, index))
        return {Problem::out_of_order, "The room given for a piece is too small."};
    std::vector<std::uint8_t> sealed(v2::sealed_piece_size + 1);
    Failure reason;
    std::size_t opened = 0;
    const int fault = open_at(*positioned_, pieces_->keys, pieces_->stream_start, plain_total_,
                              index, sealed.data(), opened, reason);
    // The piece may hold parts of several records; the one named is where the piece starts, or
    // none when it starts inside the listing.
    if (fault != piece_whole)
        return piece_failure(fault, index, reason, record_at(index * std::uint64_t{piece_size}));
    // Copied only after the piece has verified, so on failure the caller's room is untouched and
    // length stays 0.
    std::copy_n(sealed.data(), opened, plain.data());
    sodium_memzero(sealed.data(), sealed.size());
    length = opened;
    return {};
}

// Reads up to out.size() bytes of one record from offset, opening each piece they lie in. Fewer
// come back when the record ends first, and got tells how many.
SealedFailure SealedReader::read_record(std::uint32_t record, std::uint64_t offset,
                                        std::span<std::uint8_t> out, std::size_t& got) const {
    got = 0;
    if (!random_access_)
        return no_random_access();
    if (record >= listing_.records.size())
        return {Problem::out_of_order,
                "The sealed container has no file " + std::to_string(record + 1) + "."};
    const std::uint64_t size = listing_.records[record].size;
    // Reading at or past the record's end is no failure: got stays 0. This also keeps size -
    // offset below from wrapping.
    if (offset >= size || out.empty())
        return {};
    const std::uint64_t start = record_starts_[record] + offset;
    const std::uint64_t end = start + std::min<std::uint64_t>(out.size(), size - offset);
    std::vector<std::uint8_t> sealed(v2::sealed_piece_size + 1);
    SealedFailure failure;
    // Begins with the piece that holds start and stops at the first one beginning at or after end.
    // Were piece_size 100, a range from 150 to 320 would take 50 bytes from piece 1, 100 from
    // piece 2 and 20 from piece 3.
    for (std::uint64_t index = start / piece_size; index * piece_size < end; ++index) {
        Failure reason;
        std::size_t length = 0;
        const int fault = open_at(*positioned_, pieces_->keys, pieces_->stream_start, plain_total_,
                                  index, sealed.data(), length, reason);
        if (fault != piece_whole) {
            // Names the record that was asked for, even if the piece starts in an earlier one.
            // Bytes of the pieces before it remain in out, counted by got.
            failure = piece_failure(fault, index, reason, record);
            break;
        }
        const std::uint64_t piece_start = index * piece_size;
        // Cuts the wanted range to this piece. Both ends are offsets in the plain stream, so
        // piece_start is taken off to find the place in the buffer.
        const std::uint64_t from = std::max(start, piece_start);
        const std::uint64_t to = std::min(end, piece_start + length);
        std::copy_n(sealed.data() + (from - piece_start), to - from, out.data() + got);
        got += static_cast<std::size_t>(to - from);
    }
    // Reached after a failure too, since the loop leaves by break, so the last opened piece does
    // not stay in freed memory.
    sodium_memzero(sealed.data(), sealed.size());
    return failure;
}

// Compares each thing the public header shows with the verified listing; hidden ones count as
// equal. The result is returned bare, and read_listing() passes it to fail().
SealedFailure SealedReader::check_against_public() const {
    const auto& records = listing_.records;
    const bool same_name = !header_.display_name || *header_.display_name == listing_.display_name;
    const bool same_count = !header_.file_count || *header_.file_count == records.size();
    // The list lengths are compared first. If they differ the flag is already false, and the
    // loop's short circuit keeps it from indexing past a shorter public list.
    bool same_names = !header_.file_names || header_.file_names->size() == records.size();
    bool same_sizes = !header_.file_sizes || header_.file_sizes->size() == records.size();
    for (std::size_t i = 0; i < records.size(); ++i) {
        same_names = same_names &&
                     (!header_.file_names || (*header_.file_names)[i] == records[i].stored_name);
        same_sizes =
            same_sizes && (!header_.file_sizes || (*header_.file_sizes)[i] == records[i].size);
    }
    if (same_name && same_count && same_names && same_sizes)
        return {};
    return {Problem::listing_disagrees,
            "The sealed container is damaged: its public header lists other files than its "
            "sealed list."};
}

} // namespace rux::sealed

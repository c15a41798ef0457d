// The sealed kind behind the seam: the public header checked before any key derivation, the
// password's check being the attempt to open the password slot, the verified private listing,
// and a body that gives only verified bytes.

#include "bodies.h"
#include "kinds.h"
#include "rux/sealed/pane.h"
#include "rux/sealed/reader.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

namespace rux::detail {
namespace {

using Problem = ContainerFailure::Problem;

class SealedListing final : public StoredFiles::Listing {
public:
    explicit SealedListing(const sealed::Listing& listing) : listing_(listing) {}
    const std::string& display_name() const override { return listing_.display_name; }
    std::size_t count() const override { return listing_.records.size(); }
    std::string name(std::size_t i) const override { return listing_.records[i].stored_name; }
    std::uint64_t size(std::size_t i) const override { return listing_.records[i].size; }

private:
    sealed::Listing listing_;
};

// The reader's failure in the seam's terms, the container named before the reader's words.
ContainerFailure failure_of(const std::string& name, const ByteSource& bytes,
                            const sealed::SealedFailure& failure) {
    switch (failure.problem()) {
    case sealed::Problem::none:
        return {};
    case sealed::Problem::unreadable:
        return cannot_read(name, bytes.failure());
    case sealed::Problem::incorrect_password:
        return {Problem::incorrect_password, failure.message()};
    case sealed::Problem::no_admin_slot:
    case sealed::Problem::other_admin_key:
        return {Problem::no_admin_access, failure.message()};
    case sealed::Problem::damaged:
    case sealed::Problem::listing_disagrees:
        return {Problem::damaged, name + ": " + failure.message()};
    default:
        break;
    }
    return {Problem::invalid, name + ": " + failure.message(), failure.error_number()};
}

// Threads that open pieces ahead of the job's thread. An export's writes take the file
// system's share of the cores: beyond four, pieces opened wait to be written and leave the
// caches first. A check writes nothing, and opening is then all its work (1 GiB, measured:
// export 0.60 s with two, 0.43 s with four, 0.45 s with eight; a check 0.21 s with eight).
unsigned opening_threads(BodyUse use) {
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned most = use == BodyUse::check_only ? 8u : 4u;
    return cores > 1 ? std::min(cores - 1, most) : 0;
}

// Record bytes by offset, every piece opened alone and verified before a byte of it is given.
// The mount's reads (128 KiB) seldom end where a piece does, so the next read begins in the
// piece the last one ended in: the last few pieces opened are kept, plain in guarded memory,
// wiped when they go. What is held is bounded whatever the container's size: the pieces
// kept, one piece for each read under way, and a few spare buffers. Guarded memory costs
// system calls to make and to give back (half the time of a read through the mount,
// measured), so a piece's buffer serves the next piece opened.
class SealedRecords final : public RecordReader {
public:
    SealedRecords(const sealed::SealedReader& reader, std::string name)
        : reader_(reader), name_(std::move(name)) {}

    static constexpr std::size_t kept_pieces = 4;

    Failure read(std::size_t record, std::uint64_t offset, std::span<std::uint8_t> bytes,
                 std::size_t& got) const override {
        got = 0;
        const auto& records = reader_.listing().records;
        if (record >= records.size() || offset >= records[record].size)
            return {};
        const std::uint64_t length =
            std::min<std::uint64_t>(bytes.size(), records[record].size - offset);
        const std::uint64_t start =
            reader_.record_offset(static_cast<std::uint32_t>(record)) + offset;
        const std::uint64_t end = start + length;
        for (std::uint64_t at = start; at < end;) {
            const std::uint64_t index = at / sealed::piece_size;
            std::shared_ptr<const Piece> piece;
            if (Failure failure = piece_at(index, piece))
                return failure;
            const std::uint64_t piece_start = index * sealed::piece_size;
            const std::uint64_t to = std::min(end, piece_start + piece->length);
            if (to <= at) // a piece shorter than the listing says: the reader refuses those
                return Failure(name_ + ": The sealed container is damaged.");
            std::copy_n(piece->plain.data() + (at - piece_start), to - at, bytes.data() + got);
            got += static_cast<std::size_t>(to - at);
            at = to;
        }
        return {};
    }

private:
    struct Piece {
        std::uint64_t index = 0;
        sealed::SecretBytes plain;
        std::size_t length = 0;
    };

    // The piece, from those kept or opened now (outside the lock: reads of other pieces go
    // on meanwhile). A piece that fails is never kept, so a read that touches it fails again.
    Failure piece_at(std::uint64_t index, std::shared_ptr<const Piece>& piece) const {
        {
            const std::lock_guard lock(mutex_);
            const auto kept = std::find_if(kept_.begin(), kept_.end(),
                                           [&](const auto& p) { return p->index == index; });
            if (kept != kept_.end()) {
                piece = *kept;
                // The most recently used goes to the front.
                std::rotate(kept_.begin(), kept, kept + 1);
                return {};
            }
        }
        std::shared_ptr<Piece> opened(new Piece{index, spare_buffer(), 0},
                                      [this](Piece* gone) { give_back(gone); });
        if (const sealed::SealedFailure failure = reader_.open_piece(
                index, {opened->plain.data(), opened->plain.size()}, opened->length))
            return Failure(name_ + ": " + failure.message(), failure.error_number());
        piece = opened;
        // The piece that leaves goes after the lock: its buffer comes back under it.
        std::shared_ptr<const Piece> leaving;
        const std::lock_guard lock(mutex_);
        kept_.insert(kept_.begin(), std::move(opened));
        if (kept_.size() > kept_pieces) {
            leaving = std::move(kept_.back());
            kept_.pop_back();
        }
        return {};
    }

    sealed::SecretBytes spare_buffer() const {
        {
            const std::lock_guard lock(mutex_);
            if (!spare_.empty()) {
                sealed::SecretBytes buffer = std::move(spare_.back());
                spare_.pop_back();
                return buffer;
            }
        }
        return sealed::SecretBytes(sealed::piece_size);
    }

    // A piece nobody reads any more: its buffer is kept for the next, or wiped and freed.
    void give_back(Piece* gone) const {
        std::unique_ptr<Piece> piece(gone);
        const std::lock_guard lock(mutex_);
        if (spare_.size() < spare_buffers)
            spare_.push_back(std::move(piece->plain));
    }

    static constexpr std::size_t spare_buffers = 8;

    const sealed::SealedReader& reader_;
    std::string name_;
    // Declared before kept_: the pieces kept give their buffers back here as they go.
    mutable std::mutex mutex_;
    mutable std::vector<sealed::SecretBytes> spare_;
    mutable std::vector<std::shared_ptr<const Piece>> kept_; // most recently used first
};

class UnlockedSealed final : public UnlockedContainer {
public:
    UnlockedSealed(std::unique_ptr<ContainerSource> source, ByteSource& bytes,
                   std::unique_ptr<sealed::SealedReader> reader)
        : UnlockedContainer(ContainerKind::sealed,
                            StoredFiles(std::make_shared<SealedListing>(reader->listing()))),
          source_(std::move(source)), bytes_(bytes), reader_(std::move(reader)) {}

    const std::string& name() const override { return source_->name(); }
    int hide_flags() const override { return reader_->header().hide_flags; }

    ContainerFailure open_body(ContainerBody*& body, BodyUse use) override {
        // A regular file lets worker threads open pieces ahead, released in order; a pipe's
        // bytes may wait for a person, so its pieces are opened as they are asked for.
        const bool regular_file = bytes_.positioned() != nullptr;
        if (regular_file)
            reader_->set_threads(opening_threads(use));
        body_.emplace(*reader_, name(), regular_file);
        body = &*body_;
        return {};
    }

    const RecordReader* record_reader() const override {
        if (!reader_->random_access())
            return nullptr;
        const std::lock_guard lock(records_mutex_);
        if (!records_)
            records_.emplace(*reader_, name());
        return &*records_;
    }

    std::string why_in_order_only() const override {
        if (reader_->header().version == sealed::first_format_version)
            return "sealed containers of version 1 are read in order only; rux add or rux "
                   "remove rewrites one as version 2";
        return "a sealed container that is not in a regular file is read in order only";
    }

private:
    std::unique_ptr<ContainerSource> source_;
    ByteSource& bytes_;
    std::unique_ptr<sealed::SealedReader> reader_;
    std::optional<SealedBody> body_;
    mutable std::mutex records_mutex_;
    mutable std::optional<SealedRecords> records_;
};

// The private listing read, the reader (standing at the first contents byte) handed on.
std::unique_ptr<UnlockedContainer> list(std::unique_ptr<ContainerSource> source, ByteSource& bytes,
                                        std::unique_ptr<sealed::SealedReader> reader,
                                        ContainerFailure& failure) {
    if (const sealed::SealedFailure read = reader->read_listing()) {
        failure = failure_of(source->name(), bytes, read);
        return nullptr;
    }
    return std::make_unique<UnlockedSealed>(std::move(source), bytes, std::move(reader));
}

// The public header read and checked: what every sealed reading starts with.
std::unique_ptr<sealed::SealedReader> read_header(ContainerSource& source, ByteSource& bytes,
                                                  ContainerFailure& failure) {
    auto reader = std::make_unique<sealed::SealedReader>(bytes);
    if (const sealed::SealedFailure read = reader->read_header()) {
        failure = failure_of(source.name(), bytes, read);
        return nullptr;
    }
    return reader;
}

class LockedSealed final : public LockedContainer {
public:
    LockedSealed(std::unique_ptr<ContainerSource> source, ByteSource& bytes,
                 std::unique_ptr<sealed::SealedReader> reader)
        : LockedContainer(ContainerKind::sealed, std::move(source)), bytes_(bytes),
          reader_(std::move(reader)) {}

    ContainerFailure unlock(std::string_view typed) override {
        if (const sealed::SealedFailure failure = reader_->unlock(typed))
            return failure_of(name(), bytes_, failure);
        unlocked(reader_->file_key().copy());
        return {};
    }

    AdminAccess admin_access() const override {
        return reader_->header().has_admin_slot ? AdminAccess::admin_key : AdminAccess::none;
    }

    ContainerFailure unlock_as_admin(const sealed::AdminSecretKey& key) override {
        if (reader_->header().has_admin_slot && key.empty())
            return {Problem::no_admin_access,
                    "no admin key was opened at the admin login: its own password is needed"};
        if (const sealed::SealedFailure failure = reader_->unlock(key))
            return failure_of(name(), bytes_, failure);
        unlocked(reader_->file_key().copy());
        return {};
    }

    ContainerFailure open_contents(std::unique_ptr<UnlockedContainer>& contents) override {
        ContainerFailure failure;
        contents = list(std::move(source_), bytes_, std::move(reader_), failure);
        return failure;
    }

private:
    ByteSource& bytes_;
    std::unique_ptr<sealed::SealedReader> reader_;
};

} // namespace

// The sealed kind is read in one pass from its first byte: a pipe keeps nothing of it.
std::unique_ptr<LockedContainer> lock_sealed(std::unique_ptr<ContainerSource> source,
                                             ContainerFailure& failure) {
    ByteSource& bytes = source->once_from_start();
    auto reader = read_header(*source, bytes, failure);
    if (!reader)
        return nullptr;
    return std::make_unique<LockedSealed>(std::move(source), bytes, std::move(reader));
}

std::unique_ptr<UnlockedContainer> reopen_sealed(std::unique_ptr<ContainerSource> source,
                                                 const sealed::FileKey& key,
                                                 ContainerFailure& failure) {
    ByteSource& bytes = source->once_from_start();
    auto reader = read_header(*source, bytes, failure);
    if (!reader)
        return nullptr;
    if (const sealed::SealedFailure unlocked = reader->unlock(key)) {
        failure = failure_of(source->name(), bytes, unlocked);
        return nullptr;
    }
    return list(std::move(source), bytes, std::move(reader), failure);
}

PaneResult sealed_pane(ContainerSource& source, const std::string& line_break) {
    return sealed::read_pane(source.from_start(), line_break, source.name());
}

} // namespace rux::detail

// The older kind behind the seam: its stored password peeked at, its header listed, its body
// unscrambled, in the texts its windows have always shown.

#include "bodies.h"
#include "kinds.h"
#include "rux/container.h"
#include "rux/functions.h"
#include "rux/sealed/secrets.h"
#include "rux/wipe.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

namespace rux::detail {
namespace {

// Holds its own copy of the header's listing, so the file names and sizes stay valid after the
// caller's listing is gone.
class ScrambledListing final : public StoredFiles::Listing {
public:
    explicit ScrambledListing(ContainerListing listing) : listing_(std::move(listing)) {}
    const std::string& display_name() const override { return listing_.name; }
    std::size_t count() const override { return listing_.file_count(); }
    std::string name(std::size_t i) const override { return listing_.file_name(i); }
    // A size the header gives as negative would read as none at all.
    std::uint64_t size(std::size_t i) const override {
        // Cast straight to unsigned, -1 would become 2^64 - 1 and throw off the start of every
        // later record; here it counts as 0.
        const std::int32_t size = listing_.file_size(i);
        return size > 0 ? static_cast<std::uint64_t>(size) : 0;
    }
    std::string size_text(std::size_t i) const override {
        return std::string(listing_.size_text(i));
    }

private:
    ContainerListing listing_;
};

StoredFiles files_of(const ContainerListing& listing) {
    return StoredFiles(std::make_shared<ScrambledListing>(listing));
}

// Record bytes by offset in a regular file: where the body starts, then each record's sizes.
class ScrambledRecords final : public RecordReader {
public:
    // Running sums place the records: sizes 5, 0 and 7 give starts_ 0, 5, 5 and 12, the last being
    // the end of the body.
    ScrambledRecords(const PositionedSource& file, std::uint64_t body_start,
                     const StoredFiles& files)
        : file_(file), body_start_(body_start), files_(files), starts_(files.count() + 1) {
        for (std::size_t i = 0; i < files.count(); ++i)
            starts_[i + 1] = starts_[i] + files.size(i);
    }

    // With a body at 100 and sizes 5, 0 and 7, reading 10 bytes of record 2 from offset 3 is cut
    // to 4 bytes at file position 100 + 5 + 3 = 108.
    Failure read(std::size_t record, std::uint64_t offset, std::span<std::uint8_t> bytes,
                 std::size_t& got) const override {
        got = 0;
        const std::uint64_t size = files_.size(record);
        // At or past the end, got stays 0 without a failure. This also covers empty records and
        // keeps size - offset below from wrapping around.
        if (offset >= size)
            return {};
        bytes = bytes.first(
            static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), size - offset)));
        if (Failure failure = file_.read_at(body_start_ + starts_[record] + offset, bytes, got))
            return failure;
        // Only the bytes really read are swapped. The swap takes no file position, so a read can
        // begin at any offset.
        swap_nibbles(bytes.data(), got);
        return {};
    }

private:
    // Not owned: the file must outlive this reader. UnlockedScrambled declares source_ before
    // records_, so the reader is destroyed first.
    const PositionedSource& file_;
    std::uint64_t body_start_;
    StoredFiles files_;
    std::vector<std::uint64_t> starts_;
};

} // namespace

// Gives the body in order through open_body() or single records by offset through record_reader().
// Both need the header's length, which the listing does not supply, so the header is skipped over
// once more to find it.
class UnlockedScrambled final : public UnlockedContainer {
public:
    // at_body means the source already stands at the first body byte, so no header is skipped and
    // no records are placed by offset.
    UnlockedScrambled(std::unique_ptr<ContainerSource> source, const ContainerListing& listing,
                      bool at_body)
        : UnlockedContainer(ContainerKind::scrambled, files_of(listing)),
          source_(std::move(source)), at_body_(at_body), flags_(listing.flags()),
          password_(listing.password()) {}
    ~UnlockedScrambled() override { wipe(password_); }

    const std::string& name() const override { return source_->name(); }
    int hide_flags() const override { return flags_; }
    std::optional<std::string> kept_password() const override { return password_; }

    ContainerFailure open_body(ContainerBody*& body, BodyUse) override {
        body = nullptr;
        ByteSource& bytes = at_body_ ? source_->from_start() : source_->once_from_start();
        // A source can be returned even though its file did not open, so this is asked before any
        // byte is read.
        if (const Failure failure = source_->open_failure())
            return {ContainerFailure::Problem::unreadable,
                    failure.about("Cannot open " + name()).message(), failure.error_number()};
        std::uint64_t header_length = 0;
        if (!at_body_) {
            // On body_next the source stands at the first body byte, which is where ScrambledBody
            // must begin.
            switch (skip_header(bytes, &header_length)) {
            case HeaderSkip::body_next:
                break;
            case HeaderSkip::unreadable:
                return {ContainerFailure::Problem::unreadable,
                        bytes.failure().about("Cannot read " + name()).message(),
                        bytes.failure().error_number()};
            case HeaderSkip::no_end_marker:
                return {ContainerFailure::Problem::invalid,
                        name() + " is not a valid .rux file: cannot find DELIMITER & DELIMITER"};
            }
        }
        // Needs a source readable by position. With at_body_ the header's length stays 0 here and
        // would misplace every record.
        if (const PositionedSource* file = bytes.positioned(); file != nullptr && !at_body_)
            records_.emplace(*file, header_length, files());
        // The body lives in this object, so the pointer given out is good only as long as the
        // container is. Opening again replaces the body behind it.
        body_.emplace(bytes, name());
        body = &*body_;
        return {};
    }

    // The header's length places every record: known once the body was opened, or found now
    // (before the body is opened: the file is read from its start to find it).
    const RecordReader* record_reader() const override {
        // The reader is made on first use inside a const method, so the lock keeps two callers
        // from making it at once.
        const std::lock_guard lock(records_mutex_);
        // Not tried once a body is open: going back to the start would move the source under the
        // body being read.
        if (!records_ && !body_ && !at_body_) {
            ByteSource& bytes = source_->from_start();
            std::uint64_t header_length = 0;
            if (const PositionedSource* file = bytes.positioned();
                file != nullptr && skip_header(bytes, &header_length) == HeaderSkip::body_next)
                records_.emplace(*file, header_length, files());
        }
        // Null tells the caller that records cannot be read by offset, as when the source has no
        // positions.
        return records_ ? &*records_ : nullptr;
    }

private:
    std::unique_ptr<ContainerSource> source_;
    bool at_body_;
    int flags_;
    std::string password_;
    std::optional<ScrambledBody> body_;
    mutable std::mutex records_mutex_;
    mutable std::optional<ScrambledRecords> records_;
};

namespace {

// The header listed, in the messages the kind's readers give, each made whole here.
std::unique_ptr<UnlockedContainer> list(std::unique_ptr<ContainerSource> source,
                                        ContainerFailure& failure) {
    // Reads the header from the first byte, whatever was read before to tell the kind or peek at
    // the password.
    const ContainerListing listing = read_listing(source->from_start());
    using Status = ContainerListing::Status;
    switch (listing.status) {
    case Status::ok:
        // The false makes open_body() go back to the start and skip the header before the body.
        return std::make_unique<UnlockedScrambled>(std::move(source), listing, false);
    case Status::missing_delimiters:
        // This message is used as it stands; the failures below put the container's name before
        // theirs.
        failure = ContainerFailure(ContainerFailure::Problem::invalid, listing.message);
        failure.as_plain_notice();
        return nullptr;
    case Status::unreadable:
        failure = {ContainerFailure::Problem::unreadable, source->name() + " " + listing.message};
        return nullptr;
    case Status::no_end_marker:
    case Status::bad_size:
        break;
    }
    failure = {ContainerFailure::Problem::invalid, source->name() + " " + listing.message};
    return nullptr;
}

// Holds the password read from the file until it is matched or admin access sets it aside, then
// lets open_contents() list the header.
class LockedScrambled final : public LockedContainer {
public:
    LockedScrambled(std::unique_ptr<ContainerSource> source, std::string stored_password)
        : LockedContainer(ContainerKind::scrambled, std::move(source)),
          stored_password_(std::move(stored_password)) {}
    ~LockedScrambled() override { wipe(stored_password_); }

    ContainerFailure unlock(std::string_view typed) override {
        // Lengths are compared first, so equal_secrets() is only given two spans of the same size.
        const bool same = typed.size() == stored_password_.size() &&
                          sealed::equal_secrets(as_bytes(typed), as_bytes(stored_password_));
        if (!same)
            return {ContainerFailure::Problem::incorrect_password, "Incorrect password."};
        // No longer needed once matched: the unlocked container takes its password from the
        // listing instead.
        wipe(stored_password_);
        unlocked();
        return {};
    }
    AdminAccess admin_access() const override { return AdminAccess::admin_password; }
    // Admin mode skips the password of every container of this kind.
    ContainerFailure unlock_as_admin(const sealed::AdminSecretKey&) override {
        wipe(stored_password_);
        unlocked();
        return {};
    }
    ContainerFailure open_contents(std::unique_ptr<UnlockedContainer>& contents) override {
        ContainerFailure failure;
        // The source is given away here, even if listing then fails, so this can be called only
        // once.
        contents = list(std::move(source_), failure);
        return failure;
    }

private:
    static std::span<const std::uint8_t> as_bytes(std::string_view text) {
        // A view of the same characters, so comparing makes no further copy of a password.
        return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
    }

    std::string stored_password_;
};

} // namespace

std::unique_ptr<LockedContainer> lock_scrambled(std::unique_ptr<ContainerSource> source,
                                                ContainerFailure& failure) {
    // The name goes in with the source, so the messages that come back are used below without
    // adding it.
    PeekResult peek = peek_password(source->from_start(), source->name());
    switch (peek.status) {
    case PeekResult::Status::ok:
        return std::make_unique<LockedScrambled>(std::move(source), std::move(peek.password));
    case PeekResult::Status::no_delimiter:
        failure = ContainerFailure(ContainerFailure::Problem::invalid, peek.message);
        failure.as_plain_notice();
        return nullptr;
    case PeekResult::Status::unreadable:
        break;
    }
    failure = {ContainerFailure::Problem::unreadable, peek.message};
    return nullptr;
}

std::unique_ptr<UnlockedContainer> reopen_scrambled(std::unique_ptr<ContainerSource> source,
                                                    ContainerFailure& failure) {
    // No password is asked for here; open_unlocked() checks the key once the listing has
    // succeeded.
    return list(std::move(source), failure);
}

PaneResult scrambled_pane(ContainerSource& source, const std::string& line_break,
                          std::stop_token stop) {
    return pane_text(source.from_start(), line_break, std::move(stop), source.name());
}

} // namespace rux::detail

namespace rux {

std::unique_ptr<UnlockedContainer> scrambled_container(std::string path,
                                                       const ContainerListing& listing) {
    // The listing was read by the caller; the file is opened only when the body or a record reader
    // is asked for.
    return scrambled_container(std::make_unique<FileContainerSource>(std::move(path)), listing);
}

namespace {

// A source handed in, read once from where it stands.
class StandingSource final : public ContainerSource {
public:
    StandingSource(ByteSource& source, std::string name)
        : source_(source), name_(std::move(name)) {}
    // Nothing is rewound: the start is wherever the source stands at the call.
    ByteSource& from_start() override { return source_; }
    const std::string& name() const override { return name_; }

private:
    // Not owned: the caller must keep it alive as long as the container made from it.
    ByteSource& source_;
    std::string name_;
};

} // namespace

std::unique_ptr<UnlockedContainer> scrambled_container(std::unique_ptr<ContainerSource> source,
                                                       const ContainerListing& listing) {
    return std::make_unique<detail::UnlockedScrambled>(std::move(source), listing, false);
}

std::unique_ptr<UnlockedContainer> scrambled_container(ByteSource& source, std::string name,
                                                       const ContainerListing& listing,
                                                       bool at_body) {
    // With at_body false the source must stand at the header's first byte, since open_body() skips
    // the header; with true, at the first body byte.
    return std::make_unique<detail::UnlockedScrambled>(
        std::make_unique<StandingSource>(source, std::move(name)), listing, at_body);
}

} // namespace rux

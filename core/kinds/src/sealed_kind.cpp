// The sealed kind behind the seam: the public header checked before any key derivation, the
// password's check being the attempt to open the password slot, the verified private listing,
// and a body that gives only verified bytes.

#include "bodies.h"
#include "kinds.h"
#include "rux/sealed/pane.h"
#include "rux/sealed/reader.h"

#include <new>
#include <optional>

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

class UnlockedSealed final : public UnlockedContainer {
public:
    UnlockedSealed(std::unique_ptr<ContainerSource> source, ByteSource& bytes,
                   std::unique_ptr<sealed::SealedReader> reader)
        : UnlockedContainer(ContainerKind::sealed,
                            StoredFiles(std::make_shared<SealedListing>(reader->listing()))),
          source_(std::move(source)), bytes_(bytes), reader_(std::move(reader)) {}

    const std::string& name() const override { return source_->name(); }
    int hide_flags() const override { return reader_->header().hide_flags; }
    void set_body_threads(unsigned threads) override { reader_->set_threads(threads); }

    ContainerFailure open_body(ContainerBody*& body) override {
        // A regular file lets a thread of the body's own open pieces ahead; a pipe's bytes
        // may wait for a person, so its pieces are opened as they are asked for.
        body_.emplace(*reader_, name(), bytes_.positioned() != nullptr);
        body = &*body_;
        return {};
    }

private:
    std::unique_ptr<ContainerSource> source_;
    ByteSource& bytes_;
    std::unique_ptr<sealed::SealedReader> reader_;
    std::optional<SealedBody> body_;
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

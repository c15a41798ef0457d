#include "container_writer.h"
#include "rux/sealed/writer.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace rux {
namespace {

sealed::Listing listing_of(const HeaderFields& fields, const Records& records) {
    sealed::Listing listing;
    listing.display_name = fields.name;
    records([&](std::string_view stored_name, std::int64_t size) {
        listing.records.push_back({std::string(stored_name), static_cast<std::uint64_t>(size)});
    });
    return listing;
}

class SealedContainerWriter final : public ContainerWriter {
public:
    SealedContainerWriter(ContainerOutput& output, PieceWritten piece_written,
                          std::optional<sealed::AdminPublicKey> admin_key)
        : output_(output), piece_written_(std::move(piece_written)), admin_key_(admin_key),
          writer_([this](std::span<const std::uint8_t> bytes) { return take(bytes); }) {}

    // The listing made here serves begin() too: a million records are copied once.
    std::int64_t planned_length(const HeaderFields& fields, const Records& records,
                                std::int64_t) const override {
        listing_ = listing_of(fields, records);
        return static_cast<std::int64_t>(
            sealed::sealed_container_size(*listing_, fields.flags, admin_key_.has_value()));
    }

    Failure begin(const HeaderFields& fields, const Records& records) override {
        if (!listing_)
            listing_ = listing_of(fields, records);
        const sealed::SealRequest request{fields.password, fields.flags, &*listing_, admin_key_};
        const sealed::SealedFailure failure = writer_.begin(request);
        listing_.reset();
        return failure_of(failure);
    }

    // The bytes are cut where records end, so the writer checks each record's length.
    Failure append(std::span<const std::uint8_t> bytes) override {
        while (!bytes.empty()) {
            const auto count = static_cast<std::size_t>(
                std::min<std::uint64_t>(bytes.size(), writer_.record_left()));
            if (count == 0) // more than the listing holds: the writer names the fault
                return failure_of(writer_.append(bytes));
            if (Failure failure = failure_of(writer_.append(bytes.first(count))))
                return failure;
            bytes = bytes.subspan(count);
            if (writer_.record_left() == 0) {
                if (Failure failure = failure_of(writer_.end_record()))
                    return failure;
            }
        }
        return {};
    }

    bool can_correct_records() const override { return false; }

    Failure finish(const HeaderFields&, const Records&, bool records_changed) override {
        if (records_changed)
            return Failure("a sealed container's list of files cannot be corrected");
        return failure_of(writer_.finish());
    }

private:
    // The writer's sink: a failure of the output, or a stop seen after a piece, is kept so
    // the job gets it as it was, not as the writer's "cannot write".
    int take(std::span<const std::uint8_t> bytes) {
        Failure failure = output_.write(bytes);
        const std::int64_t start = written_;
        written_ += static_cast<std::int64_t>(bytes.size());
        if (!failure)
            failure = piece_written_(start);
        if (!failure)
            return 0;
        const int error = failure.error_number() != 0 ? failure.error_number() : EIO;
        kept_ = std::move(failure);
        return error;
    }

    Failure failure_of(const sealed::SealedFailure& failure) const {
        if (!failure)
            return {};
        if (kept_)
            return kept_;
        return Failure(failure.message(), failure.error_number());
    }

    ContainerOutput& output_;
    PieceWritten piece_written_;
    std::optional<sealed::AdminPublicKey> admin_key_;
    mutable std::optional<sealed::Listing> listing_;
    Failure kept_;
    std::int64_t written_ = 0;
    sealed::SealedWriter writer_;
};

} // namespace

std::unique_ptr<ContainerWriter>
make_sealed_writer(ContainerOutput& output, PieceWritten piece_written,
                   std::optional<sealed::AdminPublicKey> admin_key) {
    return std::make_unique<SealedContainerWriter>(output, std::move(piece_written), admin_key);
}

} // namespace rux

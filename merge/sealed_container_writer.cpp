#include "container_writer.h"
#include "rux/sealed/writer.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace rux {
namespace {

// The sealed bytes are written on a thread of their own, so that the encryption on the job's
// thread, the slowest step, never waits for a write. A few buffers go round between the two.
class BackgroundWriter {
public:
    explicit BackgroundWriter(ContainerOutput& output) : output_(output) {
        for (int i = 0; i < buffer_count; ++i) {
            free_.emplace_back();
            free_.back().reserve(buffer_size);
        }
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No thread to be had: every buffer is written here as it fills.
        }
    }
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;
    // Whatever was not written yet is dropped: the output goes too.
    ~BackgroundWriter() {
        {
            const std::lock_guard lock(mutex_);
            ending_ = true;
            discard_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    // The bytes are taken; the failure of an earlier write, when there was one.
    Failure write(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            if (current_.capacity() == 0) {
                if (Failure failure = take_free())
                    return failure;
            }
            const std::size_t count = std::min(bytes.size(), buffer_size - current_.size());
            current_.insert(current_.end(), bytes.begin(), bytes.begin() + count);
            bytes = bytes.subspan(count);
            if (current_.size() == buffer_size)
                hand_over();
        }
        const std::lock_guard lock(mutex_);
        return failure_;
    }

    // Every byte taken is written: the first failure, if any.
    Failure flush() {
        if (!current_.empty())
            hand_over();
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return in_flight_ == 0 || !thread_.joinable(); });
        return failure_;
    }

private:
    static constexpr std::size_t buffer_size = 256 * 1024;
    static constexpr int buffer_count = 3;

    Failure take_free() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !free_.empty() || failure_; });
        if (failure_)
            return failure_;
        current_ = std::move(free_.back());
        free_.pop_back();
        return {};
    }

    void hand_over() {
        if (!thread_.joinable()) {
            Failure failure = output_.write(current_);
            current_.clear();
            const std::lock_guard lock(mutex_);
            if (failure && !failure_)
                failure_ = std::move(failure);
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            full_.push_back(std::move(current_));
            ++in_flight_;
        }
        current_ = {};
        changed_.notify_all();
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return !full_.empty() || ending_; });
            if (full_.empty() || discard_)
                return;
            std::vector<std::uint8_t> buffer = std::move(full_.front());
            full_.pop_front();
            const bool write = !failure_;
            lock.unlock();
            Failure failure = write ? output_.write(buffer) : Failure();
            buffer.clear();
            lock.lock();
            if (failure && !failure_)
                failure_ = std::move(failure);
            free_.push_back(std::move(buffer));
            --in_flight_;
            changed_.notify_all();
        }
    }

    ContainerOutput& output_;
    std::vector<std::uint8_t> current_; // being filled on the job's thread
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<std::uint8_t>> full_;
    std::vector<std::vector<std::uint8_t>> free_;
    int in_flight_ = 0; // handed over and not yet written
    Failure failure_;
    bool ending_ = false;
    bool discard_ = false;
    std::thread thread_;
};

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
                          std::optional<sealed::AdminPublicKey> admin_key, unsigned threads)
        : background_(output), piece_written_(std::move(piece_written)), admin_key_(admin_key),
          threads_(threads),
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
        const sealed::SealRequest request{fields.password, fields.flags, &*listing_, admin_key_,
                                          threads_};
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
        if (Failure failure = failure_of(writer_.finish()))
            return failure;
        return background_.flush();
    }

private:
    // The writer's sink: a failure of the output, or a stop seen after a piece, is kept so
    // the job gets it as it was.
    Failure take(std::span<const std::uint8_t> bytes) {
        Failure failure = background_.write(bytes);
        const std::int64_t start = written_;
        written_ += static_cast<std::int64_t>(bytes.size());
        if (!failure)
            failure = piece_written_(start);
        if (failure)
            kept_ = failure;
        return failure;
    }

    Failure failure_of(const sealed::SealedFailure& failure) const {
        if (!failure)
            return {};
        if (kept_)
            return kept_;
        return Failure(failure.message(), failure.error_number());
    }

    BackgroundWriter background_;
    PieceWritten piece_written_;
    std::optional<sealed::AdminPublicKey> admin_key_;
    unsigned threads_;
    mutable std::optional<sealed::Listing> listing_;
    Failure kept_;
    std::int64_t written_ = 0;
    sealed::SealedWriter writer_;
};

// UTF-8 texts inside the stream, so "!" is only a character; records of 63 bits.
class SealedRules final : public KindRules {
public:
    Failure encode_text(std::string_view utf8, std::string& stored) const override {
        stored = utf8;
        return {};
    }
    bool can_store_name(std::string_view utf8) const override {
        return sealed::is_sealed_text(utf8) && utf8.size() <= sealed::max_stored_name_bytes;
    }
    std::string stored_name(std::string_view utf8) const override { return std::string(utf8); }
    std::int64_t largest_file() const override {
        return static_cast<std::int64_t>(sealed::max_record_size);
    }
    std::string uncorrectable_change(const std::string& path) const override {
        return path +
               " changed after it was listed; a sealed container cannot be corrected, so none "
               "was written";
    }
};

} // namespace

namespace detail {

std::unique_ptr<ContainerWriter> make_sealed_writer(ContainerOutput& output,
                                                    PieceWritten piece_written,
                                                    std::optional<sealed::AdminPublicKey> admin_key,
                                                    unsigned threads) {
    return std::make_unique<SealedContainerWriter>(output, std::move(piece_written), admin_key,
                                                   threads);
}

const KindRules& sealed_rules() {
    static const SealedRules rules;
    return rules;
}

} // namespace detail

} // namespace rux

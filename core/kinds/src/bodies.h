#pragma once
// The two kinds' bodies, behind ContainerBody.

#include "rux/byte_source.h"
#include "rux/container_body.h"
#include "rux/sealed/reader.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rux::detail {

/// The older kind, standing at its body: every byte's halves exchanged. Where the file ends
/// before its sizes are used up, the rest reads as zeros.
class ScrambledBody final : public ContainerBody {
public:
    /// container_name names the container in messages.
    ScrambledBody(ByteSource& source, std::string container_name)
        : source_(source), container_name_(std::move(container_name)) {}

    BodyRead read(std::span<std::uint8_t> bytes) override;
    BodyRead skip(std::uint64_t count) override;
    bool from_regular_file() const override { return source_.positioned() != nullptr; }
    Failure read_failure() const;

private:
    BodyRead cut_or_failed();

    ByteSource& source_;
    std::string container_name_;
};

/// The sealed kind: a reader whose listing was read, standing at its first contents byte.
/// Every byte given was verified first; a damaged or cut stream gives damaged, and so does
/// every later read.
class SealedBody final : public ContainerBody {
public:
    /// With read_ahead (a container in a regular file), from the first read on the reader
    /// belongs to a thread of the body's own, which opens up to read_ahead_parts pieces ahead
    /// of the job while it writes. Without it (a pipe, whose reads may wait for a person)
    /// everything stays on the job's thread.
    SealedBody(sealed::SealedReader& reader, std::string container_name, bool read_ahead)
        : reader_(reader), container_name_(std::move(container_name)), read_ahead_(read_ahead) {}
    ~SealedBody() override;
    SealedBody(const SealedBody&) = delete;
    SealedBody& operator=(const SealedBody&) = delete;

    static constexpr std::size_t read_ahead_parts = 16;

    BodyRead read(std::span<std::uint8_t> bytes) override;
    BodyRead skip(std::uint64_t count) override;
    BodyRead finish() override;
    bool from_regular_file() const override { return read_ahead_; }

private:
    // Moves up to count verified bytes to to (or past them when to is null).
    BodyRead take(std::uint8_t* to, std::uint64_t count);
    BodyRead next_part();
    BodyRead failure(const sealed::SealedFailure& failure);

    // What the reading thread got of one next(): a part (its bytes copied, as the reader's
    // are valid only until its next call) or the failure that ended the reading.
    struct OpenedPart {
        sealed::ContentsPart part;
        std::vector<std::uint8_t> bytes;
        sealed::SealedFailure failure;
    };
    void open_parts_ahead();

    sealed::SealedReader& reader_;
    std::string container_name_;
    bool read_ahead_ = false;
    std::thread opener_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<OpenedPart> opened_;
    std::vector<std::vector<std::uint8_t>> spare_; // buffers of parts used up, to fill again
    bool closing_ = false;
    std::vector<std::uint8_t> part_bytes_; // what part_.bytes points into
    sealed::ContentsPart part_;
    std::size_t part_taken_ = 0;
    bool ended_ = false;
    BodyRead failed_;
};

} // namespace rux::detail

#pragma once
// The two kinds' bodies, behind ContainerBody.

#include "rux/byte_source.h"
#include "rux/container_body.h"
#include "rux/sealed/reader.h"

#include <cstddef>
#include <cstdint>
#include <string>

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
/// every later read. A reader given threads opens its pieces ahead on them (a container in a
/// regular file); without, everything stays on the job's thread (a pipe, whose reads may wait
/// for a person).
class SealedBody final : public ContainerBody {
public:
    SealedBody(sealed::SealedReader& reader, std::string container_name, bool regular_file)
        : reader_(reader), container_name_(std::move(container_name)), regular_file_(regular_file) {
    }

    BodyRead read(std::span<std::uint8_t> bytes) override;
    BodyRead skip(std::uint64_t count) override;
    BodyRead finish() override;
    bool from_regular_file() const override { return regular_file_; }

private:
    // Moves up to count verified bytes to to (or past them when to is null).
    BodyRead take(std::uint8_t* to, std::uint64_t count);
    BodyRead next_part();
    BodyRead failure(const sealed::SealedFailure& failure);

    sealed::SealedReader& reader_;
    std::string container_name_;
    bool regular_file_ = false;
    sealed::ContentsPart part_; // its bytes are the reader's, valid until its next call
    std::size_t part_taken_ = 0;
    bool ended_ = false;
    BodyRead failed_;
};

} // namespace rux::detail

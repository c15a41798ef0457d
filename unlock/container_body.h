#pragma once
// The export job's view of a container, whatever its kind: the files it lists (names and
// sizes, in container order) and its body, read in order from the first file's first byte to
// the last file's last, with the damage rules of its kind.

#include "rux/byte_source.h"
#include "rux/failure.h"
#include "rux/readers.h"
#include "rux/sealed/reader.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace rux {

/// The files a container lists, in container order. Read from the job's thread only.
class ExportFileList {
public:
    virtual ~ExportFileList() = default;
    virtual std::size_t file_count() const = 0;
    /// As stored: UTF-8, "\" between folders.
    virtual std::string file_name(std::size_t i) const = 0;
    virtual std::uint64_t file_size(std::size_t i) const = 0;
};

/// The older kind's listing, read where it lies (offsets into its header): nothing copied.
class ListingFiles final : public ExportFileList {
public:
    explicit ListingFiles(const ContainerListing& listing) : listing_(listing) {}
    std::size_t file_count() const override { return listing_.file_count(); }
    std::string file_name(std::size_t i) const override { return listing_.file_name(i); }
    // A size the header gives as negative would read as none at all.
    std::uint64_t file_size(std::size_t i) const override {
        const std::int32_t size = listing_.file_size(i);
        return size > 0 ? static_cast<std::uint64_t>(size) : 0;
    }

private:
    const ContainerListing& listing_;
};

/// A sealed container's verified private listing.
class SealedFiles final : public ExportFileList {
public:
    explicit SealedFiles(const sealed::Listing& listing) : listing_(listing) {}
    std::size_t file_count() const override { return listing_.records.size(); }
    std::string file_name(std::size_t i) const override { return listing_.records[i].stored_name; }
    std::uint64_t file_size(std::size_t i) const override { return listing_.records[i].size; }

private:
    const sealed::Listing& listing_;
};

/// How a read from the body went.
struct [[nodiscard]] BodyRead {
    enum class Status {
        whole,     ///< every byte asked for
        cut_short, ///< the container ended first: the missing bytes read as zeros, and every
                   ///< later read is cut short too (the older kind)
        damaged,   ///< the bytes do not verify: the file they belong to fails, and nothing
                   ///< after them is given (the sealed kind)
        failed,    ///< the source reported an error
    };
    Status status = Status::whole;
    /// For damaged: what is wrong ("The sealed container is damaged: ..."); for failed: the
    /// whole message ("Cannot read /a/b.rux: Input/output error").
    Failure failure;

    bool is_whole() const { return status == Status::whole; }
    /// The file can still be written: whole, or completed with zeros.
    bool is_usable() const { return status == Status::whole || status == Status::cut_short; }
};

/// A container's body, read strictly in order.
class ContainerBody {
public:
    virtual ~ContainerBody() = default;
    /// Fills bytes with the next plain bytes of the body.
    virtual BodyRead read(std::span<std::uint8_t> bytes) = 0;
    /// Moves past the next count bytes without giving them.
    virtual BodyRead skip(std::uint64_t count) = 0;
    /// After the last file: what the kind checks at its end (the sealed kind: that its
    /// stream ended where it should). The older kind ignores bytes after the last file.
    virtual BodyRead finish() { return {}; }
};

/// The older kind, standing at its body: every byte's halves exchanged. Where the file ends
/// before its sizes are used up, the rest reads as zeros.
class ScrambledBody final : public ContainerBody {
public:
    /// container_path names the container in messages.
    ScrambledBody(ByteSource& source, std::string container_path)
        : source_(source), container_path_(std::move(container_path)) {}

    BodyRead read(std::span<std::uint8_t> bytes) override;
    BodyRead skip(std::uint64_t count) override;
    Failure read_failure() const;

private:
    BodyRead cut_or_failed();

    ByteSource& source_;
    std::string container_path_;
};

/// The sealed kind: a reader whose listing was read, standing at its first contents byte.
/// Every byte given was verified first; a damaged or cut stream gives damaged, and so does
/// every later read.
class SealedBody final : public ContainerBody {
public:
    /// container_path names the container in messages.
    /// With read_ahead (a container in a regular file), from the first read on the reader
    /// belongs to a thread of the body's own, which opens up to read_ahead_parts pieces ahead
    /// of the job while it writes. Without it (a pipe, whose reads may wait for a person)
    /// everything stays on the job's thread.
    SealedBody(sealed::SealedReader& reader, std::string container_path, bool read_ahead = false)
        : reader_(reader), container_path_(std::move(container_path)), read_ahead_(read_ahead) {}
    ~SealedBody() override;
    SealedBody(const SealedBody&) = delete;
    SealedBody& operator=(const SealedBody&) = delete;

    static constexpr std::size_t read_ahead_parts = 16;

    BodyRead read(std::span<std::uint8_t> bytes) override;
    BodyRead skip(std::uint64_t count) override;
    BodyRead finish() override;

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
    std::string container_path_;
    bool read_ahead_ = false;
    std::thread opener_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<OpenedPart> opened_;
    bool closing_ = false;
    std::vector<std::uint8_t> part_bytes_; // what part_.bytes points into
    sealed::ContentsPart part_;
    std::size_t part_taken_ = 0;
    bool ended_ = false;
    BodyRead failed_;
};

} // namespace rux

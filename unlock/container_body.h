#pragma once
// The export job's view of a container's contents: the body read in order, from the first
// stored file's first byte to the last file's last, with the damage rules of its kind. The
// older kind is here; the sealed kind plugs in its own reader behind the same interface.

#include "rux/byte_source.h"
#include "rux/failure.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rux {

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
    /// For damaged: what is wrong, said of the file ("its contents do not verify"); for
    /// failed: the whole message ("Cannot read /a/b.rux: Input/output error").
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
    virtual BodyRead skip(std::int64_t count) = 0;
    /// After the last file: what the kind checks at its end (the sealed kind: that its
    /// stream ended where it should). The older kind ignores bytes after the last file.
    virtual BodyRead finish() { return {}; }
};

/// The older kind: a header, then the contents with every byte's halves exchanged. Where the
/// file ends before its sizes are used up, the rest reads as zeros.
class ScrambledBody final : public ContainerBody {
public:
    /// source stands at the container's first byte, or at the body's when the header was
    /// read already; container_path names it in messages.
    ScrambledBody(ByteSource& source, std::string container_path);

    enum class HeaderEnd { found, not_found, failed };
    /// Moves past the header: the end marker is the first delimiter after the third that
    /// directly follows the delimiter before it (zero bytes add nothing between them).
    /// failed: read_failure() says why.
    HeaderEnd skip_header();
    Failure read_failure() const;

    BodyRead read(std::span<std::uint8_t> bytes) override;
    BodyRead skip(std::int64_t count) override;

private:
    BodyRead cut_or_failed();

    ByteSource& source_;
    std::string container_path_;
    // Bytes the header skip read past the end marker, still to be given, already plain.
    std::vector<std::uint8_t> ahead_;
    std::size_t ahead_taken_ = 0;
};

} // namespace rux

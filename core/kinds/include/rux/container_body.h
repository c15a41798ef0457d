#pragma once
// A container's body, whatever its kind: the contents of its files, read in order from the
// first file's first byte to the last file's last, with the damage rules of its kind.

#include "rux/failure.h"

#include <cstdint>
#include <span>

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
    /// For damaged: what is wrong ("The sealed container is damaged: ..."); for failed: the
    /// whole message ("Cannot read /a/b.rux: Input/output error").
    Failure failure;

    bool is_whole() const { return status == Status::whole; }
    /// The file can still be written: whole, or completed with zeros.
    bool is_usable() const { return status == Status::whole || status == Status::cut_short; }
};

/// Read strictly in order, once.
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
    /// True when the bytes come from a regular file, not a pipe whose bytes may come slowly:
    /// files may then be read whole and made ahead of their turn.
    virtual bool from_regular_file() const = 0;
};

} // namespace rux

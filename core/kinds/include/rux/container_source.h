#pragma once
// A container's bytes as the readers of both kinds take them: from the first byte, again for
// each reader (the peek, the pane, the header), then once to the end for the contents. A file
// is read again from its start; standard input keeps what it gave until the contents' pass.

#include "rux/byte_source.h"

#include <memory>
#include <stop_token>
#include <string>

namespace rux {

class ContainerSource {
public:
    virtual ~ContainerSource() = default;
    /// The bytes from the first one. The source given by an earlier call is no longer read.
    virtual ByteSource& from_start() = 0;
    /// The bytes from the first one for the last pass, to the end: what standard input kept
    /// goes as it is read again.
    virtual ByteSource& once_from_start() { return from_start(); }
    /// How messages name the container: its path, or "standard input".
    virtual const std::string& name() const = 0;
    /// Why the container could not be opened at all, once from_start() was called; the reads
    /// then fail with the same reason.
    virtual Failure open_failure() const { return {}; }
};

/// A container file, opened once and read again from its start by seeking. A stop requested
/// through the token ends every later read, as a read error (the unlock dialog's reading
/// thread gives up that way when the dialog closes).
class FileContainerSource final : public ContainerSource {
public:
    explicit FileContainerSource(std::string path, std::stop_token stop = {});
    ByteSource& from_start() override;
    const std::string& name() const override { return path_; }
    Failure open_failure() const override;

private:
    class Stoppable;
    std::string path_;
    std::shared_ptr<Stoppable> source_;
};

/// Bytes in memory (tests, fuzzers), named as given.
class MemoryContainerSource final : public ContainerSource {
public:
    MemoryContainerSource(std::span<const std::uint8_t> bytes, std::string name)
        : bytes_(bytes), source_(bytes), name_(std::move(name)) {}
    ByteSource& from_start() override {
        source_ = MemorySource(bytes_);
        return source_;
    }
    const std::string& name() const override { return name_; }

private:
    std::span<const std::uint8_t> bytes_;
    MemorySource source_;
    std::string name_;
};

} // namespace rux

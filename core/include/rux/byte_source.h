#pragma once
// Sequential readers of a container's bytes: a file, or memory for tests and fuzzers.

#include "rux/failure.h"
#include "rux/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace rux {

class PositionedSource;

class ByteSource {
public:
    virtual ~ByteSource() = default;
    /// Reads up to size bytes; fewer only at the end (or on error, see failure()).
    virtual std::size_t read(std::uint8_t* buffer, std::size_t size) = 0;
    /// Moves forward by up to count bytes; returns how many were skipped.
    virtual std::int64_t skip(std::int64_t count) = 0;
    /// Empty while reads go well; else the system's reason, with its errno (a reader names
    /// the container with Failure::about()). Once set it stays.
    virtual const Failure& failure() const = 0;
    /// The same bytes by offset, when the source has them so (a regular file, memory): for
    /// readers that open parts out of order or on several threads. Null for a pipe.
    virtual const PositionedSource* positioned() const { return nullptr; }
};

/// Bytes by offset, independent of any sequential position; safe to call from several threads
/// at once.
class PositionedSource {
public:
    virtual ~PositionedSource() = default;
    /// Fills bytes from offset on; got is how many were read, fewer only at the end. A failed
    /// read gives the system's reason, with its errno.
    virtual Failure read_at(std::uint64_t offset, std::span<std::uint8_t> bytes,
                            std::size_t& got) const = 0;
    /// The length when the source was opened.
    virtual std::uint64_t length() const = 0;
};

// Skips by reading and dropping, for a source that cannot seek; returns how many were skipped.
std::int64_t skip_by_reading(ByteSource& source, std::int64_t count);

class MemorySource final : public ByteSource, public PositionedSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t read(std::uint8_t* buffer, std::size_t size) override;
    std::int64_t skip(std::int64_t count) override;
    const Failure& failure() const override { return failure_; }
    const PositionedSource* positioned() const override { return this; }
    Failure read_at(std::uint64_t offset, std::span<std::uint8_t> bytes,
                    std::size_t& got) const override;
    std::uint64_t length() const override { return bytes_.size(); }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
    Failure failure_; // never set
};

// A file read through its own buffer, so one-byte reads cost no system call. A regular file
// is also read by offset (pread), from any thread.
class FileSource final : public ByteSource, public PositionedSource {
public:
    FileSource() = default;
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    /// FIFOs, devices and sockets are refused (ENOTSUP): they could hold a reader forever.
    Failure open(const std::string& path);
    void close();
    /// Reads from the first byte again (a regular file); false when it cannot seek.
    bool rewind();
    std::size_t read(std::uint8_t* buffer, std::size_t size) override;
    std::int64_t skip(std::int64_t count) override;
    const Failure& failure() const override { return failure_; }
    const PositionedSource* positioned() const override {
        return regular_ ? static_cast<const PositionedSource*>(this) : nullptr;
    }
    Failure read_at(std::uint64_t offset, std::span<std::uint8_t> bytes,
                    std::size_t& got) const override;
    std::uint64_t length() const override { return length_; }

private:
    UniqueFd fd_;
    bool regular_ = false;
    std::uint64_t length_ = 0;
    Failure failure_;
    std::uint8_t buffer_[65536];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

} // namespace rux

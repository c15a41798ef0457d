#pragma once
// Where a container's stored bytes go, in order: the temporary file that becomes the target,
// or a descriptor given by the caller (`rux merge -` writes to standard output).

#include "rux/disk_interface.h"
#include "rux/failure.h"
#include "rux/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace rux {

/// Lets events run during a long step; a failure (a stop) ends the step with it.
using Pause = std::function<Failure()>;

class ContainerOutput {
public:
    virtual ~ContainerOutput() = default;
    /// Appends bytes after those written so far.
    virtual Failure write(std::span<const std::uint8_t> bytes) = 0;
    /// Whether the bytes written so far can still be replaced (a header corrected).
    virtual bool rewritable() const = 0;
    /// Only when rewritable(): the first old_length bytes written become bytes, which may be
    /// of another length; the rest follows them unchanged.
    virtual Failure replace_start(std::size_t old_length, std::span<const std::uint8_t> bytes,
                                  const Pause& pause) = 0;
    /// Everything is written: flushed to the disk, and for a temporary file renamed to the
    /// target. Without it the output is dropped (the temporary file removed).
    virtual Failure finish() = 0;
};

/// The target's folder, held open from the first look at the target to the final rename, so
/// that the folder the job checked is the one that receives the container: a folder swapped
/// for a link meanwhile receives nothing.
class TargetFolder {
public:
    explicit TargetFolder(std::string target);

    /// Opens the folder unless it is open already.
    Failure open();
    int fd() const { return fd_.get(); }
    /// The target's own name in the folder, and its path as typed.
    const std::string& name() const { return name_; }
    const std::string& target() const { return target_; }
    /// Whether anything stands at the target's name (a link counts as itself). A folder that
    /// does not exist holds nothing; creating the temporary file in it will say why it fails.
    Failure target_exists(bool& exists);
    /// Whether the file at the target may be replaced: never a folder, and a read-only file
    /// (for its owner, or for this user) counts as a failure, as deleting it would.
    Failure check_replaceable() const;

private:
    std::string target_;
    std::string name_;
    UniqueFd fd_;
};

/// "t_" + the target's name + the first free counter, in the target's folder: created
/// exclusively, owner-only, never through a link, and removed unless finish() made it the
/// container. Seekable, so rewritable.
class TemporaryFileOutput final : public ContainerOutput {
public:
    /// replace_target: the user agreed to replace what stands at the target; otherwise
    /// nothing that appears there meanwhile is replaced. Every file step goes through disk.
    TemporaryFileOutput(TargetFolder& folder, bool replace_target,
                        DiskInterface& disk = real_disk());
    ~TemporaryFileOutput() override;
    TemporaryFileOutput(const TemporaryFileOutput&) = delete;
    TemporaryFileOutput& operator=(const TemporaryFileOutput&) = delete;

    /// Before any other call.
    Failure create();
    /// The temporary file's path, for messages and tests.
    const std::string& path() const;

    Failure write(std::span<const std::uint8_t> bytes) override;
    bool rewritable() const override { return true; }
    Failure replace_start(std::size_t old_length, std::span<const std::uint8_t> bytes,
                          const Pause& pause) override;
    Failure finish() override;

private:
    class File;
    TargetFolder& folder_;
    DiskInterface& disk_;
    bool replace_target_;
    std::unique_ptr<File> file_;
};

/// A descriptor the caller opened (a pipe, a terminal, a file): written in order, never
/// rewritten, never closed here.
class DescriptorOutput final : public ContainerOutput {
public:
    /// name: how messages call it ("standard output"). Its writes and flush go through disk.
    DescriptorOutput(int fd, std::string name, DiskInterface& disk = real_disk())
        : fd_(fd), name_(std::move(name)), disk_(disk) {}

    Failure write(std::span<const std::uint8_t> bytes) override;
    bool rewritable() const override { return false; }
    Failure replace_start(std::size_t, std::span<const std::uint8_t>, const Pause&) override;
    /// A regular file is flushed to the disk; a pipe or terminal has nothing to flush.
    Failure finish() override;

private:
    int fd_;
    std::string name_;
    DiskInterface& disk_;
};

} // namespace rux

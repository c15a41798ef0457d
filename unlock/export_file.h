#pragma once
// Making the export's files: the one place where a file in the export folder is created,
// written, closed or removed, whether by the job's own thread (OutputFile, piece by piece as
// the container is read) or by a writer thread (write_whole_file, its contents in hand).
//
// A file is created exclusively, never through a link, owner-only (0600): a plain copy of
// what the container hid. One that cannot be completed is removed again, so it does not stay
// behind looking whole. Every step goes through a DiskInterface.

#include "rux/disk_interface.h"
#include "rux/failure.h"
#include "rux/unique_fd.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace rux {

/// One output file while the job's thread writes it. Unless finished or kept, it is removed
/// again when dropped.
class OutputFile {
public:
    explicit OutputFile(DiskInterface& disk) : disk_(disk) {}
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    /// Exclusive: an existing file or link named name in the folder gives EEXIST and is left
    /// alone. The system's reason.
    Failure create(int folder_fd, const std::string& name);
    /// Appends the bytes. The system's reason.
    Failure write_all(const std::uint8_t* data, std::size_t size);
    /// Closes the file, which is then whole and stays; closing can be the first to report a
    /// full disk. The system's reason.
    Failure finish();
    /// Closes the file and lets it stay as far as it was written.
    void keep();
    /// Closes and removes the file, unless it was finished or kept.
    void discard();

private:
    DiskInterface& disk_;
    UniqueFd file_;
    int folder_fd_ = -1;
    std::string name_; // while the file is to be removed unless finished
};

/// What became of a file written whole at once.
struct WholeFileWrite {
    enum class Result {
        written,       ///< created, written and closed
        exists,        ///< a file, folder or link of that name was there; nothing touched
        create_failed, ///< error says why
        write_failed,  ///< created, then a write or the close failed (error): removed again
        given_up,      ///< the job gave it up while it was written: removed again
    };
    Result result = Result::written;
    int error = 0;
    std::size_t pieces_done = 0; ///< pieces written before a write failed
};

/// Creates name in folder_fd and writes contents in pieces of piece_size (so that a failure
/// names its piece), then closes it: one create, the writes and one close, no other call.
/// Once give_up is set (between pieces), the file goes again.
WholeFileWrite write_whole_file(DiskInterface& disk, int folder_fd, const std::string& name,
                                std::span<const std::uint8_t> contents, std::size_t piece_size,
                                const std::atomic<bool>* give_up = nullptr);

/// Removes a file the export made (or, for a replaced file, what stood at its name: a link
/// goes as a link). The system's reason.
Failure remove_exported_file(DiskInterface& disk, int folder_fd, const std::string& name);

} // namespace rux

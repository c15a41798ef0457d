#pragma once
// Making the export's files: the one place where a file in the export folder is created,
// written, closed or removed, whether by the job's own thread (OutputFile, piece by piece as
// the container is read) or by a writer thread (write_whole_file, its contents in hand).
//
// A file is made owner-only (0600), a plain copy of what the container hid, and gets its stored
// name only once it is whole: until then it has no name (O_TMPFILE), or, where the file system
// cannot make one, a hidden name of its own (unfinished_prefix) beside the others. So after a
// kill no file under a stored name is shorter than it claims; one that cannot be completed goes
// again. A name is never taken through a link, nor over anything that stands there. Every step
// goes through a DiskInterface.

#include "rux/disk_interface.h"
#include "rux/failure.h"
#include "rux/unique_fd.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace rux {

/// The start of the hidden name a file has while it is written, where the file system cannot
/// make one without a name; what a killed export left so is removed by the next one into that
/// folder.
inline constexpr const char* unfinished_prefix = ".rux-unfinished-";

/// Removes what an earlier export, killed, left in the folder under unfinished names.
void remove_unfinished_leftovers(DiskInterface& disk, int folder_fd);

/// One output file while it is written. Unless finished or kept, it is gone again when
/// dropped, and its name was never taken.
class OutputFile {
public:
    explicit OutputFile(DiskInterface& disk) : disk_(disk) {}
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    /// A file to become name in the folder: EEXIST, nothing touched, when something stands
    /// there already. The system's reason.
    Failure create(int folder_fd, const std::string& name);
    /// Appends the bytes. The system's reason.
    Failure write_all(const std::uint8_t* data, std::size_t size);
    /// The file is whole: it takes its name (EEXIST when something took it meanwhile) and is
    /// closed, which can be the first to report a full disk. The system's reason; the file is
    /// gone then.
    Failure finish();
    /// The file takes its name as far as it was written (a person chose to keep a part).
    void keep();
    /// The file goes, unless it was finished or kept.
    void discard();

private:
    Failure take_name();

    DiskInterface& disk_;
    UniqueFd file_;
    int folder_fd_ = -1;
    std::string name_;       // the name it is to take; empty once it is finished, kept or gone
    std::string unfinished_; // its hidden name, where it has one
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

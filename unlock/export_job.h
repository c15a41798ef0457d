#pragma once
// Writes a container's files into the export folder; run by the unlock dialog, the tests and
// `rux extract`.
//
// Untrusted input: a stored name becomes a path only after is_safe_stored_name accepted it, so
// nothing is ever written outside the export folder. Files are created exclusively, never
// through a link, with owner-only permissions (0600): they are plain copies of what the
// container hid. A file that cannot be completed is removed again, except when the user stops
// at a corruption question: then the part written so far stays, as it was asked for.
//
// Small files are created and written by a few writer threads while the job's thread reads
// the container in order; everything a person sees or answers stays on the job's thread, in
// container order, and every file ends as the job on one thread would have left it.

#include "rux/disk_interface.h"
#include "rux/job_ui.h"
#include "rux/open_container.h"
#include "rux/readers.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rux {

/// The contents are copied in pieces of at most this many bytes.
inline constexpr std::size_t export_chunk_size = 100000;
/// A large file is written in batches of this many bytes, whole pages.
inline constexpr std::size_t export_write_batch = std::size_t{1} << 20;

/// Files up to this size are read whole and handed to a writer thread; larger ones are
/// written piece by piece on the job's thread.
inline constexpr std::size_t export_whole_file_limit = std::size_t{1} << 20;
/// What the job holds read ahead at most: contents not yet written, files not yet shown, and
/// folders held open for them.
inline constexpr std::size_t export_bytes_ahead = std::size_t{4} << 20;
inline constexpr std::size_t export_files_ahead = 4096;
inline constexpr std::size_t export_folders_ahead = 64; ///< fewer under a low descriptor limit

/// What happens to a file whose stored name an earlier file of the same container had.
enum class SameName {
    ask,        ///< as any existing file: the Exists question (the windows)
    keep_first, ///< never replace what this run wrote: the later one is left out (`rux`)
};

struct ExportRequest {
    /// The unlocked container: its files, and its body, which the job opens and reads once.
    /// The caller keeps it alive for the run, unless the request owns it.
    UnlockedContainer* container = nullptr;
    std::shared_ptr<UnlockedContainer> owned;
    std::string export_folder; ///< the export folder box's text, as it stands
    SameName same_name = SameName::ask;
    /// Threads that create files beside the job's own; 0 writes everything on the job's
    /// thread. automatic_writers: export_writer_threads() when the body reads a regular file,
    /// none for a pipe, whose files must appear as their bytes come.
    int writer_threads = automatic_writers;
    static constexpr int automatic_writers = -1;
    /// What the files' steps go through (export_file.h): the real disk unless a test hands in
    /// its own.
    DiskInterface* disk = nullptr;
};

enum class ExportOutcome {
    done,     ///< "Export done.": the caller remembers the export folder
    canceled, ///< the folder was not created or not chosen
    invalid,  ///< the container ends inside its header
    aborted,  ///< the user stopped at a corruption question
    stopped,  ///< stop_requested() said so: "Export stopped.", the file being written removed
    failed,   ///< a file or folder could not be made, written or read
};

/// Why the run went past a file without writing it.
enum class NotExportedReason {
    unsafe_name,   ///< refused: the name could lead outside the export folder
    kept_existing, ///< a file of that name was there and the answer was No
    stored_twice,  ///< an earlier file of this run has the name (SameName::keep_first)
};

struct NotExportedFile {
    std::string stored_name; ///< as stored, "\" between folders
    std::string path;        ///< where it would have gone; empty for an unsafe name
    NotExportedReason reason;
};

struct ExportResult {
    ExportOutcome outcome = ExportOutcome::failed;
    /// The first files the run went past, in container order (at most named_left_out: a
    /// hostile container may leave millions out), and how many it went past in all. With
    /// outcome done and none of these, every file was written; `rux` exits 4 ("done, with
    /// files left out") when there are some.
    std::vector<NotExportedFile> left_out;
    std::size_t left_out_count = 0;
    static constexpr std::size_t named_left_out = 100;
    /// Files created and written to their stored size (zeros where a container cut short
    /// ended and the answer was Yes).
    std::size_t files_written = 0;
    /// The request's files less files_written: left out, failed, or not reached.
    std::size_t files_not_written = 0;
};

/// The message the job shows when the export folder is empty or not a full path.
inline constexpr const char* choose_export_folder_text =
    "Choose a folder to export into: the export folder must be a full path.";

/// The status line after a stop request.
inline constexpr const char* export_stopped_text = "Export stopped.";

/// How many writer threads the job starts when it may choose.
unsigned export_writer_threads();

/// A request for every file of an unlocked container, which the caller keeps alive.
ExportRequest export_request(UnlockedContainer& container, std::string export_folder);

/// A request for every file of the older kind's container at container_path, its listing
/// read already: the job opens the file when it starts.
ExportRequest export_request(const ContainerListing& listing, std::string container_path,
                             std::string export_folder);

ExportResult run_export_job(const ExportRequest& request, JobUi& ui);

} // namespace rux

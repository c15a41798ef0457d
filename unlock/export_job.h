#pragma once
// Writes a container's files into the export folder; run by the unlock dialog, the tests and
// `rux extract`.
//
// Untrusted input: a stored name becomes a path only after is_safe_stored_name accepted it, so
// nothing is ever written outside the export folder. Files are created exclusively, never
// through a link, with owner-only permissions (0600): they are plain copies of what the
// container hid. A file that cannot be completed is removed again, except when the user stops
// at a corruption question: then the part written so far stays, as it was asked for.

#include "rux/byte_source.h"
#include "rux/job_ui.h"
#include "rux/readers.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rux {

/// The contents are copied in pieces of at most this many bytes.
inline constexpr std::size_t export_chunk_size = 100000;

/// Where an open container stands when the job gets it.
enum class SourcePosition {
    at_start, ///< its first byte: the job skips the header
    at_body,  ///< the body's first byte: the header was read already
};

/// What happens to a file whose stored name an earlier file of the same container had.
enum class SameName {
    ask,        ///< as any existing file: the Exists question (the windows)
    keep_first, ///< never replace what this run wrote: the later one is left out (`rux`)
};

struct ExportRequest {
    /// Named in messages; opened and read unless source is given.
    std::string container_path;
    ContainerListing listing;  ///< the names and sizes as stored
    std::string export_folder; ///< the export folder box's text, as it stands
    /// An open container to read instead of container_path (standard input, a test's memory),
    /// from where it stands; the caller keeps it alive for the run.
    ByteSource* source = nullptr;
    SourcePosition source_position = SourcePosition::at_start;
    SameName same_name = SameName::ask;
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
    /// Files the run went past, in container order. With outcome done and none of these, every
    /// file was written; `rux` exits 4 ("done, with files left out") when there are some.
    std::vector<NotExportedFile> left_out;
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

/// A request for every file of a listing.
ExportRequest export_request(const ContainerListing& listing, std::string container_path,
                             std::string export_folder);

ExportResult run_export_job(const ExportRequest& request, JobUi& ui);

} // namespace rux

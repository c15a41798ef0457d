#pragma once
// Writes a container from the merge queue; run by the merge dialog, the tests and `rux merge`.

#include "rux/disk_interface.h"
#include "rux/enumeration.h"
#include "rux/job_ui.h"
#include "rux/open_container.h"
#include "rux/queue_entry.h"
#include "source_removal.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rux {

/// A container rewritten with some of its files left out and others added (rux add and
/// remove, the unlock dialog's Add Files and Remove): its kept files are streamed from its
/// body first, in their order, then come the queue's files. The new container replaces the
/// old one at target_path by rename, without the overwrite question; until then the old one
/// stays whole, after any failure or stop.
struct MergeBase {
    /// Opened with its key, its listing read, its body not opened yet; the caller's.
    UnlockedContainer* container = nullptr;
    /// Its files not kept, ascending.
    std::vector<std::size_t> removed;
    /// A queued file stored under a name that a kept file has takes its place; otherwise
    /// the job fails (MergeOutcome::names_in_base) and nothing is written.
    bool replace_names = false;
};

struct MergeRequest {
    std::string name;     ///< UTF-8, already validated
    std::string password; ///< UTF-8, already validated (for the kind asked for)
    /// The sealed kind: encrypted and authenticated, its file key also sealed for the admin
    /// public key when one is configured. Stored names are then UTF-8 and may hold "!".
    bool seal = false;
    bool hide_name = false;
    bool hide_count = false;
    bool hide_names = false;
    bool hide_sizes = false;
    std::string target_path; ///< as typed
    Queue entries;           ///< in the order of adding
    /// Yes to "exists; overwrite?" given beforehand (rux merge --overwrite); false: ask.
    bool assume_overwrite = false;
    /// When >= 0, the container goes to this open descriptor (rux merge - writes to standard
    /// output) instead of target_path, which then only names it in messages ("standard
    /// output"): no overwrite question, no temporary file, never closed here, flushed at the
    /// end when it is a file. What it received cannot be rewritten, so a listed file whose
    /// length changed before its turn fails the job, leaving the output incomplete.
    int output_fd = -1;
    /// Threads that open and read the files ahead of the writer; 0 reads them on the job's
    /// own thread. The container and every message are the same either way.
    unsigned reader_threads = 4;
    /// Hidden files and folders (a leading ".") are packed too; otherwise they are left out
    /// and told of, as a count with the first few names.
    bool include_hidden = false;
    /// Moves the files into the container: once it is complete, in place and read back, every
    /// packed file that is still as it was read is removed, and so are the folders of whole-
    /// folder entries left empty. Not with output_fd.
    bool remove_sources = false;
    /// Test seam: runs on the finished container before it is read back.
    std::function<void(const std::string& container)> before_read_back;
    /// What the container's file steps go through: the real disk unless a test hands in its
    /// own.
    DiskInterface* disk = nullptr;
    /// A rewrite of this container, which target_path names. The kind, the name, the hide
    /// flags and the password are the caller's to take from it (a sealed one's password
    /// typed again: it keeps none); not with output_fd or remove_sources.
    const MergeBase* base = nullptr;
    /// Test seam: runs on each of the base's kept files, after its bytes went to the writer.
    std::function<void(std::size_t file)> after_base_file;
};

/// How the job ended.
enum class MergeEnding {
    success,      ///< the container is complete at the target; the dialog closes
    declined,     ///< No to replacing the target, or to sealing without an admin slot:
                  ///< nothing changed; the dialog stays open
    failed,       ///< a run-time failure (MergeOutcome::failure); the dialog stays open
    stopped,      ///< JobUi::stop_requested() was seen; the dialog stays open
    close_dialog, ///< nothing written: the target was listed, or nothing to merge (with a
                  ///< base: nothing to add)
};

/// Why a file the queue covers is not in the container (for unreadable: a folder, or a file,
/// whose files could not be had).
enum class LeftOutReason {
    empty,           ///< "is size 0; ignore it"
    too_large,       ///< longer than a record can hold
    unstorable_name, ///< "!", "\", a control character or no Windows-1252 form
    vanished,        ///< gone, or no longer a regular file, when its turn came
    unreadable,      ///< a folder or file the listing could not read (error_number says why)
};

struct LeftOutFile {
    std::string path;
    LeftOutReason reason;
    int error_number = 0;          ///< for unreadable
    std::int64_t largest_size = 0; ///< for too_large: the longest file the kind holds
    bool operator==(const LeftOutFile&) const = default;
};

/// The status line and box that told the user about a file left out.
std::string notice_of(const LeftOutFile& file);

/// A later file stored under a name that an earlier one already has (two entries reaching
/// two files with one stored name): an export of both keeps only one unless it asks.
struct NameStoredTwice {
    std::string stored_name; ///< UTF-8, with "\" between folders
    std::string first_path;  ///< the file stored first under that name
    std::string path;        ///< the later one
    bool operator==(const NameStoredTwice&) const = default;
};

/// What stands at the target after an ending other than success. No temporary file is ever
/// left.
enum class WhatIsLeft {
    nothing,           ///< no file at the target
    old_target,        ///< the file that stood there before, untouched
    incomplete_output, ///< output_fd received part of a container
};

struct MergeOutcome {
    MergeEnding ending = MergeEnding::failed;
    /// For failed: the failure's description, as the status line shows it after "Error: ",
    /// ending with "; " + target + " is unchanged" when the user had agreed to replace it.
    std::string failure;
    WhatIsLeft left = WhatIsLeft::nothing;
    /// Files in the container (success only).
    std::size_t files_stored = 0;
    /// Every file the queue covered that was left out, in the order the user was told.
    std::vector<LeftOutFile> left_out;
    /// Success only, in container order of the later file.
    std::vector<NameStoredTwice> names_stored_twice;
    /// Hidden files and folders the listing passed over (none with include_hidden).
    HiddenEntries hidden_left_out;
    /// With remove_sources, after success: how many originals went, and which stayed (and
    /// why); when the container did not read back as written, nothing was removed and
    /// removal_failure says why.
    std::size_t sources_removed = 0;
    std::vector<KeptSource> sources_kept;
    std::string removal_failure;
    /// Sealed with no admin slot, as the user agreed, because the admin file is refused:
    /// why it is.
    std::string without_admin_slot;
    /// With a base, failed: the stored names (UTF-8) of queued files that kept files already
    /// have, when the request did not ask to replace them.
    std::vector<std::string> names_in_base;
    /// With a base, success: its files replaced by queued files of the same name.
    std::size_t files_replaced = 0;
};

/// The box that lists the originals that stayed, the first twenty named: "3 originals were
/// not removed:" and a line for each, path and reason.
std::string kept_notice(const std::vector<KeptSource>& kept);

/// What the status line and rux say of hidden entries left out: "2 hidden files and 1 hidden
/// folder were left out: a/.env, a/.git/". Empty when there were none.
std::string hidden_notice(const HiddenEntries& hidden);

/// A request that writes the container at path again as it stands: its kind, display name and
/// hide flags, and the password: the older kind's own, kept; for the sealed kind the one
/// typed to open it. The caller adds the entries and the base.
MergeRequest rewrite_request(const std::string& path, const UnlockedContainer& container,
                             std::string_view typed_password);

/// Never throws. It looks at ui.stop_requested() wherever it lets events run, and then ends
/// as after a failure: its temporary file removed, an old target untouched.
MergeOutcome run_merge_job(const MergeRequest& request, JobUi& ui);

/// A queue entry's text as the listing takes it: its folder without a trailing "/" ("" for
/// the root) and the name pattern after it.
struct SplitEntry {
    std::string folder;
    std::string pattern;
};
SplitEntry split_entry(std::string_view text);

/// The temporary file's name for a counter: "t_" + the target's file name + the counter, in
/// the target's folder.
std::string temporary_path(std::string_view target_path, unsigned counter);

} // namespace rux

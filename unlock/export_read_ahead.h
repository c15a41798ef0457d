#pragma once
// Reaching the export's files ahead of their turn: the job's thread reads the container in
// order, and a small file (up to export_whole_file_limit) is read whole when its bytes come,
// its folder reached, and handed to a writer thread, while its turn (everything a person sees
// of it, in container order) comes later. What is held ahead stays within bounds: contents
// not yet written, files not yet shown, and folders held open for them. A large file, and
// every file after a read that was not whole, is read live when its turn comes instead.
//
// Whatever a writer made of a file whose turn never came is removed again when the run ends,
// so every file ends as the job on one thread would have left it.

#include "export_folders.h"
#include "export_writers.h"
#include "rux/container_body.h"
#include "rux/disk_interface.h"
#include "rux/stored_files.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace rux {

/// Whether the run goes on after a step; when it ends, the step has set the outcome and said
/// why.
enum class [[nodiscard]] Next{go_on, end};

/// One file on its way through the run: reached (read ahead, or marked to be read live), then
/// its turn.
struct FileWork {
    enum class Kind {
        to_write,
        refused,       ///< refusal says why
        folder_failed, ///< the folder could not be opened or made: the run ends at its turn
    };
    /// Why a file is refused.
    enum class Refusal {
        unsafe_name,    ///< the name could lead outside the export folder
        folder_is_link, ///< a folder on its way is a link, not a folder the export made
        name_too_long,  ///< a part of its name is longer than a file name may be
    };
    FileWork(std::size_t k, bool read_live) : index(k), live(read_live) {}

    std::size_t index;
    /// Read when its turn comes (large files, and everything after a read that was not
    /// whole); otherwise read, or passed over, when it was reached, its contents kept plain.
    bool live;
    Kind kind = Kind::to_write;
    Refusal refusal = Refusal::unsafe_name;
    std::string relative; ///< below the export folder, "/" between folders
    std::string path;     ///< as shown, from its turn on: the export folder and relative
    std::string name;     ///< inside folder
    HeldFolder folder;
    std::size_t lane = 0;
    Failure folder_failure;
    std::vector<std::uint8_t> contents;
    /// The first read (or skip) that was not whole, and the piece it fell in.
    BodyRead problem;
    std::size_t problem_piece = 0;
    WriteTask task;
    bool submitted = false; ///< given to a writer
    bool taken = false;     ///< its turn came and what the writer made became the job's

    /// What reading piece p gave, for a file read ahead.
    BodyRead piece_read(std::size_t p) const {
        if (problem.is_whole() || p < problem_piece)
            return {};
        return problem;
    }
    bool written_by_writer() const {
        return submitted && task.done() && task.result == WriteTask::Result::written;
    }
};

/// What the read-ahead needs of the job: a file's turn.
class FileTurns {
public:
    /// Everything a person sees of the file, in container order.
    virtual Next take_turn(FileWork& work) = 0;
    /// Whether the run should stop: asked while the read-ahead waits for its writers.
    virtual bool stop_requested() = 0;

protected:
    ~FileTurns() = default;
};

class ExportReadAhead {
public:
    /// earlier_same_name: for each file whose stored name an earlier file has, that file.
    ExportReadAhead(const StoredFiles& files, ExportFolders& folders, FileTurns& turns,
                    const std::unordered_map<std::size_t, std::size_t>& earlier_same_name,
                    DiskInterface& disk)
        : files_(files), folders_(folders), turns_(turns), earlier_same_name_(earlier_same_name),
          disk_(disk) {}
    ExportReadAhead(const ExportReadAhead&) = delete;
    ExportReadAhead& operator=(const ExportReadAhead&) = delete;
    // The writers end before the files they may still hold.
    ~ExportReadAhead() { writers_.reset(); }

    /// Before the first file: the body, standing at its first byte, and how many writer
    /// threads may help (0: everything on the job's thread).
    void start(ContainerBody& body, unsigned writers);
    /// File k's bytes come next in the container: read ahead, or its turn taken now.
    Next reach(std::size_t k);
    /// Every file reached so far takes its turn.
    Next drain();
    /// After the last turn: the writers are ended.
    void end_writers() { writers_.reset(); }
    /// The run ended before their turn: no writer touches them any more, and what the writers
    /// made of them goes again, as do the folders made for them.
    void abandon();
    /// A stop at a turn: what a writer made of that file goes, as a file half-written would.
    void discard_current_turn();
    /// At a file's turn, after it looked at a stop: waits for its writer; false when a stop
    /// came first (the writer perhaps still on it).
    bool wait_for_writer(FileWork& work);
    /// Paths of the files reached whose turn has not come.
    const PathsAhead& paths_ahead() const { return paths_ahead_; }

private:
    std::uint64_t size_of(std::size_t k) const { return files_.size(k); }
    Next prepare_ahead(FileWork& work);
    Next pass_over_ahead(FileWork& work, std::uint64_t size, FileWork::Refusal refusal);
    Next take_ready_turns();
    Next take_next_turn();
    void remove_if_unused(FileWork& work);

    const StoredFiles& files_;
    ExportFolders& folders_;
    FileTurns& turns_;
    const std::unordered_map<std::size_t, std::size_t>& earlier_same_name_;
    DiskInterface& disk_;
    ContainerBody* body_ = nullptr;

    unsigned wanted_writers_ = 0;
    // Runs of files in one folder that may be held ahead, each with its folder open.
    std::size_t folders_ahead_ = 1;
    std::optional<ExportWriters> writers_;
    // Files reached but whose turn has not come, in container order, with their contents and
    // where they go.
    std::deque<std::unique_ptr<FileWork>> ahead_;
    std::size_t ahead_bytes_ = 0;
    PathsAhead paths_ahead_;
    // Runs of files in one folder among those reached ahead: each holds its folder open.
    std::size_t folder_runs_ = 0;
    FileWork* turn_ = nullptr; // the file whose turn it is, while it is taken from ahead_
    // Set after a read that was not whole: every later file is read when its turn comes.
    bool sequential_ = false;
};

} // namespace rux

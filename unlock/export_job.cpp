#include "export_job.h"

#include "export_writers.h"
#include "rux/failure.h"
#include "rux/functions.h"
#include "rux/paths.h"
#include "rux/posix_file.h"
#include "rux/sealed/keyed_hash.h"
#include "rux/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace rux {
namespace {

bool is_link(int folder_fd, const char* name) {
    struct stat status {};
    return ::fstatat(folder_fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

bool is_folder_itself(int folder_fd, const std::string& name) {
    struct stat status {};
    return ::fstatat(folder_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(status.st_mode);
}

// A folder opened as itself: a link in its place is never followed. -1 with errno, ELOOP for
// a link.
int open_folder(int parent_fd, const char* name) {
    const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOTDIR && is_link(parent_fd, name))
        errno = ELOOP;
    return fd;
}

// Writers beside the job's thread when the request leaves it to the job: only for a body read
// from a regular file, since a pipe's bytes may come slowly, and a file must then appear as
// its bytes come, not once it was read whole.
unsigned writers_for(const ExportRequest& request, const ContainerBody& body) {
    if (request.writer_threads >= 0)
        return static_cast<unsigned>(request.writer_threads);
    return body.from_regular_file() ? export_writer_threads() : 0;
}

// One output file while the job's thread writes it. Unless finished or kept, it is removed
// again, so a file that could not be completed does not stay behind looking whole.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Exclusive: an existing file or link named name in the folder gives EEXIST and is left
    // alone.
    Failure create(int folder_fd, const std::string& name) {
        file_.reset(::openat(folder_fd, name.c_str(),
                             O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file_)
            return Failure::errno_value(errno);
        folder_fd_ = folder_fd;
        name_ = name;
        return {};
    }

    Failure write_all(const std::uint8_t* data, std::size_t size) {
        return write_fully(file_.get(), data, size);
    }

    // Closing can be the first to report a full disk.
    Failure finish() {
        if (Failure failure = file_.close())
            return failure;
        name_.clear();
        return {};
    }

    void keep() {
        file_.reset();
        name_.clear();
    }

    void discard() {
        file_.reset();
        if (!name_.empty())
            ::unlinkat(folder_fd_, name_.c_str(), 0);
        name_.clear();
    }

private:
    UniqueFd file_;
    int folder_fd_ = -1;
    std::string name_;
};

// A folder the job holds open; shared, since a writer may still create in it after the job's
// thread has moved on to the next folder.
using HeldFolder = std::shared_ptr<const UniqueFd>;

// The export folder, opened once by its path, and the folder the current file goes into,
// reached from it one real folder at a time: a folder swapped for a link while the job runs
// changes nothing, since no path is opened again.
class HeldFolders {
public:
    void hold_export_folder(UniqueFd folder) {
        root_ = std::make_shared<const UniqueFd>(std::move(folder));
        hold(root_, {});
    }
    const HeldFolder& root() const { return root_; }
    // The held folder at relative (below the export folder, "" for itself).
    bool holds(const std::string& relative) const { return current_ && path_ == relative; }
    const HeldFolder& current() const { return current_; }
    // Counts the folders held in turn: files of one folder share a writer's lane.
    std::size_t serial() const { return serial_; }
    void hold(HeldFolder folder, std::string relative) {
        current_ = std::move(folder);
        path_ = std::move(relative);
        ++serial_;
    }
    void release() { current_.reset(); }

private:
    HeldFolder root_;
    HeldFolder current_;
    std::string path_;
    std::size_t serial_ = 0;
};

// A folder made for a file before that file's turn came: removed again (when still empty) if
// the run ends before it, as the job on one thread would not have made it.
struct FolderMadeAhead {
    HeldFolder parent;
    std::string name;
    std::size_t for_file;
};

// For each file whose stored name an earlier file has, that earlier file. Sorting hashes keeps
// it to 16 bytes a file while it runs, whatever the names; the hash has a key of this run's,
// so names cannot be made to share one and turn the runs of equal hashes quadratic.
std::unordered_map<std::size_t, std::size_t> earlier_same_names(const StoredFiles& files) {
    const std::size_t count = files.count();
    const sealed::KeyedHash hash;
    std::vector<std::pair<std::uint64_t, std::size_t>> hashed(count);
    for (std::size_t k = 0; k < count; ++k)
        hashed[k] = {hash(files.name(k)), k};
    std::sort(hashed.begin(), hashed.end());
    std::unordered_map<std::size_t, std::size_t> earlier;
    for (std::size_t run = 0; run < count;) {
        std::size_t end = run + 1;
        while (end < count && hashed[end].first == hashed[run].first)
            ++end;
        // Within one hash, the indexes are in order: each file looks back for its name.
        for (std::size_t later = run + 1; later < end; ++later) {
            for (std::size_t before = later; before-- > run;) {
                if (files.name(hashed[before].second) == files.name(hashed[later].second)) {
                    earlier.emplace(hashed[later].second, hashed[before].second);
                    break;
                }
            }
        }
        run = end;
    }
    return earlier;
}

// Whether the run goes on after a step; when it ends, the step has set the outcome and said
// why.
enum class [[nodiscard]] Next{go_on, end};

// The folder of a file: held, refused (a link on the way), not to be made yet, or failed.
struct FolderOutcome {
    enum class Kind { held, link, wait, failed } kind = Kind::held;
    Failure failure;
};

// One file on its way through the run. The job's thread reads it ahead (a small one whole,
// and hands it to a writer) or, when it is large or the run has turned sequential, reads it
// live when its turn comes. Its turn, in container order, is when everything a person sees of
// it happens.
struct FileWork {
    enum class Kind {
        to_write,
        refused,       // unsafe name or a link on the way
        folder_failed, // the folder could not be opened or made: the run ends at its turn
    };
    FileWork(std::size_t k, bool read_live) : index(k), live(read_live) {}

    std::size_t index;
    // Read when its turn comes (large files, and everything after a read that was not whole);
    // otherwise read, or passed over, when it was reached, its contents kept plain.
    bool live;
    Kind kind = Kind::to_write;
    std::string relative; // below the export folder, "/" between folders
    std::string path;     // as shown, from its turn on: the export folder and relative
    std::string name;     // inside folder
    HeldFolder folder;
    std::size_t lane = 0;
    Failure folder_failure;
    std::vector<std::uint8_t> contents;
    // The first read (or skip) that was not whole, and the piece it fell in.
    BodyRead problem;
    std::size_t problem_piece = 0;
    WriteTask task;
    bool submitted = false; // given to a writer
    bool taken = false;     // its turn came and what the writer made became the job's

    // What reading piece p gave, for a file read ahead.
    BodyRead piece_read(std::size_t p) const {
        if (problem.is_whole() || p < problem_piece)
            return {};
        return problem;
    }
    bool written_by_writer() const {
        return submitted && task.done() && task.result == WriteTask::Result::written;
    }
};

class ExportRun {
public:
    ExportRun(const ExportRequest& request, JobUi& ui)
        : request_(request), ui_(ui), container_(*request.container), files_(container_.files()),
          buffer_(export_chunk_size), file_count_(files_.count()),
          earlier_same_name_(earlier_same_names(files_)), made_here_(file_count_) {}

    ExportResult run() {
        if (prepare() == Next::go_on)
            export_files();
        result_.files_not_written = file_count_ - result_.files_written;
        return result_;
    }

private:
    Next prepare() {
        ui_.set_status("Checking stuff...");
        ui_.let_events_run(false);
        if (ui_.stop_requested())
            return stop();
        if (export_folder_is_full_path() == Next::end || export_folder_ready() == Next::end)
            return Next::end;
        if (const ContainerFailure failure = container_.open_body(body_)) {
            if (failure.problem() != ContainerFailure::Problem::invalid)
                return failed(failure);
            ui_.show_message(failure.message(), "Error", Icon::error);
            result_.outcome = ExportOutcome::invalid;
            return Next::end;
        }
        wanted_writers_ = writers_for(request_, *body_);
        return Next::go_on;
    }

    void export_files() {
        if (file_count_ < 2)
            wanted_writers_ = 0;
        for (std::size_t k = 0; k < file_count_; ++k) {
            if (reach(k) == Next::end)
                return abandon_read_ahead();
        }
        if (drain() == Next::end)
            return abandon_read_ahead();
        writers_.reset();
        if (const BodyRead end = body_->finish(); !end.is_whole())
            return (void)unreadable(container_.name(), end);
        // A container cut short is never reported as a clean export, even when the cut fell
        // in the last piece of the last file.
        if (short_read_ && continue_after_corruption() == Next::end)
            return;
        ui_.set_progress_value(0);
        ui_.set_status("Export done.");
        result_.outcome = ExportOutcome::done;
    }

    // An empty or relative folder would put the files wherever the program happens to run.
    Next export_folder_is_full_path() {
        const std::string& folder = request_.export_folder;
        if (!folder.empty() && folder.front() == '/')
            return Next::go_on;
        ui_.show_message(choose_export_folder_text, "Error", Icon::error);
        return cancel();
    }

    // Opened once, as itself: links above it are followed as in any path, but a link in its
    // own place is refused, since whoever may rename beside it could have swapped it in.
    Next export_folder_ready() {
        const std::string& folder = request_.export_folder;
        output_folder_ = join_path(folder, "");
        std::string path = folder;
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        UniqueFd held(open_folder(AT_FDCWD, path.c_str()));
        if (!held && (errno == ENOENT || errno == ENOTDIR)) {
            if (!ui_.ask(Question::about(QuestionKind::create_export_folder, folder)))
                return cancel();
            ui_.set_status("Creating folder...");
            // The folder itself too, so that it exists even when no file lands in it.
            if (const Failure failure = make_folders(output_folder_))
                return failed(failure);
            held.reset(open_folder(AT_FDCWD, path.c_str()));
        }
        if (!held && errno == ELOOP)
            return failed(Failure("Cannot export into " + path +
                                  ": it is a link; choose the folder it points to."));
        if (!held)
            return failed(Failure::system("Cannot open folder " + path, errno));
        folders_.hold_export_folder(std::move(held));
        return Next::go_on;
    }

    // ---- reaching files in order, ahead of their turn

    std::uint64_t size_of(std::size_t k) const { return files_.size(k); }

    // File k's bytes come next in the container. A small one is read now and, where nothing
    // about it needs the person, handed to a writer; its turn comes later.
    Next reach(std::size_t k) {
        if (wanted_writers_ == 0 || sequential_ ||
            (size_of(k) > export_whole_file_limit && is_safe_stored_name(files_.name(k)))) {
            if (drain() == Next::end)
                return Next::end;
            FileWork live(k, true);
            return take_turn(live);
        }
        auto work = std::make_unique<FileWork>(k, false);
        if (prepare_ahead(*work) == Next::end)
            return Next::end;
        ahead_bytes_ += work->contents.size();
        const bool ends_run = work->kind == FileWork::Kind::folder_failed;
        if (!work->relative.empty())
            ahead_paths_.insert(work->relative);
        if (work->folder && (ahead_.empty() || ahead_.back()->folder != work->folder))
            ++folder_runs_;
        ahead_.push_back(std::move(work));
        if (ends_run)
            return drain();
        // Turns that are ready are taken at once, so the person sees each file soon after it
        // was written; the read-ahead stays within its bounds.
        if (take_ready_turns() == Next::end)
            return Next::end;
        while (ahead_.size() >= export_files_ahead || ahead_bytes_ >= export_bytes_ahead ||
               folder_runs_ > export_folders_ahead) {
            // A batch, not one file: waking the job's thread for each file costs more than
            // the file. A quarter of what is ahead, so the writers still have the rest while
            // the job's thread takes the turns and reads on.
            FileWork& batch_end = *ahead_[std::max<std::size_t>(ahead_.size() / 4, 1) - 1];
            // A batch can be a thousand files: a stop ends the wait at once, and the next turn
            // looks at it, as the job on one thread would at that file.
            if (batch_end.submitted)
                writers_->wait(batch_end.task, stop_requested_);
            const std::size_t before = ahead_.size();
            if (take_ready_turns() == Next::end)
                return Next::end;
            if (ahead_.size() == before && take_next_turn() == Next::end)
                return Next::end;
        }
        return Next::go_on;
    }

    Next take_ready_turns() {
        while (!ahead_.empty() && (!ahead_.front()->submitted || ahead_.front()->task.done())) {
            if (take_next_turn() == Next::end)
                return Next::end;
        }
        return Next::go_on;
    }

    Next prepare_ahead(FileWork& work) {
        const std::size_t k = work.index;
        const std::string stored_name = files_.name(k);
        const std::uint64_t size = size_of(k);
        if (!is_safe_stored_name(stored_name))
            return pass_over_ahead(work, size);
        work.relative = stored_name_to_relative_path(stored_name);
        FolderOutcome folder = open_folder_of(work.relative, k);
        if (folder.kind == FolderOutcome::Kind::wait) {
            // A file reached earlier goes where this folder must: its turn comes first.
            if (drain() == Next::end)
                return Next::end;
            folder = open_folder_of(work.relative, k);
        }
        if (folder.kind == FolderOutcome::Kind::link)
            return pass_over_ahead(work, size);
        if (folder.kind == FolderOutcome::Kind::failed) {
            work.kind = FileWork::Kind::folder_failed;
            work.folder_failure = std::move(folder.failure);
            return Next::go_on;
        }
        work.name = last_component(work.relative);
        work.folder = folders_.current();
        work.lane = folders_.serial();
        work.contents.resize(static_cast<std::size_t>(size));
        for (std::size_t offset = 0, piece = 0; offset < work.contents.size();
             offset += export_chunk_size, ++piece) {
            const std::size_t length = std::min(export_chunk_size, work.contents.size() - offset);
            BodyRead read = body_->read({work.contents.data() + offset, length});
            if (!read.is_whole() && work.problem.is_whole()) {
                work.problem = std::move(read);
                work.problem_piece = piece;
            }
            if (!work.problem.is_usable())
                break;
        }
        if (!work.problem.is_whole()) {
            sequential_ = true;
            return Next::go_on;
        }
        // A name stored before waits for its turn: what happens to it depends on the earlier
        // file, and two writers must never race for one name.
        if (earlier_same_name_.contains(k))
            return Next::go_on;
        // The writers start with the first file for them: a container of large files needs
        // none. Where no thread can be started, the job writes everything itself.
        if (!writers_) {
            writers_.emplace(wanted_writers_);
            if (writers_->size() == 0) {
                writers_.reset();
                wanted_writers_ = 0;
                return Next::go_on;
            }
        }
        work.task.folder_fd = work.folder->get();
        work.task.name = work.name.c_str();
        work.task.contents = work.contents;
        work.task.piece_size = export_chunk_size;
        work.submitted = true;
        writers_->submit(work.task, work.lane);
        return Next::go_on;
    }

    Next pass_over_ahead(FileWork& work, std::uint64_t size) {
        work.kind = FileWork::Kind::refused;
        work.problem = body_->skip(size);
        if (!work.problem.is_whole())
            sequential_ = true;
        return Next::go_on;
    }

    Next take_next_turn() {
        std::unique_ptr<FileWork> work = std::move(ahead_.front());
        ahead_.pop_front();
        if (work->folder && (ahead_.empty() || ahead_.front()->folder != work->folder))
            --folder_runs_;
        ahead_bytes_ -= work->contents.size();
        if (!work->relative.empty()) {
            // This file's own entry: an equal one may belong to a file still ahead.
            auto same = ahead_paths_.equal_range(work->relative).first;
            while (same->data() != work->relative.data())
                ++same;
            ahead_paths_.erase(same);
        }
        turn_ = work.get();
        const Next next = take_turn(*work);
        turn_ = nullptr;
        if (next == Next::end)
            remove_if_unused(*work);
        return next;
    }

    // Every file reached so far takes its turn.
    Next drain() {
        while (!ahead_.empty()) {
            if (take_next_turn() == Next::end)
                return Next::end;
        }
        return Next::go_on;
    }

    // The run ended before their turn: no writer touches them any more, and what the writers
    // made of them goes again, as the job on one thread would never have made it.
    void abandon_read_ahead() {
        if (writers_)
            writers_->give_up_and_wait();
        for (const std::unique_ptr<FileWork>& work : ahead_)
            remove_if_unused(*work);
        ahead_paths_.clear();
        ahead_.clear();
        folder_runs_ = 0;
        ahead_bytes_ = 0;
        writers_.reset();
        for (auto folder = folders_made_ahead_.rbegin(); folder != folders_made_ahead_.rend();
             ++folder) {
            if (!turn_index_ || folder->for_file > *turn_index_)
                ::unlinkat(folder->parent->get(), folder->name.c_str(), AT_REMOVEDIR);
        }
        folders_made_ahead_.clear();
    }

    void remove_if_unused(FileWork& work) {
        if (work.written_by_writer() && !work.taken) {
            ::unlinkat(work.folder->get(), work.name.c_str(), 0);
            work.taken = true;
        }
    }

    // ---- a file's turn: everything a person sees of it, in container order

    Next take_turn(FileWork& work) {
        const std::size_t k = work.index;
        // Folders made for this file before its turn are its own now, as if made at it.
        turn_index_ = k;
        while (!folders_made_ahead_.empty() && folders_made_ahead_.front().for_file <= k)
            folders_made_ahead_.pop_front();
        const std::string stored_name = files_.name(k);
        // An empty file still needs a bar whose maximum stays above its minimum.
        ui_.set_progress_range(0, std::max<std::int64_t>(progress_of(size_of(k)), 1));
        ui_.set_progress_value(0);
        if (work.live && resolve_live(work) == Next::end)
            return Next::end;
        if (work.kind == FileWork::Kind::refused)
            return refuse(work);
        if (work.kind == FileWork::Kind::folder_failed)
            return failed(work.folder_failure);
        work.path = output_folder_ + work.relative;
        ui_.set_status("Exporting " + work.path + "...");
        ui_.let_events_run(true);
        if (ui_.stop_requested())
            return stop();
        if (request_.same_name == SameName::keep_first && made_by_this_run(k)) {
            made_here_[k] = true;
            ui_.show_message(work.path + " is stored twice in the container; kept the first one.",
                             "Exists", Icon::information);
            return leave_untouched(work, {stored_name, work.path, NotExportedReason::stored_twice});
        }
        if (work.submitted) {
            // Only now: the turn has looked at a stop while the writer may still be on it.
            if (!writers_->wait(work.task, stop_requested_))
                return stop();
            return take_from_writer(work);
        }
        return write_here(work, 0);
    }

    // A live file's name and folder, checked when its turn comes.
    Next resolve_live(FileWork& work) {
        const std::string stored_name = files_.name(work.index);
        if (!is_safe_stored_name(stored_name)) {
            work.kind = FileWork::Kind::refused;
            return Next::go_on;
        }
        work.relative = stored_name_to_relative_path(stored_name);
        FolderOutcome folder = open_folder_of(work.relative, std::nullopt);
        if (folder.kind == FolderOutcome::Kind::link) {
            work.kind = FileWork::Kind::refused;
            return Next::go_on;
        }
        if (folder.kind == FolderOutcome::Kind::failed)
            return failed(folder.failure);
        work.name = last_component(work.relative);
        work.folder = folders_.current();
        return Next::go_on;
    }

    Next take_from_writer(FileWork& work) {
        const WriteTask& task = work.task;
        switch (task.result) {
        case WriteTask::Result::written:
            work.taken = true;
            return show_written(work);
        case WriteTask::Result::exists:
            return write_here(work, EEXIST);
        case WriteTask::Result::create_failed:
            return failed(Failure::system("Cannot create " + work.path, task.error));
        case WriteTask::Result::write_failed:
            // The pieces that were written, shown as the job shows its own, up to the one
            // that failed (the writer removed the file).
            for (std::size_t piece = 0;
                 piece < pieces_of(size_of(work.index)) && piece <= task.pieces_done; ++piece) {
                if (piece > 0 && ui_.stop_requested())
                    return stop();
                if (piece < task.pieces_done)
                    ui_.set_progress_value(progress_of(piece * export_chunk_size));
            }
            return failed(Failure::system("Cannot write " + work.path, task.error));
        case WriteTask::Result::not_tried:
            break;
        }
        return failed(Failure("Cannot create " + work.path));
    }

    // What a writer already wrote, shown as the job shows its own pieces; a stop between them
    // removes the file, as it would have been removed half-written.
    Next show_written(FileWork& work) {
        const std::uint64_t size = size_of(work.index);
        for (std::uint64_t offset = 0; offset < size; offset += export_chunk_size) {
            if (offset > 0 && ui_.stop_requested()) {
                ::unlinkat(work.folder->get(), work.name.c_str(), 0);
                return stop();
            }
            ui_.set_progress_value(progress_of(offset));
        }
        made_here_[work.index] = true;
        ++result_.files_written;
        return Next::go_on;
    }

    // The file created and written on the job's thread; first_error is what a writer's
    // attempt to create it gave (0: not tried yet).
    Next write_here(FileWork& work, int first_error) {
        const int folder_fd = work.folder->get();
        OutputFile output;
        Failure created = first_error != 0 ? Failure::errno_value(first_error)
                                           : output.create(folder_fd, work.name);
        if (created.error_number() == EEXIST) {
            if (is_folder_itself(folder_fd, work.name))
                return failed(Failure::system("Cannot write " + work.path, EISDIR));
            if (!ui_.ask(Question::about(QuestionKind::replace_existing_file, work.path)))
                return leave_untouched(
                    work, {files_.name(work.index), work.path, NotExportedReason::kept_existing});
            // A link goes as a link: what it points to is never written.
            if (::unlinkat(folder_fd, work.name.c_str(), 0) != 0)
                return failed(Failure::system("Cannot replace " + work.path, errno));
            created = output.create(folder_fd, work.name);
        }
        if (created)
            return failed(created.about("Cannot create " + work.path));
        made_here_[work.index] = true;
        return copy_contents(output, work);
    }

    // True when an earlier file of the same name was written, or left out for one that was.
    bool made_by_this_run(std::size_t k) const {
        const auto earlier = earlier_same_name_.find(k);
        return earlier != earlier_same_name_.end() && made_here_[earlier->second];
    }

    Next refuse(FileWork& work) {
        const std::string stored_name = files_.name(work.index);
        const std::string text = stored_name + " is not a safe file name; ignore it";
        ui_.set_status(text);
        ui_.show_message(text, "Error", Icon::error);
        return leave_untouched(work, {stored_name, {}, NotExportedReason::unsafe_name});
    }

    // Moves past a file's bytes without writing them anywhere (a file read ahead was passed
    // over already; what that gave counts now).
    Next leave_untouched(FileWork& work, NotExportedFile file) {
        const std::uint64_t size = size_of(work.index);
        const BodyRead read = work.live ? body_->skip(size) : BodyRead(work.problem);
        if (!read.is_usable())
            return unreadable(work, read);
        short_read_ = short_read_ || !read.is_whole();
        result_.left_out.push_back(std::move(file));
        return Next::go_on;
    }

    Next copy_contents(OutputFile& output, FileWork& work) {
        const std::uint64_t size = size_of(work.index);
        std::size_t piece = 0;
        for (std::uint64_t offset = 0; offset < size; offset += export_chunk_size, ++piece) {
            // The first piece follows the per-file check.
            if (offset > 0 && ui_.stop_requested())
                return stop();
            if (short_read_ && continue_after_corruption(&output) == Next::end)
                return Next::end;
            const auto length =
                static_cast<std::size_t>(std::min<std::uint64_t>(export_chunk_size, size - offset));
            const std::uint8_t* data = buffer_.data();
            BodyRead read;
            if (work.live) {
                read = body_->read({buffer_.data(), length});
            } else {
                read = work.piece_read(piece);
                data = work.contents.data() + offset;
            }
            if (!read.is_usable())
                return unreadable(work, read);
            short_read_ = short_read_ || !read.is_whole();
            if (const Failure failure = output.write_all(data, length))
                return failed(failure.about("Cannot write " + work.path));
            ui_.set_progress_value(progress_of(offset));
        }
        if (const Failure failure = output.finish())
            return failed(failure.about("Cannot write " + work.path));
        ++result_.files_written;
        return Next::go_on;
    }

    // A read that gave nothing usable: the source's error, or damage, which fails the file
    // it fell in (named as shown, or as stored when it has no path); the file being written
    // goes with its OutputFile.
    Next unreadable(const FileWork& work, const BodyRead& read) {
        return unreadable(work.path.empty() ? files_.name(work.index) : work.path, read);
    }
    Next unreadable(const std::string& shown, const BodyRead& read) {
        if (read.status == BodyRead::Status::failed)
            return failed(read.failure);
        return failed(Failure("Cannot export " + shown + ": " + read.failure.message()));
    }

    static std::size_t pieces_of(std::uint64_t size) {
        return static_cast<std::size_t>((size + export_chunk_size - 1) / export_chunk_size);
    }

    static std::int64_t progress_of(std::uint64_t bytes) {
        return static_cast<std::int64_t>(
            std::min<std::uint64_t>(bytes, static_cast<std::uint64_t>(INT64_MAX)));
    }

    // Opens the folder of a file below the export folder, making what is missing outermost
    // first; a link on the way is never followed: it could lead anywhere. ahead_of_turn names
    // the file when its turn has not come: what is made for it is noted, and a folder is not
    // reached where a file reached earlier is still to go (wait).
    FolderOutcome open_folder_of(const std::string& relative,
                                 std::optional<std::size_t> ahead_of_turn) {
        const std::size_t slash = relative.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : relative.substr(0, slash);
        if (folders_.holds(folder))
            return {};
        folders_.release();
        HeldFolder held = folders_.root();
        std::size_t begin = 0;
        while (begin < folder.size()) {
            const std::size_t end = std::min(folder.find('/', begin), folder.size());
            const std::string step = folder.substr(begin, end - begin);
            // A file still to take its turn may be made where this folder is, or replace what
            // stands there: what this folder is must wait for it.
            if (ahead_of_turn && !ahead_paths_.empty() &&
                ahead_paths_.contains(std::string_view(folder).substr(0, end)))
                return {FolderOutcome::Kind::wait, {}};
            const int parent = held->get();
            UniqueFd next(open_folder(parent, step.c_str()));
            if (!next && errno == ENOENT) {
                if (::mkdirat(parent, step.c_str(), 0700) == 0) {
                    if (ahead_of_turn)
                        folders_made_ahead_.push_back({held, step, *ahead_of_turn});
                    next.reset(open_folder(parent, step.c_str()));
                } else if (errno == EEXIST) {
                    next.reset(open_folder(parent, step.c_str()));
                }
            }
            if (!next && errno == ELOOP)
                return {FolderOutcome::Kind::link, {}};
            if (!next)
                return {FolderOutcome::Kind::failed,
                        Failure::system("Cannot create folder " + output_folder_ +
                                            folder.substr(0, end) + "/",
                                        errno)};
            held = std::make_shared<const UniqueFd>(std::move(next));
            begin = end + 1;
        }
        folders_.hold(std::move(held), folder);
        return {};
    }

    // No keeps what was written so far, the current file's part included.
    Next continue_after_corruption(OutputFile* output = nullptr) {
        if (ui_.ask(Question::about(QuestionKind::continue_after_damage)))
            return Next::go_on;
        abandon_read_ahead();
        ui_.set_progress_value(0);
        if (output != nullptr)
            output->keep();
        ui_.set_status("Export aborted due to file corruption error.");
        result_.outcome = ExportOutcome::aborted;
        return Next::end;
    }

    Next cancel() {
        ui_.set_status("Export canceled.");
        result_.outcome = ExportOutcome::canceled;
        return Next::end;
    }

    // The file being written goes with its OutputFile, as after a failure. A turn looks at a
    // stop before its writer is done: what the writer made of it goes once the writers let go.
    Next stop() {
        abandon_read_ahead();
        if (turn_ != nullptr)
            remove_if_unused(*turn_);
        ui_.set_progress_value(0);
        ui_.set_status(export_stopped_text);
        result_.outcome = ExportOutcome::stopped;
        return Next::end;
    }

    // Both files are closed before the user reads why; a partial output file is gone, and so
    // is every file written ahead of its turn.
    Next failed(const Failure& failure) {
        abandon_read_ahead();
        ui_.set_progress_value(0);
        ui_.set_status("Export failed.");
        ui_.show_message(failure.message(), "Error", Icon::error);
        result_.outcome = ExportOutcome::failed;
        return Next::end;
    }

    const ExportRequest& request_;
    JobUi& ui_;
    UnlockedContainer& container_;
    const StoredFiles& files_;
    ContainerBody* body_ = nullptr;
    std::vector<std::uint8_t> buffer_;
    std::size_t file_count_;
    std::unordered_map<std::size_t, std::size_t> earlier_same_name_;
    std::vector<bool> made_here_;
    std::string output_folder_;
    HeldFolders folders_;
    bool short_read_ = false;
    ExportResult result_;

    unsigned wanted_writers_ = 0;
    std::optional<ExportWriters> writers_;
    // What a wait for the writers asks about every few moments.
    const std::function<bool()> stop_requested_ = [this] { return ui_.stop_requested(); };
    // Files reached but whose turn has not come, in container order, with their contents and
    // where they go.
    std::deque<std::unique_ptr<FileWork>> ahead_;
    std::size_t ahead_bytes_ = 0;
    std::unordered_multiset<std::string_view> ahead_paths_;
    // Runs of files in one folder among those reached ahead: each holds its folder open.
    std::size_t folder_runs_ = 0;
    std::deque<FolderMadeAhead> folders_made_ahead_;
    std::optional<std::size_t> turn_index_; // the file whose turn came last
    FileWork* turn_ = nullptr;              // the file whose turn it is, while it is taken
    // Set after a read that was not whole: every later file is read when its turn comes.
    bool sequential_ = false;
};

} // namespace

// Creating files in different folders scales to about four threads here, and one folder gains
// nothing from more.
unsigned export_writer_threads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 8u);
}

ExportRequest export_request(UnlockedContainer& container, std::string export_folder) {
    ExportRequest request;
    request.container = &container;
    request.export_folder = std::move(export_folder);
    return request;
}

ExportRequest export_request(const ContainerListing& listing, std::string container_path,
                             std::string export_folder) {
    ExportRequest request;
    request.owned = scrambled_container(std::move(container_path), listing);
    request.container = request.owned.get();
    request.export_folder = std::move(export_folder);
    return request;
}

ExportResult run_export_job(const ExportRequest& request, JobUi& ui) {
    return ExportRun(request, ui).run();
}

} // namespace rux

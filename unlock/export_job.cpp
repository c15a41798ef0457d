// The export job: its start (the export folder, the body), then each file's turn in container
// order, where everything a person sees of it happens: its status line and progress, the
// questions about it, the file written on the job's thread or taken from the writer that made
// it, and the run's end. The folders are export_folders.h's, the reading ahead of the turns
// export_read_ahead.h's, the files' creation export_file.h's.

#include "export_job.h"

#include "export_file.h"
#include "export_folders.h"
#include "export_read_ahead.h"
#include "rux/failure.h"
#include "rux/functions.h"
#include "rux/paths.h"
#include "rux/sealed/keyed_hash.h"
#include "rux/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>

namespace rux {
namespace {

// Writers beside the job's thread when the request leaves it to the job: only for a body read
// from a regular file, since a pipe's bytes may come slowly, and a file must then appear as
// its bytes come, not once it was read whole.
unsigned writers_for(const ExportRequest& request, const ContainerBody& body) {
    if (request.writer_threads >= 0)
        return static_cast<unsigned>(request.writer_threads);
    return body.from_regular_file() ? export_writer_threads() : 0;
}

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

class ExportRun final : private FileTurns {
public:
    ExportRun(const ExportRequest& request, JobUi& ui)
        : request_(request), ui_(ui), disk_(request.disk ? *request.disk : real_disk()),
          container_(*request.container), files_(container_.files()),
          buffer_(export_write_batch + export_chunk_size), file_count_(files_.count()),
          earlier_same_name_(earlier_same_names(files_)), made_here_(file_count_),
          shown_export_folder_(join_path(request.export_folder, "")),
          folders_(shown_export_folder_),
          read_ahead_(files_, folders_, *this, earlier_same_name_, disk_) {}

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
        read_ahead_.start(*body_, writers_for(request_, *body_));
        return Next::go_on;
    }

    void export_files() {
        for (std::size_t k = 0; k < file_count_; ++k) {
            if (read_ahead_.reach(k) == Next::end)
                return read_ahead_.abandon();
        }
        if (read_ahead_.drain() == Next::end)
            return read_ahead_.abandon();
        read_ahead_.end_writers();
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
        std::string path = folder;
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        UniqueFd held(open_folder_as_itself(AT_FDCWD, path.c_str()));
        if (!held && (errno == ENOENT || errno == ENOTDIR)) {
            if (!ui_.ask(Question::about(QuestionKind::create_export_folder, folder)))
                return cancel();
            ui_.set_status("Creating folder...");
            // The folder itself too, so that it exists even when no file lands in it.
            if (const Failure failure = make_folders(shown_export_folder_))
                return failed(failure);
            held.reset(open_folder_as_itself(AT_FDCWD, path.c_str()));
        }
        if (!held && errno == ELOOP)
            return failed(Failure("Cannot export into " + path +
                                  ": it is a link; choose the folder it points to."));
        if (!held)
            return failed(Failure::system("Cannot open folder " + path, errno));
        folders_.hold_export_folder(std::move(held));
        return Next::go_on;
    }

    // ---- a file's turn: everything a person sees of it, in container order

    bool stop_requested() override { return ui_.stop_requested(); }

    Next take_turn(FileWork& work) override {
        const std::size_t k = work.index;
        // Folders made for this file before its turn are its own now, as if made at it.
        folders_.turn_came(k);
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
        work.path = shown_export_folder_ + work.relative;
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
            if (!read_ahead_.wait_for_writer(work))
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
            work.refusal = FileWork::Refusal::unsafe_name;
            return Next::go_on;
        }
        if (has_name_too_long(stored_name)) {
            work.kind = FileWork::Kind::refused;
            work.refusal = FileWork::Refusal::name_too_long;
            return Next::go_on;
        }
        work.relative = stored_name_to_relative_path(stored_name);
        FolderOutcome folder =
            folders_.hold_folder_of(work.relative, std::nullopt, read_ahead_.paths_ahead());
        if (folder.kind == FolderOutcome::Kind::link) {
            work.kind = FileWork::Kind::refused;
            work.refusal = FileWork::Refusal::folder_is_link;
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
                (void)remove_exported_file(disk_, work.folder->get(), work.name);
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
        OutputFile output(disk_);
        Failure created = first_error != 0 ? Failure::errno_value(first_error)
                                           : output.create(folder_fd, work.name);
        if (created.error_number() == EEXIST) {
            if (is_folder_itself(folder_fd, work.name))
                return failed(Failure::system("Cannot write " + work.path, EISDIR));
            if (!ui_.ask(Question::about(QuestionKind::replace_existing_file, work.path)))
                return leave_untouched(
                    work, {files_.name(work.index), work.path, NotExportedReason::kept_existing});
            // A link goes as a link: what it points to is never written.
            if (const Failure failure = remove_exported_file(disk_, folder_fd, work.name))
                return failed(failure.about("Cannot replace " + work.path));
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
        std::string text;
        switch (work.refusal) {
        case FileWork::Refusal::unsafe_name:
            text = stored_name + " is not a safe file name; ignore it";
            break;
        case FileWork::Refusal::folder_is_link:
            text = stored_name +
                   " is not written: a folder on its way is a link, not a folder this export "
                   "made; ignore it";
            break;
        case FileWork::Refusal::name_too_long:
            text = name_too_long_notice(stored_name);
            break;
        }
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
        if (result_.left_out.size() < ExportResult::named_left_out)
            result_.left_out.push_back(std::move(file));
        ++result_.left_out_count;
        return Next::go_on;
    }

    Next copy_contents(OutputFile& output, FileWork& work) {
        const std::uint64_t size = size_of(work.index);
        // A large file's pieces gather in buffer_ and leave in whole batches: pieces of
        // export_chunk_size written as they come end mid-page, and the file system then
        // finishes a page at every write (40 % slower on a 1 GiB export, measured). A small
        // one is written piece by piece, as a writer thread writes it, so that a failure
        // shows the same progress whichever thread wrote the file.
        const bool in_batches = size > export_whole_file_limit;
        std::size_t gathered = 0;
        const auto write_gathered = [&](std::size_t count) -> Failure {
            if (Failure failure = output.write_all(buffer_.data(), count))
                return failure;
            std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(count),
                      buffer_.begin() + static_cast<std::ptrdiff_t>(gathered), buffer_.begin());
            gathered -= count;
            return {};
        };
        std::size_t piece = 0;
        for (std::uint64_t offset = 0; offset < size; offset += export_chunk_size, ++piece) {
            // The first piece follows the per-file check.
            if (offset > 0 && ui_.stop_requested())
                return stop();
            if (short_read_) {
                // What was read is written before anyone decides to keep it.
                if (const Failure failure = write_gathered(gathered))
                    return failed(failure.about("Cannot write " + work.path));
                if (continue_after_corruption(&output) == Next::end)
                    return Next::end;
            }
            const auto length =
                static_cast<std::size_t>(std::min<std::uint64_t>(export_chunk_size, size - offset));
            BodyRead read;
            if (work.live) {
                read = body_->read({buffer_.data() + gathered, length});
            } else {
                read = work.piece_read(piece);
            }
            if (!read.is_usable())
                return unreadable(work, read);
            short_read_ = short_read_ || !read.is_whole();
            Failure failure;
            if (!work.live) {
                failure = output.write_all(work.contents.data() + offset, length);
            } else if ((gathered += length) >= export_write_batch || !in_batches) {
                failure = write_gathered(in_batches ? export_write_batch : gathered);
            }
            if (failure)
                return failed(failure.about("Cannot write " + work.path));
            ui_.set_progress_value(progress_of(offset));
        }
        if (const Failure failure = write_gathered(gathered))
            return failed(failure.about("Cannot write " + work.path));
        if (const Failure failure = output.finish())
            return failed(failure.about("Cannot write " + work.path));
        // Its end was zeros for a container cut short: only a person may keep it so.
        if (short_read_ && zero_filled_.name.empty())
            zero_filled_ = {work.folder, work.name};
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

    // A person's No keeps what was written so far, the current file's part included, as the
    // question promises. A No nobody gave (no one to ask, a stop while it stood) keeps no file
    // that is not whole: the part goes, and so does a file finished with zeros for a cut end.
    Next continue_after_corruption(OutputFile* output = nullptr) {
        if (ui_.ask(Question::about(QuestionKind::continue_after_damage)))
            return Next::go_on;
        read_ahead_.abandon();
        ui_.set_progress_value(0);
        const bool chosen = ui_.answered_by_person() && !ui_.stop_requested();
        if (chosen) {
            if (output != nullptr)
                output->keep();
        } else {
            if (output != nullptr)
                output->discard();
            if (zero_filled_.folder)
                (void)remove_exported_file(disk_, zero_filled_.folder->get(), zero_filled_.name);
        }
        zero_filled_ = {};
        if (ui_.stop_requested()) {
            ui_.set_status(export_stopped_text);
            result_.outcome = ExportOutcome::stopped;
            return Next::end;
        }
        ui_.set_status("Export aborted due to file corruption error.");
        result_.outcome = ExportOutcome::aborted;
        return Next::end;
    }

    Next cancel() {
        ui_.set_status("Export canceled.");
        result_.outcome = ExportOutcome::canceled;
        return Next::end;
    }

    // The file being written goes with its OutputFile, as after a failure.
    // A turn looks at a stop before its writer is done: what the writer made of it goes once
    // the writers let go.
    Next stop() {
        read_ahead_.abandon();
        read_ahead_.discard_current_turn();
        ui_.set_progress_value(0);
        ui_.set_status(export_stopped_text);
        result_.outcome = ExportOutcome::stopped;
        return Next::end;
    }

    // Both files are closed before the user reads why; a partial output file is gone, and so
    // is every file written ahead of its turn.
    Next failed(const Failure& failure) {
        read_ahead_.abandon();
        ui_.set_progress_value(0);
        ui_.set_status("Export failed.");
        ui_.show_message(failure.message(), "Error", Icon::error);
        result_.outcome = ExportOutcome::failed;
        return Next::end;
    }

    std::uint64_t size_of(std::size_t k) const { return files_.size(k); }

    const ExportRequest& request_;
    JobUi& ui_;
    DiskInterface& disk_;
    UnlockedContainer& container_;
    const StoredFiles& files_;
    ContainerBody* body_ = nullptr;
    std::vector<std::uint8_t> buffer_; // a live file's pieces, gathered for one write
    std::size_t file_count_;
    std::unordered_map<std::size_t, std::size_t> earlier_same_name_;
    std::vector<bool> made_here_;
    std::string shown_export_folder_; // with its trailing "/"
    ExportFolders folders_;
    ExportReadAhead read_ahead_;
    bool short_read_ = false;
    // The file finished with zeros where the container ended early, until the question that
    // follows such a cut is answered.
    struct ZeroFilled {
        HeldFolder folder;
        std::string name;
    } zero_filled_;
    ExportResult result_;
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

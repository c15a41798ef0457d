#include "export_read_ahead.h"

#include "export_file.h"
#include "export_job.h"
#include "rux/paths.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <sys/resource.h>

namespace rux {

namespace {

// Descriptors this process may still open: its limit less those open now.
std::size_t descriptors_left() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return SIZE_MAX;
    std::size_t open = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++open;
    return limit.rlim_cur > open ? static_cast<std::size_t>(limit.rlim_cur) - open : 0;
}

} // namespace

void ExportReadAhead::start(ContainerBody& body, unsigned writers) {
    body_ = &body;
    wanted_writers_ = files_.count() < 2 ? 0 : writers;
    // Each writer holds a file open, each run of files ahead its folder; the job's thread
    // holds its own file and the folders on the way to it (a few): what is left is the bound,
    // so that a low limit (ulimit -n) slows the export instead of failing it.
    const std::size_t left = descriptors_left();
    constexpr std::size_t for_the_job = 8;
    if (left < for_the_job + 2 * std::size_t{wanted_writers_} + 2)
        wanted_writers_ = 0;
    const std::size_t spare =
        left > for_the_job + wanted_writers_ ? left - for_the_job - wanted_writers_ : 0;
    folders_ahead_ = std::clamp<std::size_t>(spare / 2, 1, export_folders_ahead);
}

// A small file is read now and, where nothing about it needs the person, handed to a writer;
// its turn comes later.
Next ExportReadAhead::reach(std::size_t k) {
    if (wanted_writers_ == 0 || sequential_ ||
        (size_of(k) > export_whole_file_limit && is_safe_stored_name(files_.name(k)))) {
        if (drain() == Next::end)
            return Next::end;
        FileWork live(k, true);
        return turns_.take_turn(live);
    }
    auto work = std::make_unique<FileWork>(k, false);
    if (prepare_ahead(*work) == Next::end)
        return Next::end;
    ahead_bytes_ += work->contents.size();
    const bool ends_run = work->kind == FileWork::Kind::folder_failed;
    if (!work->relative.empty())
        paths_ahead_.insert(work->relative);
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
           folder_runs_ > folders_ahead_) {
        // A batch, not one file: waking the job's thread for each file costs more than the
        // file. A quarter of what is ahead, so the writers still have the rest while the
        // job's thread takes the turns and reads on.
        FileWork& batch_end = *ahead_[std::max<std::size_t>(ahead_.size() / 4, 1) - 1];
        if (batch_end.submitted)
            // A batch can be a thousand files: a stop ends the wait at once, and the next turn
            // looks at it, as the job on one thread would at that file.
            (void)writers_->wait(batch_end.task, [this] { return turns_.stop_requested(); });
        const std::size_t before = ahead_.size();
        if (take_ready_turns() == Next::end)
            return Next::end;
        if (ahead_.size() == before && take_next_turn() == Next::end)
            return Next::end;
    }
    return Next::go_on;
}

Next ExportReadAhead::take_ready_turns() {
    while (!ahead_.empty() && (!ahead_.front()->submitted || ahead_.front()->task.done())) {
        if (take_next_turn() == Next::end)
            return Next::end;
    }
    return Next::go_on;
}

Next ExportReadAhead::prepare_ahead(FileWork& work) {
    const std::size_t k = work.index;
    const std::string stored_name = files_.name(k);
    const std::uint64_t size = size_of(k);
    if (!is_safe_stored_name(stored_name))
        return pass_over_ahead(work, size, FileWork::Refusal::unsafe_name);
    if (has_name_too_long(stored_name))
        return pass_over_ahead(work, size, FileWork::Refusal::name_too_long);
    work.relative = stored_name_to_relative_path(stored_name);
    FolderOutcome folder = folders_.hold_folder_of(work.relative, k, paths_ahead_);
    if (folder.kind == FolderOutcome::Kind::wait) {
        // A file reached earlier goes where this folder must: its turn comes first.
        if (drain() == Next::end)
            return Next::end;
        folder = folders_.hold_folder_of(work.relative, k, paths_ahead_);
    }
    if (folder.kind == FolderOutcome::Kind::link)
        return pass_over_ahead(work, size, FileWork::Refusal::folder_is_link);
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
    // The writers start with the first file for them: a container of large files needs none.
    // Where no thread can be started, the job writes everything itself.
    if (!writers_) {
        writers_.emplace(wanted_writers_, disk_);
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

Next ExportReadAhead::pass_over_ahead(FileWork& work, std::uint64_t size,
                                      FileWork::Refusal refusal) {
    work.kind = FileWork::Kind::refused;
    work.refusal = refusal;
    work.problem = body_->skip(size);
    if (!work.problem.is_whole())
        sequential_ = true;
    return Next::go_on;
}

Next ExportReadAhead::take_next_turn() {
    std::unique_ptr<FileWork> work = std::move(ahead_.front());
    ahead_.pop_front();
    if (work->folder && (ahead_.empty() || ahead_.front()->folder != work->folder))
        --folder_runs_;
    ahead_bytes_ -= work->contents.size();
    if (!work->relative.empty()) {
        // This file's own entry: an equal one may belong to a file still ahead.
        auto same = paths_ahead_.equal_range(work->relative).first;
        while (same->data() != work->relative.data())
            ++same;
        paths_ahead_.erase(same);
    }
    turn_ = work.get();
    const Next next = turns_.take_turn(*work);
    turn_ = nullptr;
    if (next == Next::end)
        remove_if_unused(*work);
    return next;
}

Next ExportReadAhead::drain() {
    while (!ahead_.empty()) {
        if (take_next_turn() == Next::end)
            return Next::end;
    }
    return Next::go_on;
}

void ExportReadAhead::abandon() {
    if (writers_)
        writers_->give_up_and_wait();
    for (const std::unique_ptr<FileWork>& work : ahead_)
        remove_if_unused(*work);
    paths_ahead_.clear();
    ahead_.clear();
    folder_runs_ = 0;
    ahead_bytes_ = 0;
    writers_.reset();
    folders_.remove_made_ahead();
}

bool ExportReadAhead::wait_for_writer(FileWork& work) {
    return !work.submitted || writers_->wait(work.task, [this] { return turns_.stop_requested(); });
}

void ExportReadAhead::discard_current_turn() {
    if (turn_ != nullptr)
        remove_if_unused(*turn_);
}

void ExportReadAhead::remove_if_unused(FileWork& work) {
    if (work.written_by_writer() && !work.taken) {
        (void)remove_exported_file(disk_, work.folder->get(), work.name);
        work.taken = true;
    }
}

} // namespace rux

/*
 * Hands small files to writer threads and brings back how each one went. submit() queues a task's
 * pointer in a lane, that lane's thread runs write_whole_file on it and stores the outcome in the
 * task, and wait() watches for finished_ on the caller's thread. The outcome is stored before
 * finished_ is set with release order, so whoever sees done() may read it.
 */
#include "export_writers.h"

#include "export_file.h"

#include <string>
#include <system_error>

namespace rux {

ExportWriters::ExportWriters(unsigned threads, DiskInterface& disk) : disk_(disk), lanes_(threads) {
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) {
        try {
            threads_.emplace_back([this, i] { work(lanes_[i]); });
        } catch (const std::system_error&) {
            break; // the threads that started are enough; with none the job writes alone
        }
    }
}

ExportWriters::~ExportWriters() {
    give_up_and_wait();
    for (Lane& lane : lanes_)
        lane.close();
    for (std::thread& thread : threads_)
        thread.join();
}

void ExportWriters::submit(WriteTask& task, std::size_t lane_number) {
    // The count is of threads that started, not of lanes: with 4 asked for and 3 started, lane 7
    // becomes 1, and lane 3, which no thread empties, gets nothing.
    task.lane_ = lane_number % threads_.size();
    // The lanes are not bounded (the job bounds what it holds ahead) and stay open while the
    // job runs, so the task always goes in.
    task.ticket_ = *lanes_[task.lane_].push(&task);
}

bool ExportWriters::wait(WriteTask& task, const std::function<bool()>& stop) {
    while (!task.done()) {
        if (lanes_[task.lane_].wait_done_for(task.ticket_, stop_look_interval))
            return true;
        if (stop())
            return task.done();
    }
    return true;
}

void ExportWriters::give_up_and_wait() {
    giving_up_.store(true);
    for (Lane& lane : lanes_) {
        for (WriteTask* task : lane.take_all())
            task->finished_.store(true, std::memory_order_release);
    }
    for (Lane& lane : lanes_)
        lane.wait_idle();
    // Lowered only once the writers are idle, so a task submitted later is written as usual.
    giving_up_.store(false);
}

void ExportWriters::work(Lane& lane) {
    while (auto taken = lane.pop()) {
        WriteTask& task = *taken->item;
        write(task);
        task.finished_.store(true, std::memory_order_release);
        // finished_ comes first, because wait() returns true on this ticket alone. The ticket is
        // read from taken, as the job may drop the task once finished_ is set.
        lane.done(taken->ticket);
    }
}

void ExportWriters::write(WriteTask& task) {
    if (giving_up_.load(std::memory_order_relaxed))
        return;
    const WholeFileWrite outcome = write_whole_file(disk_, task.folder_fd, task.name, task.contents,
                                                    task.piece_size, &giving_up_);
    task.error = outcome.error;
    task.pieces_done = outcome.pieces_done;
    switch (outcome.result) {
    case WholeFileWrite::Result::given_up:
        task.result = WriteTask::Result::not_tried;
        break;
    case WholeFileWrite::Result::written:
        task.result = WriteTask::Result::written;
        break;
    case WholeFileWrite::Result::exists:
        task.result = WriteTask::Result::exists;
        break;
    case WholeFileWrite::Result::create_failed:
        task.result = WriteTask::Result::create_failed;
        break;
    case WholeFileWrite::Result::write_failed:
        task.result = WriteTask::Result::write_failed;
        break;
    }
}

} // namespace rux

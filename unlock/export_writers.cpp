#include "export_writers.h"

#include "rux/posix_file.h"
#include "rux/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace rux {

ExportWriters::ExportWriters(unsigned threads) : lanes_(threads) {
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
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    for (Lane& lane : lanes_)
        lane.work_ready.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void ExportWriters::submit(WriteTask& task, std::size_t lane_number) {
    Lane& lane = lanes_[lane_number % threads_.size()];
    {
        const std::lock_guard lock(mutex_);
        lane.queue.push_back(&task);
    }
    lane.work_ready.notify_one();
}

bool ExportWriters::wait(WriteTask& task, const std::function<bool()>& stop) {
    if (task.done())
        return true;
    std::unique_lock lock(mutex_);
    awaited_.store(&task);
    bool finished = false;
    for (;;) {
        finished =
            awaited_done_.wait_for(lock, stop_look_interval, [&] { return task.finished_.load(); });
        if (finished)
            break;
        // Not under the lock: the writers go on meanwhile, and a wake that comes now is seen
        // by the predicate on the way back.
        lock.unlock();
        const bool stopped = stop();
        lock.lock();
        if (stopped)
            break;
    }
    awaited_.store(nullptr);
    return finished;
}

void ExportWriters::give_up_and_wait() {
    std::unique_lock lock(mutex_);
    for (Lane& lane : lanes_) {
        for (WriteTask* task : lane.queue)
            finish(*task);
        lane.queue.clear();
    }
    giving_up_.store(true);
    idle_.wait(lock, [this] { return busy_ == 0; });
    giving_up_.store(false);
}

// Wakes the job's thread only when it waits for this very task. The lock is taken then (and
// only then: give_up_and_wait calls this holding it, while the job's thread waits for nothing),
// so the wake cannot come between the job's thread looking at the task and falling asleep.
void ExportWriters::finish(WriteTask& task) {
    task.finished_.store(true);
    if (awaited_.load() == &task) {
        { const std::lock_guard lock(mutex_); }
        awaited_done_.notify_one();
    }
}

void ExportWriters::work(Lane& lane) {
    std::unique_lock lock(mutex_);
    for (;;) {
        lane.work_ready.wait(lock, [&] { return ending_ || !lane.queue.empty(); });
        if (lane.queue.empty())
            return;
        WriteTask& task = *lane.queue.front();
        lane.queue.pop_front();
        ++busy_;
        lock.unlock();
        write(task);
        finish(task);
        lock.lock();
        if (--busy_ == 0)
            idle_.notify_all();
    }
}

// One openat, the writes and one close: no other call per file.
void ExportWriters::write(WriteTask& task) {
    if (giving_up_.load(std::memory_order_relaxed))
        return;
    UniqueFd file(::openat(task.folder_fd, task.name,
                           O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) {
        task.error = errno;
        task.result =
            task.error == EEXIST ? WriteTask::Result::exists : WriteTask::Result::create_failed;
        return;
    }
    Failure failure;
    std::size_t offset = 0;
    while (!failure && offset < task.contents.size()) {
        // The job has ended: it would remove the file anyway, and waits for this one.
        if (offset > 0 && giving_up_.load(std::memory_order_relaxed)) {
            file.reset();
            ::unlinkat(task.folder_fd, task.name, 0);
            return;
        }
        const std::size_t length = std::min(task.piece_size, task.contents.size() - offset);
        failure = write_fully(file.get(), task.contents.data() + offset, length);
        if (!failure) {
            offset += length;
            ++task.pieces_done;
        }
    }
    if (!failure)
        failure = file.close();
    if (!failure) {
        task.result = WriteTask::Result::written;
        return;
    }
    file.reset();
    ::unlinkat(task.folder_fd, task.name, 0);
    task.error = failure.error_number();
    task.result = WriteTask::Result::write_failed;
}

} // namespace rux

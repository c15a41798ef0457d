#pragma once
// Threads that create the export job's small files while the job's own thread reads the
// container and keeps the dialogue. A writer only creates exclusively, in a folder the job
// holds, and writes (through export_file.h); whatever a person must see or answer goes back
// to the job's thread.
//
// Each writer has its own lane, a queue only it takes from, and the job gives all files of
// one folder to one lane: files made in one folder wait for that folder's lock whatever the
// number of threads, so writers gain by working in different folders at once. The job's
// thread is woken only when the very file it waits for is done.

#include "rux/bounded_queue.h"
#include "rux/disk_interface.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <thread>
#include <vector>

namespace rux {

/// One whole file for a writer. The job keeps it (and what it points to) alive and unchanged
/// from submit() until done() says so.
struct WriteTask {
    int folder_fd = -1;
    const char* name = nullptr; ///< one component, inside folder_fd
    std::span<const std::uint8_t> contents;
    std::size_t piece_size = 1; ///< written piece by piece, so a failure names its piece

    enum class Result {
        not_tried, ///< the job gave it up before a writer took it or finished it
        written,   ///< created, written and closed
        exists,    ///< a file, folder or link of that name was there; nothing touched
        create_failed,
        write_failed, ///< created, then a write or the close failed; removed again
    };
    // Set by the writer before done():
    Result result = Result::not_tried;
    int error = 0;               ///< the errno for create_failed and write_failed
    std::size_t pieces_done = 0; ///< pieces written before a write failed

    bool done() const { return finished_.load(std::memory_order_acquire); }

private:
    friend class ExportWriters;
    std::atomic<bool> finished_{false};
    std::size_t lane_ = 0;
    BoundedQueue<WriteTask*>::Ticket ticket_ = 0;
};

class ExportWriters {
public:
    /// As many threads as it can start, up to threads; none makes submit() a programming
    /// fault, so callers look at size() first. Files are made through disk.
    ExportWriters(unsigned threads, DiskInterface& disk);
    /// Gives up what no writer took yet and waits for the rest.
    ~ExportWriters();
    ExportWriters(const ExportWriters&) = delete;
    ExportWriters& operator=(const ExportWriters&) = delete;

    std::size_t size() const { return threads_.size(); }
    /// Queues the task in lane (any number: taken modulo size()).
    void submit(WriteTask& task, std::size_t lane);
    /// Blocks until a writer has finished with the task (or it was given up): true. While it
    /// waits, asks stop on the caller's thread at least every stop_look_interval and gives
    /// false, the task perhaps still being written, as soon as stop answers true.
    bool wait(WriteTask& task, const std::function<bool()>& stop);
    /// Marks every task no writer took yet as not_tried, then waits until the writers are
    /// idle: afterwards no task of the job is touched by a writer. A task being written is
    /// given up after its current piece, its file removed.
    void give_up_and_wait();

    /// A signal cannot wake a waiting thread: the job looks for a stop this often, about the
    /// time of a piece on a slow disk, while the writers work for it.
    static constexpr std::chrono::milliseconds stop_look_interval{1};

private:
    using Lane = BoundedQueue<WriteTask*>;
    void work(Lane& lane);
    void write(WriteTask& task);

    DiskInterface& disk_;
    // Set while give_up_and_wait waits: a writer leaves its file after the current piece.
    std::atomic<bool> giving_up_{false};
    std::deque<Lane> lanes_;
    std::vector<std::thread> threads_;
};

} // namespace rux

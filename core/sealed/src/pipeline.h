#pragma once
// Pieces worked on by a few threads and handed back strictly in the order they were given:
// the caller fills a slot, submits it, and takes the oldest back once its work is done.

#include "rux/failure.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace rux::sealed::detail {

class PiecePipeline {
public:
    /// One piece's room and what its work found. Only the caller touches a slot that is not
    /// in flight; only a worker touches one that is.
    struct Slot {
        std::vector<std::uint8_t> bytes;
        std::uint64_t index = 0;
        std::size_t length = 0; // plain bytes
        bool final = false;
        int fault = 0;   // what the work found, 0 when it went well
        Failure failure; // the system's reason, when it has one
    };
    using Work = std::function<void(Slot&)>;

    /// threads 0: every piece is worked on inside submit(), on the caller's thread. When no
    /// thread can be started the same holds. slots: how many may be in flight at once.
    PiecePipeline(unsigned threads, std::size_t slots, std::size_t slot_bytes, Work work);
    PiecePipeline(const PiecePipeline&) = delete;
    PiecePipeline& operator=(const PiecePipeline&) = delete;
    /// Stops the workers (work begun is finished, none other is started) and wipes every slot.
    ~PiecePipeline();

    bool empty() const { return count_ == 0; }
    bool full() const { return count_ == slots_.size(); }
    /// The slot after the newest submitted one; only when not full().
    Slot& next_free() { return slots_[(head_ + count_) % slots_.size()]; }
    /// Hands next_free() to the workers.
    void submit();
    /// True when the oldest submitted slot's work is done (never waits).
    bool oldest_ready();
    /// The oldest submitted slot, once its work is done (waits for it); only when not empty().
    Slot& oldest();
    /// The oldest slot is free again.
    void release_oldest();

private:
    void run();

    Work work_;
    std::vector<Slot> slots_;
    std::vector<char> done_; // per slot, guarded by mutex_
    std::size_t head_ = 0;   // oldest submitted
    std::size_t count_ = 0;  // submitted and not released
    std::mutex mutex_;
    std::condition_variable work_given_;
    std::condition_variable work_done_;
    std::uint64_t submitted_ = 0; // total, guarded by mutex_
    std::uint64_t taken_ = 0;     // total taken by workers, guarded by mutex_
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace rux::sealed::detail

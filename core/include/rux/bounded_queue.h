#pragma once
// A queue between threads, bounded in units of the user's choosing (items, or bytes): every
// hand-over between the jobs' threads goes through one of these.
//
// Items come out in the order they went in. Each item gets a ticket, its number in that order,
// so that whoever handed it over can wait until that very item is done, or until all are
// (work handed out in order, results taken in order). A thread is woken only for what it waits
// for: a pusher when there is room again (or, with a lower wake-up mark, once the queue has
// drained that far, so that it is not woken for every item taken), a popper when there is an
// item, a waiter when its item is done.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace rux {

template <typename T> class BoundedQueue {
public:
    using Ticket = std::uint64_t;
    static constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max();

    struct Popped {
        T item;
        Ticket ticket = 0;
    };

    /// What the capacity bounds: the items queued (their units come free when they are
    /// popped), or every item until it is done (a window of work in flight: whoever pushes is
    /// never more than the capacity ahead of whoever marks items done).
    enum class Bound { queued, until_done };

    /// An item goes in while the queue holds fewer than capacity units, so the queue holds at
    /// most capacity units plus one item's less one, and an item larger than the capacity
    /// still passes an empty queue. Pushers waiting for room are woken once it holds wake_at
    /// units or fewer (at most capacity - 1, which is also what it is by default).
    explicit BoundedQueue(std::size_t capacity = unbounded, std::size_t wake_at = unbounded,
                          Bound bound = Bound::queued)
        : capacity_(capacity == 0 ? 1 : capacity), wake_at_(std::min(wake_at, capacity_ - 1)),
          bound_(bound) {}
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    /// Waits for room, then queues item as units of the capacity. Its ticket; nothing once
    /// the queue is closed (the item is dropped then).
    std::optional<Ticket> push(T item, std::size_t units = 1) {
        std::unique_lock lock(mutex_);
        if (!closed_ && held_ >= capacity_) {
            ++pushers_waiting_;
            room_.wait(lock, [this] { return closed_ || held_ < capacity_; });
            --pushers_waiting_;
        }
        if (closed_)
            return std::nullopt;
        const Ticket ticket = next_ticket_;
        items_.push_back({std::move(item), units, ticket});
        try {
            progress_.push_back({false, units});
        } catch (...) {
            items_.pop_back();
            throw;
        }
        ++next_ticket_;
        held_ += units;
        if (poppers_waiting_ > 0)
            item_ready_.notify_one();
        return ticket;
    }

    /// Waits for the next item and takes it out; nothing once the queue is closed and empty,
    /// or cancelled. The item counts as being worked on until done(ticket).
    std::optional<Popped> pop() {
        std::unique_lock lock(mutex_);
        if (items_.empty() && !closed_) {
            ++poppers_waiting_;
            item_ready_.wait(lock, [this] { return closed_ || !items_.empty(); });
            --poppers_waiting_;
        }
        if (items_.empty())
            return std::nullopt;
        Entry entry = std::move(items_.front());
        items_.pop_front();
        if (bound_ == Bound::queued)
            release(entry.units);
        return Popped{std::move(entry.item), entry.ticket};
    }

    /// The popped item of this ticket is finished with: whoever waits for it is woken.
    void done(Ticket ticket) {
        const std::lock_guard lock(mutex_);
        mark_done(ticket);
    }

    /// Waits until the item of this ticket is done, or was taken back by take_all() or
    /// cancel().
    void wait_done(Ticket ticket) {
        std::unique_lock lock(mutex_);
        if (is_done(ticket))
            return;
        awaited_.push_back(ticket);
        finished_.wait(lock, [&] { return is_done(ticket); });
        awaited_.erase(std::find(awaited_.begin(), awaited_.end(), ticket));
    }

    /// As wait_done(), for at most timeout: true when the item is done.
    template <typename Rep, typename Period>
    bool wait_done_for(Ticket ticket, std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(mutex_);
        if (is_done(ticket))
            return true;
        awaited_.push_back(ticket);
        const bool done = finished_.wait_for(lock, timeout, [&] { return is_done(ticket); });
        awaited_.erase(std::find(awaited_.begin(), awaited_.end(), ticket));
        return done;
    }

    /// Waits until every item pushed so far is done or was taken back.
    void wait_idle() {
        std::unique_lock lock(mutex_);
        if (done_below_ == next_ticket_)
            return;
        ++idle_waiters_;
        finished_.wait(lock, [this] { return done_below_ == next_ticket_; });
        --idle_waiters_;
    }

    /// Takes back every item not popped yet, in order: they count as done. Items being worked
    /// on stay so until done().
    std::vector<T> take_all() {
        const std::lock_guard lock(mutex_);
        return take_all_locked();
    }

    /// The units the capacity counts now.
    std::size_t units() const {
        const std::lock_guard lock(mutex_);
        return held_;
    }

    /// No more pushes: the items queued are still popped, then pop() gives nothing. Every
    /// thread waiting to push or pop is woken.
    void close() {
        {
            const std::lock_guard lock(mutex_);
            closed_ = true;
        }
        room_.notify_all();
        item_ready_.notify_all();
    }

    /// close(), and the items not popped yet are dropped (they count as done).
    void cancel() {
        std::vector<T> dropped;
        {
            const std::lock_guard lock(mutex_);
            closed_ = true;
            dropped = take_all_locked();
        }
        room_.notify_all();
        item_ready_.notify_all();
    }

private:
    struct Entry {
        T item;
        std::size_t units = 0;
        Ticket ticket = 0;
    };

    // A ticket not handed out yet is not done.
    bool is_done(Ticket ticket) const {
        if (ticket >= next_ticket_)
            return false;
        return ticket < done_below_ ||
               progress_[static_cast<std::size_t>(ticket - done_below_)].done;
    }

    // Pushers waiting for room are woken once it has drained to the wake-up mark.
    void release(std::size_t units) {
        held_ -= units;
        if (pushers_waiting_ > 0 && held_ <= wake_at_)
            room_.notify_all();
    }

    void mark_done(Ticket ticket) {
        if (ticket >= next_ticket_ || is_done(ticket))
            return;
        Progress& progress = progress_[static_cast<std::size_t>(ticket - done_below_)];
        progress.done = true;
        if (bound_ == Bound::until_done)
            release(progress.units);
        while (!progress_.empty() && progress_.front().done) {
            progress_.pop_front();
            ++done_below_;
        }
        const bool awaited =
            std::find(awaited_.begin(), awaited_.end(), ticket) != awaited_.end() ||
            (idle_waiters_ > 0 && done_below_ == next_ticket_);
        if (awaited)
            finished_.notify_all();
    }

    std::vector<T> take_all_locked() {
        std::vector<T> taken;
        taken.reserve(items_.size());
        for (Entry& entry : items_) {
            taken.push_back(std::move(entry.item));
            if (bound_ == Bound::queued)
                release(entry.units);
            mark_done(entry.ticket);
        }
        items_.clear();
        return taken;
    }

    struct Progress {
        bool done = false;
        std::size_t units = 0;
    };

    const std::size_t capacity_;
    const std::size_t wake_at_;
    const Bound bound_;
    mutable std::mutex mutex_;
    std::condition_variable room_;       // pushers: held_ fell to wake_at_, or closed
    std::condition_variable item_ready_; // poppers: an item, or closed
    std::condition_variable finished_;   // an awaited item done, or every item
    std::deque<Entry> items_;
    std::size_t held_ = 0; // units the capacity counts
    Ticket next_ticket_ = 0;
    // Every ticket below done_below_ is done; progress_ says it (and what it holds) for those
    // from there on.
    Ticket done_below_ = 0;
    std::deque<Progress> progress_;
    std::vector<Ticket> awaited_; // tickets threads wait for in wait_done()
    unsigned idle_waiters_ = 0;
    unsigned pushers_waiting_ = 0;
    unsigned poppers_waiting_ = 0;
    bool closed_ = false;
};

} // namespace rux

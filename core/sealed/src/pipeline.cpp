#include "pipeline.h"

#include <sodium.h>
#include <system_error>

namespace rux::sealed::detail {

PiecePipeline::PiecePipeline(unsigned threads, std::size_t slots, std::size_t slot_bytes, Work work)
    : work_(std::move(work)), slots_(slots == 0 ? 1 : slots), done_(slots_.size(), 0) {
    for (Slot& slot : slots_)
        slot.bytes.resize(slot_bytes);
    for (unsigned i = 0; i < threads; ++i) {
        try {
            threads_.emplace_back([this] { run(); });
        } catch (const std::system_error&) {
            break; // the threads started do the work; with none, submit() does it
        }
    }
}

PiecePipeline::~PiecePipeline() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_given_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
    // Plain bytes of a container, or of what goes into one.
    for (Slot& slot : slots_)
        sodium_memzero(slot.bytes.data(), slot.bytes.size());
}

void PiecePipeline::submit() {
    const std::size_t position = (head_ + count_) % slots_.size();
    ++count_;
    if (threads_.empty()) {
        work_(slots_[position]);
        done_[position] = 1;
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        done_[position] = 0;
        ++submitted_;
    }
    work_given_.notify_one();
}

bool PiecePipeline::oldest_ready() {
    if (threads_.empty())
        return done_[head_] != 0;
    const std::lock_guard lock(mutex_);
    return done_[head_] != 0;
}

PiecePipeline::Slot& PiecePipeline::oldest() {
    if (!threads_.empty()) {
        std::unique_lock lock(mutex_);
        work_done_.wait(lock, [&] { return done_[head_] != 0; });
    }
    return slots_[head_];
}

void PiecePipeline::release_oldest() {
    {
        const std::lock_guard lock(mutex_);
        done_[head_] = 0;
    }
    head_ = (head_ + 1) % slots_.size();
    --count_;
}

void PiecePipeline::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_given_.wait(lock, [&] { return stopping_ || taken_ < submitted_; });
        if (stopping_)
            return;
        // Submitted slots follow one another from the oldest, so the k-th one submitted
        // since the start sits at k modulo the ring's size.
        const std::size_t position = static_cast<std::size_t>(taken_ % slots_.size());
        ++taken_;
        lock.unlock();
        work_(slots_[position]);
        lock.lock();
        done_[position] = 1;
        work_done_.notify_all();
    }
}

} // namespace rux::sealed::detail

/*
 * Hands out the bytes that follow a container's header, in order, for both kinds. ScrambledBody
 * reads a byte source and swaps the nibbles in the caller's buffer. SealedBody cuts the sealed
 * reader's parts to the sizes asked for: take() uses up the current part, then next_part() fetches
 * another, either straight from the reader or from a bounded queue filled by a thread. That queue,
 * the spare buffers and the closing flag are shared under one mutex. A sealed failure is kept, so
 * no further part is fetched after it.
 */
#include "bodies.h"
#include "rux/functions.h"

#include <algorithm>
#include <cstring>

namespace rux::detail {

Failure ScrambledBody::read_failure() const {
    return source_.failure().about("Cannot read " + container_name_);
}

BodyRead ScrambledBody::cut_or_failed() {
    if (source_.failure())
        return {BodyRead::Status::failed, read_failure()};
    return {BodyRead::Status::cut_short, {}};
}

BodyRead ScrambledBody::read(std::span<std::uint8_t> bytes) {
    // The source may give fewer bytes than asked, so reading goes on until the buffer is full or a
    // read gives nothing.
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const std::size_t got = source_.read(bytes.data() + filled, bytes.size() - filled);
        if (got == 0)
            break;
        filled += got;
    }
    // Checked before the swap: after a failure the buffer is left as read, still scrambled, and
    // must not be used.
    if (source_.failure())
        return {BodyRead::Status::failed, read_failure()};
    swap_nibbles(bytes.data(), filled);
    if (filled == bytes.size())
        return {};
    // With 10 bytes asked and 6 got, the last 4 are zeroed, so no old buffer contents pass for
    // file data.
    std::memset(bytes.data() + filled, 0, bytes.size() - filled);
    return cut_or_failed();
}

BodyRead ScrambledBody::skip(std::uint64_t count) {
    if (count == 0)
        return {};
    // The source counts in signed 64 bits; a larger count cast as it is would turn negative.
    const auto wanted = static_cast<std::int64_t>(
        std::min<std::uint64_t>(count, static_cast<std::uint64_t>(INT64_MAX)));
    if (source_.skip(wanted) == wanted)
        return {};
    return cut_or_failed();
}

// Only an unreadable source with a system error number is reported as failed; the rest count as
// damaged, in the reader's own words. The result stays in failed_, which next_part() checks first.
BodyRead SealedBody::failure(const sealed::SealedFailure& failure) {
    if (failure.problem() == sealed::Problem::unreadable && failure.error_number() != 0)
        failed_ = {BodyRead::Status::failed,
                   Failure::system("Cannot read " + container_name_, failure.error_number())};
    else
        failed_ = {BodyRead::Status::damaged, Failure(failure.message())};
    return failed_;
}

SealedBody::~SealedBody() {
    {
        // Set under the mutex, or the opener could test closing_, miss the change and then sleep
        // through the notification. The join must end before the members the thread uses are
        // destroyed.
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    if (opener_.joinable())
        opener_.join();
}

// Decrypting a piece costs about as much as writing it: done here, both go on at once.
void SealedBody::open_parts_ahead() {
    for (;;) {
        OpenedPart opened;
        {
            // A buffer given back keeps its pages: no fresh memory to fault in each piece.
            const std::lock_guard lock(mutex_);
            if (!spare_.empty()) {
                opened.bytes = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        // Runs without the lock, so the consumer can take queued parts meanwhile.
        opened.failure = reader_.next(opened.part);
        if (!opened.failure)
            opened.bytes.assign(opened.part.bytes.begin(), opened.part.bytes.end());
        // Worked out now because opened is moved into the queue below. A failure is queued like a
        // part, so it reaches the consumer after the good parts before it.
        const bool last = static_cast<bool>(opened.failure) || opened.part.end;
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return closing_ || opened_.size() < read_ahead_parts; });
        if (closing_)
            return;
        opened_.push_back(std::move(opened));
        lock.unlock();
        changed_.notify_all();
        if (last)
            return;
    }
}

// Parts of empty records carry no bytes: they are passed over on the way.
BodyRead SealedBody::next_part() {
    if (!failed_.is_whole())
        return failed_;
    if (!read_ahead_) {
        if (const sealed::SealedFailure problem = reader_.next(part_))
            return failure(problem);
        part_taken_ = 0;
        if (part_.end)
            ended_ = true;
        return {};
    }
    // A finished thread stays joinable until joined, so the opener is started once, at the first
    // part needed.
    if (!opener_.joinable())
        opener_ = std::thread([this] { open_parts_ahead(); });
    OpenedPart opened;
    {
        std::unique_lock lock(mutex_);
        // This wait ends because the opener's last entry is a failure or the end part, and after
        // either one callers ask for no more.
        changed_.wait(lock, [this] { return !opened_.empty(); });
        opened = std::move(opened_.front());
        opened_.pop_front();
        if (part_bytes_.capacity() > 0 && spare_.size() <= read_ahead_parts)
            spare_.push_back(std::move(part_bytes_));
    }
    changed_.notify_all();
    if (opened.failure)
        return failure(opened.failure);
    part_bytes_ = std::move(opened.bytes);
    part_ = opened.part;
    // The view is pointed at the buffer now owned here, no longer at the reader's memory, which
    // the opener may be using again.
    part_.bytes = part_bytes_;
    part_taken_ = 0;
    if (part_.end)
        ended_ = true;
    return {};
}

// A null target skips. With parts of 4 and 3 bytes and a count of 5, the first pass uses 4, the
// next fetches a part and the last uses 1, leaving part_taken_ at 1.
BodyRead SealedBody::take(std::uint8_t* to, std::uint64_t count) {
    while (count > 0) {
        if (!failed_.is_whole())
            return failed_;
        if (part_taken_ == part_.bytes.size()) {
            if (ended_)
                return failure({sealed::Problem::damaged,
                                "The sealed container is damaged: it ends before its last "
                                "file does."});
            if (const BodyRead read = next_part(); !read.is_whole())
                return read;
            continue;
        }
        const auto length = static_cast<std::size_t>(
            std::min<std::uint64_t>(count, part_.bytes.size() - part_taken_));
        if (to != nullptr) {
            std::memcpy(to, part_.bytes.data() + part_taken_, length);
            to += length;
        }
        part_taken_ += length;
        count -= length;
    }
    return {};
}

BodyRead SealedBody::read(std::span<std::uint8_t> bytes) {
    return take(bytes.data(), bytes.size());
}

BodyRead SealedBody::skip(std::uint64_t count) {
    // Skipped parts are still fetched through next_part(), so a failure among them is reported.
    return take(nullptr, count);
}

// The records' parts are used up, empty ones after the last bytes included, until the reader
// says the stream ended where it should.
BodyRead SealedBody::finish() {
    while (!ended_) {
        if (part_taken_ != part_.bytes.size())
            return failure({sealed::Problem::damaged,
                            "The sealed container is damaged: its stream goes on past its "
                            "last file."});
        if (const BodyRead read = next_part(); !read.is_whole())
            return read;
    }
    return failed_;
}

} // namespace rux::detail

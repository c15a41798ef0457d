#include "file_reader.h"

#include "rux/container.h"
#include "rux/enumeration.h"
#include "rux/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace rux {
namespace {

// Files read ahead but not yet taken, at most: the ring of their places.
constexpr std::size_t max_files_ahead = 1024;
// A reading thread takes this many files in a row at once, and hands over what it read when
// it has read this much or reached a file of more than one chunk: one lock for many small
// files instead of several for each.
constexpr std::size_t files_per_run = 16;
constexpr std::size_t bytes_per_handover = 128 * 1024;

struct OpenedFile {
    FileStart start;
    UniqueFd fd;
};

// One listed file, opened and examined as the job finds it when its turn comes.
OpenedFile open_listed_file(const std::string& path, std::size_t chunk_size,
                            std::int64_t largest_file) {
    // O_NONBLOCK: a file replaced by a FIFO since the listing must not hang the job.
    constexpr int flags = O_RDONLY | O_NONBLOCK;
    OpenedFile opened;
    opened.fd = open_listed_path(path, flags | O_NOATIME);
    if (!opened.fd && errno == EPERM) // not the owner's file
        opened.fd = open_listed_path(path, flags);
    FileStart& start = opened.start;
    if (!opened.fd) {
        if (errno != ENOENT && errno != ENOTDIR) {
            start.state = FileStart::State::failed;
            start.failure = Failure::system("cannot open " + path, errno);
        }
        return opened;
    }
    struct stat info {};
    if (::fstat(opened.fd.get(), &info) != 0) {
        start.state = FileStart::State::failed;
        start.failure = Failure::system("cannot read " + path, errno);
    } else if (!S_ISREG(info.st_mode)) {
        start.state = FileStart::State::vanished;
    } else if (info.st_size < 1) {
        start.state = FileStart::State::empty;
    } else if (info.st_size > largest_file) {
        start.state = FileStart::State::too_large;
    } else {
        start.state = FileStart::State::readable;
        start.size = info.st_size;
        start.identity = identity_of(info);
        if (static_cast<std::size_t>(info.st_size) > chunk_size)
            ::posix_fadvise(opened.fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    if (start.state != FileStart::State::readable)
        opened.fd.reset();
    return opened;
}

// Exactly size bytes, or the reason there are not.
Failure read_exactly(int fd, std::uint8_t* bytes, std::size_t size, const std::string& path) {
    while (size > 0) {
        const ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Failure::system("cannot read " + path, errno);
        if (got == 0)
            return Failure(path + " changed while it was being read");
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return {};
}

struct Chunk {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
};

// One chunk of a file, read; or why it could not be.
Failure read_chunk(int fd, std::size_t size, const std::string& path, Chunk& chunk) {
    try {
        chunk.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    } catch (const std::bad_alloc&) {
        return Failure::system("cannot read " + path, ENOMEM);
    }
    chunk.size = size;
    return read_exactly(fd, chunk.bytes.get(), size, path);
}

// What became of one file, as a reading thread hands it over.
struct ReadFile {
    std::size_t index = 0;
    FileStart start;
    Chunk chunk;     // the whole contents of a file of one chunk
    Failure failure; // why it could not be read whole
};

// A file's place in the ring while it is read ahead and taken.
struct Slot {
    bool started = false; // start is known
    FileStart start;
    std::deque<Chunk> chunks;
    std::size_t queued = 0; // bytes in chunks
    bool finished = false;  // no more chunks come
    Failure failure;        // why it ended before its size was read
};

} // namespace

FileIdentity identity_of(const struct stat& info) {
    const auto ns = [](const timespec& time) {
        return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    };
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_size), ns(info.st_mtim), ns(info.st_ctim)};
}

class FileReader::Shared {
public:
    Shared(std::size_t count, std::function<const std::string&(std::size_t)> path_of,
           FileReaderOptions options)
        : count_(count), path_of_(std::move(path_of)), options_(options) {
        if (options_.threads == 0 || count_ == 0)
            return;
        ring_ = std::vector<Slot>(std::min(count_, max_files_ahead));
        try {
            for (unsigned i = 0; i < options_.threads; ++i)
                threads_.emplace_back([this] { read_ahead(); });
        } catch (const std::system_error&) {
            // Fewer threads than asked (the system refused more); none: read here.
        }
        if (threads_.empty())
            options_.threads = 0;
    }

    ~Shared() {
        {
            const std::lock_guard lock(mutex_);
            cancelled_ = true;
        }
        for_readers_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }

    FileStart next_file() {
        if (options_.threads == 0)
            return next_file_here();
        std::unique_lock lock(mutex_);
        if (have_current_)
            release_current();
        have_current_ = true;
        Slot& slot = slot_of(current_);
        wake_readers_for_current(slot);
        wait_for_taker(lock, [&] { return slot.started; });
        return slot.start;
    }

    Failure next_chunk(std::span<const std::uint8_t>& bytes) {
        if (options_.threads == 0)
            return next_chunk_here(bytes);
        std::unique_lock lock(mutex_);
        give_back_taken();
        Slot& slot = slot_of(current_);
        wait_for_taker(lock, [&] { return !slot.chunks.empty() || slot.finished; });
        if (slot.chunks.empty())
            return slot.failure ? slot.failure : Failure("cannot read beyond the file's end");
        taken_ = std::move(slot.chunks.front());
        slot.chunks.pop_front();
        slot.queued -= taken_.size;
        wake_readers_for_current(slot);
        bytes = {taken_.bytes.get(), taken_.size};
        return {};
    }

private:
    Slot& slot_of(std::size_t index) { return ring_[index % ring_.size()]; }

    template <typename Ready> void wait_for_taker(std::unique_lock<std::mutex>& lock, Ready ready) {
        if (ready())
            return;
        taker_waits_ = true;
        for_taker_.wait(lock, ready);
        taker_waits_ = false;
    }
    template <typename Ready>
    void wait_for_readers(std::unique_lock<std::mutex>& lock, Ready ready) {
        ++readers_waiting_;
        for_readers_.wait(lock, ready);
        --readers_waiting_;
    }
    // With the lock held, after handing something over.
    void wake_taker() {
        if (taker_waits_)
            for_taker_.notify_one();
    }
    // With the lock held: readers waiting for room are woken once both the queue and the
    // ring are half empty, not at every file or chunk taken. Waking them all costs the taker
    // more than a file's copy, and woken early they find room for one run only.
    void make_room(std::size_t bytes) {
        in_queue_ -= bytes;
        if (readers_waiting_ == 0 || in_queue_ > options_.queue_bytes / 2)
            return;
        // The ring holds fewer places than there are files, and files are still to be taken.
        const bool ring_limits = ring_.size() < count_ && next_index_ < count_;
        if (!ring_limits || next_index_ <= current_ + ring_.size() / 2)
            for_readers_.notify_all();
    }
    bool queue_has_room() const { return in_queue_ < options_.queue_bytes; }
    // With the lock held: the current file's reader may go on past a full queue when nothing
    // of it is waiting, so it is woken then (not for files already read whole).
    void wake_readers_for_current(const Slot& slot) {
        if (readers_waiting_ > 0 && !slot.finished && slot.queued == 0)
            for_readers_.notify_all();
    }

    // With the lock held: the chunk handed out last no longer counts.
    void give_back_taken() {
        if (!taken_.bytes)
            return;
        make_room(taken_.size);
        taken_ = {};
    }

    // With the lock held: the current file's place is free for a later file, and the next
    // file is current.
    void release_current() {
        give_back_taken();
        Slot& slot = slot_of(current_);
        const std::size_t queued = slot.queued;
        slot = Slot();
        ++current_;
        make_room(queued);
    }

    // What each reading thread does: take the next run of files in order, open and read
    // them, and hand them over.
    void read_ahead() {
        std::vector<ReadFile> done;
        for (;;) {
            std::size_t first = 0;
            std::size_t end = 0;
            {
                std::unique_lock lock(mutex_);
                // The file being taken is never kept waiting for room.
                wait_for_readers(lock, [&] {
                    if (cancelled_ || next_index_ >= count_)
                        return true;
                    const std::size_t run_end = std::min(next_index_ + files_per_run, count_);
                    return run_end <= current_ + ring_.size() &&
                           (queue_has_room() || next_index_ == current_);
                });
                if (cancelled_ || next_index_ >= count_)
                    return;
                first = next_index_;
                end = std::min(first + files_per_run, count_);
                next_index_ = end;
            }
            std::size_t done_bytes = 0;
            for (std::size_t index = first; index < end; ++index) {
                const std::string& path = path_of_(index);
                OpenedFile opened =
                    open_listed_file(path, options_.chunk_size, options_.largest_file);
                const auto size = static_cast<std::size_t>(opened.start.size);
                if (opened.start.state == FileStart::State::readable &&
                    size > options_.chunk_size) {
                    hand_over(done);
                    done_bytes = 0;
                    if (!stream(index, std::move(opened.start), opened.fd.get(), path))
                        return;
                    continue;
                }
                ReadFile& file = done.emplace_back();
                file.index = index;
                file.start = std::move(opened.start);
                if (file.start.state == FileStart::State::readable)
                    file.failure = read_chunk(opened.fd.get(), size, path, file.chunk);
                done_bytes += size;
                if (done_bytes >= bytes_per_handover) {
                    hand_over(done);
                    done_bytes = 0;
                }
            }
            hand_over(done);
        }
    }

    // Files of one chunk each, read whole (or failed), into their places.
    void hand_over(std::vector<ReadFile>& done) {
        if (done.empty())
            return;
        const std::lock_guard lock(mutex_);
        for (ReadFile& file : done) {
            Slot& slot = slot_of(file.index);
            slot.started = true;
            slot.finished = true;
            slot.start = std::move(file.start);
            slot.failure = std::move(file.failure);
            if (file.chunk.bytes && !slot.failure) {
                in_queue_ += file.chunk.size;
                slot.queued = file.chunk.size;
                slot.chunks.push_back(std::move(file.chunk));
            }
        }
        done.clear();
        wake_taker();
    }

    // A file of more than one chunk, handed over chunk by chunk as the queue has room. False
    // when the reader is being ended.
    bool stream(std::size_t index, FileStart start, int fd, const std::string& path) {
        auto remaining = static_cast<std::size_t>(start.size);
        {
            const std::lock_guard lock(mutex_);
            Slot& slot = slot_of(index);
            slot.start = std::move(start);
            slot.started = true;
            wake_taker();
        }
        while (remaining > 0) {
            const std::size_t wanted = std::min(remaining, options_.chunk_size);
            {
                std::unique_lock lock(mutex_);
                // The file being taken may always have one chunk waiting, so the taker never
                // waits on files after it.
                wait_for_readers(lock, [&] {
                    return cancelled_ || queue_has_room() ||
                           (index == current_ && slot_of(index).queued == 0);
                });
                if (cancelled_)
                    return false;
                in_queue_ += wanted;
            }
            Chunk chunk;
            Failure failure = read_chunk(fd, wanted, path, chunk);
            const std::lock_guard lock(mutex_);
            Slot& slot = slot_of(index);
            if (failure) {
                make_room(wanted);
                slot.failure = std::move(failure);
                slot.finished = true;
                wake_taker();
                return true;
            }
            slot.queued += wanted;
            slot.chunks.push_back(std::move(chunk));
            remaining -= wanted;
            slot.finished = remaining == 0;
            wake_taker();
        }
        return true;
    }

    // Without threads: the same steps, one file at a time, when the taker asks.
    FileStart next_file_here() {
        if (have_current_)
            ++current_;
        have_current_ = true;
        OpenedFile opened =
            open_listed_file(path_of_(current_), options_.chunk_size, options_.largest_file);
        here_fd_ = std::move(opened.fd);
        here_remaining_ = static_cast<std::size_t>(opened.start.size);
        return opened.start;
    }

    Failure next_chunk_here(std::span<const std::uint8_t>& bytes) {
        const std::size_t wanted = std::min(here_remaining_, options_.chunk_size);
        if (!here_buffer_)
            here_buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(options_.chunk_size);
        if (Failure failure =
                read_exactly(here_fd_.get(), here_buffer_.get(), wanted, path_of_(current_)))
            return failure;
        here_remaining_ -= wanted;
        if (here_remaining_ == 0)
            here_fd_.reset();
        bytes = {here_buffer_.get(), wanted};
        return {};
    }

    const std::size_t count_;
    const std::function<const std::string&(std::size_t)> path_of_;
    FileReaderOptions options_;

    std::mutex mutex_;
    std::condition_variable for_readers_; // room in the queue or the ring, or the end
    std::condition_variable for_taker_;   // a start, a chunk or an end
    std::vector<Slot> ring_;
    std::size_t next_index_ = 0; // the first file no reading thread has taken
    std::size_t current_ = 0;    // the file being taken
    bool have_current_ = false;
    std::size_t in_queue_ = 0; // bytes read and not given back
    Chunk taken_;              // handed out by next_chunk
    bool taker_waits_ = false;
    unsigned readers_waiting_ = 0;
    bool cancelled_ = false;
    std::vector<std::thread> threads_;

    UniqueFd here_fd_;
    std::size_t here_remaining_ = 0;
    std::unique_ptr<std::uint8_t[]> here_buffer_;
};

FileReader::FileReader(std::size_t count, std::function<const std::string&(std::size_t)> path_of,
                       FileReaderOptions options)
    : shared_(std::make_unique<Shared>(count, std::move(path_of), options)) {}

FileReader::~FileReader() = default;

FileStart FileReader::next_file() {
    return shared_->next_file();
}

Failure FileReader::next_chunk(std::span<const std::uint8_t>& bytes) {
    return shared_->next_chunk(bytes);
}

} // namespace rux

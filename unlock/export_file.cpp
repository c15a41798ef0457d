#include "export_file.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace rux {

namespace {

// A hidden name of the file's own: random, so that two runs never meet.
std::string unfinished_name() {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string name = unfinished_prefix;
    for (int i = 0; i < 12; ++i)
        name += letters[random() % (sizeof letters - 1)];
    return name;
}

// The folders whose leftovers this process has removed: once each, whatever the number of
// files or exports that go there.
void remove_leftovers_once(DiskInterface& disk, int folder_fd) {
    static std::mutex mutex;
    static std::set<std::pair<dev_t, ino_t>> cleaned;
    struct stat info {};
    if (::fstat(folder_fd, &info) != 0)
        return;
    {
        const std::lock_guard lock(mutex);
        if (!cleaned.insert({info.st_dev, info.st_ino}).second)
            return;
    }
    remove_unfinished_leftovers(disk, folder_fd);
}

bool cannot_be_unnamed(int error_number) {
    return error_number == EOPNOTSUPP || error_number == EISDIR || error_number == EINVAL ||
           error_number == ENOENT; // no /proc, or an old kernel
}

} // namespace

void remove_unfinished_leftovers(DiskInterface& disk, int folder_fd) {
    DIR* dir = ::fdopendir(::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0));
    if (!dir)
        return;
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::string_view(entry->d_name).starts_with(unfinished_prefix))
            leftovers.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    for (const std::string& name : leftovers)
        (void)disk.remove(folder_fd, name);
}

Failure OutputFile::create(int folder_fd, const std::string& name) {
    bool taken = false;
    if (Failure failure = disk_.name_taken(folder_fd, name, taken))
        return failure;
    if (taken)
        return Failure::errno_value(EEXIST);
    Failure created = disk_.create_unnamed(folder_fd, name, file_);
    if (created && cannot_be_unnamed(created.error_number())) {
        remove_leftovers_once(disk_, folder_fd);
        unfinished_ = unfinished_name();
        created = disk_.create_exclusive(folder_fd, unfinished_, false, file_);
        if (created)
            unfinished_.clear();
    }
    if (created)
        return created;
    folder_fd_ = folder_fd;
    name_ = name;
    return {};
}

Failure OutputFile::write_all(const std::uint8_t* data, std::size_t size) {
    return disk_.write(file_.get(), {data, size});
}

// The name is taken only by a file that has none, or from its own hidden one, never over
// anything that stands there.
Failure OutputFile::take_name() {
    if (unfinished_.empty())
        return disk_.link_unnamed(file_, folder_fd_, name_);
    Failure renamed = disk_.rename(folder_fd_, unfinished_, name_, false);
    // File systems without a rename that refuses to replace: the name was free a moment ago.
    if (renamed && (renamed.error_number() == EINVAL || renamed.error_number() == ENOSYS)) {
        bool taken = false;
        if (!disk_.name_taken(folder_fd_, name_, taken) && !taken)
            renamed = disk_.rename(folder_fd_, unfinished_, name_, true);
    }
    if (!renamed)
        unfinished_.clear();
    return renamed;
}

Failure OutputFile::finish() {
    Failure failure;
    if (unfinished_.empty()) {
        failure = take_name();
        if (!failure && (failure = disk_.close(file_)))
            (void)remove_exported_file(disk_, folder_fd_, name_);
    } else if (!(failure = disk_.close(file_))) {
        failure = take_name();
    }
    if (failure) {
        discard();
        return failure;
    }
    name_.clear();
    return {};
}

void OutputFile::keep() {
    if (!name_.empty())
        (void)take_name();
    file_.reset();
    name_.clear();
}

void OutputFile::discard() {
    file_.reset();
    if (!unfinished_.empty())
        (void)remove_exported_file(disk_, folder_fd_, unfinished_);
    unfinished_.clear();
    name_.clear();
}

WholeFileWrite write_whole_file(DiskInterface& disk, int folder_fd, const std::string& name,
                                std::span<const std::uint8_t> contents, std::size_t piece_size,
                                const std::atomic<bool>* give_up) {
    WholeFileWrite outcome;
    OutputFile file(disk);
    if (const Failure created = file.create(folder_fd, name)) {
        outcome.error = created.error_number();
        outcome.result = outcome.error == EEXIST ? WholeFileWrite::Result::exists
                                                 : WholeFileWrite::Result::create_failed;
        return outcome;
    }
    Failure failure;
    std::size_t offset = 0;
    while (!failure && offset < contents.size()) {
        // The job has ended: it would remove the file anyway, and waits for this one.
        if (offset > 0 && give_up != nullptr && give_up->load(std::memory_order_relaxed)) {
            outcome.result = WholeFileWrite::Result::given_up;
            return outcome; // the file goes with its OutputFile
        }
        const std::size_t length = std::min(piece_size, contents.size() - offset);
        failure = file.write_all(contents.data() + offset, length);
        if (!failure) {
            offset += length;
            ++outcome.pieces_done;
        }
    }
    if (!failure)
        failure = file.finish();
    if (failure) {
        // The file goes with its OutputFile.
        outcome.error = failure.error_number();
        outcome.result = WholeFileWrite::Result::write_failed;
    }
    return outcome;
}

Failure remove_exported_file(DiskInterface& disk, int folder_fd, const std::string& name) {
    return disk.remove(folder_fd, name);
}

} // namespace rux

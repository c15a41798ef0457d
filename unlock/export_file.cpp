#include "export_file.h"

#include <algorithm>
#include <cerrno>

namespace rux {

Failure OutputFile::create(int folder_fd, const std::string& name) {
    if (Failure failure = disk_.create_exclusive(folder_fd, name, false, file_))
        return failure;
    folder_fd_ = folder_fd;
    name_ = name;
    return {};
}

Failure OutputFile::write_all(const std::uint8_t* data, std::size_t size) {
    return disk_.write(file_.get(), {data, size});
}

Failure OutputFile::finish() {
    if (Failure failure = disk_.close(file_))
        return failure;
    name_.clear();
    return {};
}

void OutputFile::keep() {
    file_.reset();
    name_.clear();
}

void OutputFile::discard() {
    file_.reset();
    if (!name_.empty())
        (void)remove_exported_file(disk_, folder_fd_, name_);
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

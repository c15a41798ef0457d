#pragma once
// The jobs' disk for tests: every step done on the real disk and written down, by the name of
// the file it touched, unless the test's rule makes it fail with an errno of its choosing.
// Steps may come from several threads at once (the export's writers).

#include "rux/disk_interface.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace rux::test {

/// One step: "create", "create_unnamed", "link", "write", "write_at", "writeback", "flush",
/// "close", "rename", "remove"; file is the name it touched (a rename's source; "(folder)" for a
/// flushed folder), nth counts the steps of this kind on this name from 1.
struct DiskStep {
    std::string kind;
    std::string file;
    int nth = 0;
};

class RecordingDisk final : public DiskInterface {
public:
    /// The errno the step fails with, 0 to let it happen. Called with no lock held by the
    /// disk, from whichever thread takes the step.
    std::function<int(const DiskStep&)> fault;

    /// "kind file" (a rename: "rename from to"), in the order the steps were taken; failed
    /// ones end in " failed".
    std::vector<std::string> steps() const {
        const std::lock_guard lock(mutex_);
        return log_;
    }

    Failure create_exclusive(int folder_fd, const std::string& name, bool read_too,
                             UniqueFd& file) override {
        if (Failure failure = injected("create", name))
            return failure;
        Failure failure = real_disk().create_exclusive(folder_fd, name, read_too, file);
        if (!failure) {
            const std::lock_guard lock(mutex_);
            names_[file.get()] = name;
        }
        return failure;
    }
    // An unnamed file is written down as a "create_unnamed" of the name it is to get, its
    // naming as a "link".
    Failure create_unnamed(int folder_fd, const std::string& name, UniqueFd& file) override {
        if (Failure failure = injected("create_unnamed", name))
            return failure;
        Failure failure = real_disk().create_unnamed(folder_fd, name, file);
        if (!failure) {
            const std::lock_guard lock(mutex_);
            names_[file.get()] = name;
        }
        return failure;
    }
    Failure link_unnamed(const UniqueFd& file, int folder_fd, const std::string& name) override {
        if (Failure failure = injected("link", name))
            return failure;
        return real_disk().link_unnamed(file, folder_fd, name);
    }
    Failure name_taken(int folder_fd, const std::string& name, bool& taken) override {
        return real_disk().name_taken(folder_fd, name, taken);
    }
    Failure write(int fd, std::span<const std::uint8_t> bytes) override {
        if (Failure failure = injected("write", name_of(fd)))
            return failure;
        return real_disk().write(fd, bytes);
    }
    Failure write_at(int fd, std::span<const std::uint8_t> bytes, off_t offset) override {
        if (Failure failure = injected("write_at", name_of(fd)))
            return failure;
        return real_disk().write_at(fd, bytes, offset);
    }
    void start_writeback(int fd, off_t offset, off_t length) override {
        (void)injected("writeback", name_of(fd));
        real_disk().start_writeback(fd, offset, length);
    }
    Failure flush(int fd) override {
        if (Failure failure = injected("flush", name_of(fd)))
            return failure;
        return real_disk().flush(fd);
    }
    Failure close(UniqueFd& file) override {
        const std::string name = name_of(file.get());
        {
            const std::lock_guard lock(mutex_);
            names_.erase(file.get());
        }
        if (Failure failure = injected("close", name)) {
            file.reset(); // released, as a failed close releases it
            return failure;
        }
        return real_disk().close(file);
    }
    Failure rename(int folder_fd, const std::string& from, const std::string& to,
                   bool replace) override {
        if (Failure failure = injected("rename", from, " " + to))
            return failure;
        return real_disk().rename(folder_fd, from, to, replace);
    }
    Failure remove(int folder_fd, const std::string& name) override {
        if (Failure failure = injected("remove", name))
            return failure;
        return real_disk().remove(folder_fd, name);
    }

private:
    std::string name_of(int fd) const {
        const std::lock_guard lock(mutex_);
        const auto found = names_.find(fd);
        return found == names_.end() ? "(folder)" : found->second;
    }

    Failure injected(const std::string& kind, const std::string& file,
                     const std::string& more = {}) {
        DiskStep step{kind, file, 0};
        {
            const std::lock_guard lock(mutex_);
            step.nth = ++counts_[{kind, file}];
        }
        const int error = fault ? fault(step) : 0;
        const std::lock_guard lock(mutex_);
        log_.push_back(kind + " " + file + more + (error != 0 ? " failed" : ""));
        return error != 0 ? Failure::errno_value(error) : Failure();
    }

    mutable std::mutex mutex_;
    std::map<int, std::string> names_; // open descriptors and the names they were created as
    std::map<std::pair<std::string, std::string>, int> counts_;
    std::vector<std::string> log_;
};

} // namespace rux::test

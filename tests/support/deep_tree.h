#pragma once
// A chain of folders whose full paths pass PATH_MAX: made and removed one step at a time from
// each parent's descriptor, since no call that takes a whole path can reach its far end.

#include "rux/unique_fd.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace rux::test {

class DeepTree {
public:
    /// depth folders named by folder_name under root, so that the deepest folder's path is
    /// root + depth * (1 + folder_name's length) bytes long.
    DeepTree(std::string root, std::string folder_name, int depth)
        : root_(std::move(root)), folder_name_(std::move(folder_name)), depth_(depth) {
        UniqueFd folder(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (int level = 0; level < depth_ && folder; ++level) {
            ::mkdirat(folder.get(), folder_name_.c_str(), 0700);
            folder.reset(
                ::openat(folder.get(), folder_name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        deepest_ = std::move(folder);
    }
    DeepTree(const DeepTree&) = delete;
    DeepTree& operator=(const DeepTree&) = delete;
    ~DeepTree() {
        deepest_.reset();
        UniqueFd root(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (root)
            remove_below(root.get(), folder_name_);
    }

    /// The deepest folder's path, longer than any one system call takes.
    std::string deepest_path() const {
        std::string path = root_;
        for (int level = 0; level < depth_; ++level)
            path += "/" + folder_name_;
        return path;
    }
    /// Writes a file into the deepest folder; its full path.
    std::string write(const std::string& name, const std::string& contents) const {
        UniqueFd file(
            ::openat(deepest_.get(), name.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644));
        if (file)
            (void)!::write(file.get(), contents.data(), contents.size());
        return deepest_path() + "/" + name;
    }
    bool made() const { return deepest_.is_open() && deepest_path().size() > PATH_MAX; }

private:
    static void remove_below(int parent, const std::string& name) {
        UniqueFd folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
        if (folder) {
            DIR* listing = ::fdopendir(::dup(folder.get()));
            while (const dirent* entry = listing ? ::readdir(listing) : nullptr) {
                const std::string child = entry->d_name;
                if (child == "." || child == "..")
                    continue;
                if (::unlinkat(folder.get(), child.c_str(), 0) != 0 && errno == EISDIR)
                    remove_below(folder.get(), child);
            }
            if (listing)
                ::closedir(listing);
        }
        ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
    }

    std::string root_;
    std::string folder_name_;
    int depth_;
    UniqueFd deepest_;
};

} // namespace rux::test

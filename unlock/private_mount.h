#pragma once
// A container's files, for as long as the unlock dialog wants them, in a folder that only this
// user can enter: what Open hands to the desktop's default application, never a plain copy on
// the disk. The folder is new for each mount, in $XDG_RUNTIME_DIR/rux-files-merger (0700), and
// the mount is served on a thread of its own.

#include "rux/failure.h"
#include "rux/open_container.h"

#include <memory>
#include <string>
#include <thread>

namespace rux {

class PrivateMount {
public:
    PrivateMount() = default;
    /// Ends the mount.
    ~PrivateMount();
    PrivateMount(const PrivateMount&) = delete;
    PrivateMount& operator=(const PrivateMount&) = delete;

    /// Opens the container again with its key and mounts it. The failure says why it cannot
    /// be, in words for the user: no FUSE here, a kind that is read only from start to end.
    Failure start(const std::string& container_path, const ContainerKey& key);
    bool active() const { return state_ != nullptr; }
    /// The mounted folder; empty when not active.
    const std::string& folder() const { return folder_; }
    /// Where a stored file of the container is found, or why it is not in the folder.
    Failure path_of(const std::string& stored_name, std::string& path) const;
    /// Ends the mount and removes its folder. True when a program still held one of its files
    /// open: the folder was then detached at once, and is served until that program lets go.
    bool end();

    /// The folder that holds the mounts' folders.
    static Failure parent_folder(std::string& folder);

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread serving_;
    std::string folder_;
};

} // namespace rux

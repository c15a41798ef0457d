#define FUSE_USE_VERSION 31
#include "container_mount.h"

#include "rux/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <map>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace rux {

// One file or folder of the tree; children sorted by name.
struct ContainerMount::Node {
    std::string name;
    bool folder = false;
    std::size_t record = 0;
    std::vector<std::uint32_t> children;
};

namespace {

ContainerMount* mount_of_context() {
    return static_cast<ContainerMount*>(fuse_get_context()->private_data);
}

// Runs fusermount3 with these arguments; its exit status, -1 when it could not run.
// Where the system keeps it, whatever PATH says: the program that ends a mount must be found
// when the mount ends.
std::string fusermount_path() {
    for (const char* folder : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
        std::string path = std::string(folder) + "fusermount3";
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

int run_fusermount(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    std::string program = fusermount_path();
    if (program.empty())
        return -1;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Its complaints would only repeat what the status says.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned =
        ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

struct Operations {
    static int getattr(const char* path, struct stat* info, fuse_file_info*) {
        const ContainerMount* mount = mount_of_context();
        const ContainerMount::Node* node = mount->find(path);
        if (node == nullptr)
            return -ENOENT;
        std::memset(info, 0, sizeof *info);
        info->st_uid = ::getuid();
        info->st_gid = ::getgid();
        info->st_mtime = info->st_ctime = info->st_atime = mount->modified_seconds_;
        if (node->folder) {
            info->st_mode = S_IFDIR | 0500;
            info->st_nlink = 2;
        } else {
            info->st_mode = S_IFREG | 0400;
            info->st_nlink = 1;
            info->st_size = static_cast<off_t>(mount->container_.files().size(node->record));
            info->st_blocks = (info->st_size + 511) / 512;
        }
        return 0;
    }

    static int readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
                       fuse_readdir_flags) {
        const ContainerMount* mount = mount_of_context();
        const ContainerMount::Node* node = mount->find(path);
        if (node == nullptr)
            return -ENOENT;
        if (!node->folder)
            return -ENOTDIR;
        fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
        fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
        for (const std::uint32_t child : node->children)
            fill(buffer, mount->nodes_[child].name.c_str(), nullptr, 0, fuse_fill_dir_flags{});
        return 0;
    }

    static int open(const char* path, fuse_file_info* file) {
        const ContainerMount* mount = mount_of_context();
        const ContainerMount::Node* node = mount->find(path);
        if (node == nullptr)
            return -ENOENT;
        if (node->folder)
            return -EISDIR;
        if ((file->flags & O_ACCMODE) != O_RDONLY)
            return -EROFS;
        file->fh = node->record;
        file->keep_cache = 1;
        return 0;
    }

    static int read(const char*, char* buffer, std::size_t size, off_t offset,
                    fuse_file_info* file) {
        const ContainerMount* mount = mount_of_context();
        if (offset < 0)
            return -EINVAL;
        std::size_t done = 0;
        while (done < size) {
            std::size_t got = 0;
            const Failure failure = mount->records_->read(
                file->fh, static_cast<std::uint64_t>(offset) + done,
                {reinterpret_cast<std::uint8_t*>(buffer) + done, size - done}, got);
            if (failure)
                return -EIO;
            if (got == 0)
                break;
            done += got;
        }
        return static_cast<int>(done);
    }

    static void* init(fuse_conn_info*, fuse_config* config) {
        config->kernel_cache = 1;
        return mount_of_context();
    }
};

ContainerMount::ContainerMount(const UnlockedContainer& container)
    : container_(container), records_(container.record_reader()),
      modified_seconds_(static_cast<std::int64_t>(std::time(nullptr))) {
    nodes_.push_back({"", true, 0, {}});
    const StoredFiles& files = container.files();
    // Where each name went, while the tree is made: a file looked up by its folder and name.
    std::map<std::pair<std::uint32_t, std::string>, std::uint32_t> placed;
    for (std::size_t i = 0; i < files.count(); ++i)
        add(i, files.name(i), placed);
    for (Node& node : nodes_)
        std::sort(
            node.children.begin(), node.children.end(),
            [this](std::uint32_t a, std::uint32_t b) { return nodes_[a].name < nodes_[b].name; });
}

ContainerMount::~ContainerMount() {
    if (fuse_ != nullptr) {
        if (mounted_)
            fuse_unmount(fuse_);
        fuse_destroy(fuse_);
    }
}

void ContainerMount::add(std::size_t record, const std::string& stored_name,
                         std::map<std::pair<std::uint32_t, std::string>, std::uint32_t>& placed) {
    if (!is_safe_stored_name(stored_name)) {
        left_out_.push_back(stored_name + " is not a safe file name; ignore it");
        return;
    }
    // The kernel looks up no name longer than this: it could never be opened.
    if (has_name_too_long(stored_name)) {
        left_out_.push_back(name_too_long_notice(stored_name));
        return;
    }
    std::uint32_t at = 0;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = std::min(stored_name.find('\\', begin), stored_name.size());
        std::string part = stored_name.substr(begin, end - begin);
        const bool last = end == stored_name.size();
        const auto [place, is_new] =
            placed.try_emplace({at, part}, static_cast<std::uint32_t>(nodes_.size()));
        if (!is_new) {
            // The first file of a name wins; a file where a folder is, or the reverse, too.
            if (last || !nodes_[place->second].folder) {
                left_out_.push_back(stored_name +
                                    " is stored twice in the container; kept the first one.");
                return;
            }
            at = place->second;
        } else {
            nodes_[at].children.push_back(place->second);
            nodes_.push_back({std::move(part), !last, record, {}});
            at = place->second;
        }
        if (last)
            return;
        begin = end + 1;
    }
}

const ContainerMount::Node* ContainerMount::find(const char* path) const {
    const Node* node = &nodes_[0];
    std::string_view rest(path);
    while (!rest.empty()) {
        if (rest.front() == '/') {
            rest.remove_prefix(1);
            continue;
        }
        const std::size_t end = std::min(rest.find('/'), rest.size());
        const std::string_view part = rest.substr(0, end);
        const auto place = std::lower_bound(node->children.begin(), node->children.end(), part,
                                            [this](std::uint32_t child, std::string_view name) {
                                                return nodes_[child].name < name;
                                            });
        if (!node->folder || place == node->children.end() || nodes_[*place].name != part)
            return nullptr;
        node = &nodes_[*place];
        rest.remove_prefix(end);
    }
    return node;
}

Failure ContainerMount::mount(const std::string& folder) {
    if (records_ == nullptr)
        return Failure(container_.name() + " cannot be mounted: " + container_.why_in_order_only());
    static const fuse_operations operations = [] {
        fuse_operations ops{};
        ops.getattr = Operations::getattr;
        ops.readdir = Operations::readdir;
        ops.open = Operations::open;
        ops.read = Operations::read;
        ops.init = Operations::init;
        return ops;
    }();
    std::string program = "rux";
    std::string o = "-o";
    std::string options = "ro,nosuid,nodev,noexec,default_permissions,fsname=rux,subtype=rux";
    char* argv[] = {program.data(), o.data(), options.data(), nullptr};
    fuse_args args = FUSE_ARGS_INIT(3, argv);
    fuse_ = fuse_new(&args, &operations, sizeof operations, this);
    // fuse_new may have copied the arguments to add its own: the copy is ours to free.
    fuse_opt_free_args(&args);
    if (fuse_ == nullptr)
        return Failure("cannot start FUSE");
    if (fuse_mount(fuse_, folder.c_str()) != 0)
        return Failure("cannot mount at " + folder + ": " + system_reason(errno ? errno : EIO));
    folder_ = folder;
    mounted_ = true;
    return {};
}

Failure ContainerMount::go_to_background() {
    if (fuse_daemonize(0) != 0)
        return Failure("cannot go on in the background");
    return {};
}

Failure ContainerMount::serve() {
    if (fuse_ == nullptr)
        return Failure("not mounted");
    // Several threads serve at once: the kernel reads ahead in several requests, and each
    // opens its own pieces.
    const int result = fuse_loop_mt(fuse_, 0);
    if (mounted_) {
        mounted_ = false;
        fuse_unmount(fuse_);
    }
    // An unmount from outside ends the loop as a stop does; neither is a failure.
    if (result < 0 && result != -ENODEV && !ending_)
        return Failure::errno_value(-result).about("cannot serve " + folder_);
    return {};
}

bool ContainerMount::end() {
    ending_ = true;
    // The serving thread goes on until the kernel ends the connection, so that it never
    // unmounts on its own before this does: told to exit first, it would detach the folder
    // lazily at its next request, whoever held a file. After a lazy detach it serves a
    // program that still holds a file until that program lets go.
    if (run_fusermount({"-u", "-q", folder_}) == 0)
        return false;
    if (run_fusermount({"-u", "-q", "-z", folder_}) == 0)
        return true;
    // No unmount could be run: the serving ends at its next request.
    if (fuse_ != nullptr)
        fuse_exit(fuse_);
    return false;
}

void ContainerMount::end_from_signal() {
    ending_ = true;
    if (fuse_ != nullptr)
        fuse_session_exit(fuse_get_session(fuse_));
}

Failure mounting_available() {
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        return Failure("/dev/fuse is missing or not usable here (" + system_reason(errno) + ")");
    if (!fusermount_path().empty())
        return {};
    return Failure("fusermount3 is missing (Debian package fuse3)");
}

} // namespace rux

// The floor of exporting many small files: one thread that creates each file exclusively in a
// folder it holds open, writes it and closes it, and does nothing else. With --unnamed, each
// file is made without a name (O_TMPFILE), written, then linked under its name, as the export
// does so that no file is seen under its name before it is whole.
//
//   create_floor --files N --folders F --size BYTES --out DIR [--unnamed]
//
// Makes DIR (which must not exist) with the files laid out as bench/run's data sets: F folders
// (0: all in DIR itself) holding N files of BYTES bytes each.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "create_floor: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

int open_folder(int parent, const char* name) {
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        die(name);
    return fd;
}

} // namespace

int main(int argc, char** argv) {
    std::size_t files = 0;
    std::size_t folders = 0;
    std::size_t size = 0;
    std::string out;
    bool unnamed = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--unnamed") {
            unnamed = true;
            continue;
        }
        if (i + 1 == argc)
            break;
        ++i;
        if (name == "--files")
            files = std::strtoul(argv[i], nullptr, 10);
        else if (name == "--folders")
            folders = std::strtoul(argv[i], nullptr, 10);
        else if (name == "--size")
            size = std::strtoul(argv[i], nullptr, 10);
        else if (name == "--out")
            out = argv[i];
    }
    if (out.empty() || files == 0) {
        std::fprintf(
            stderr,
            "usage: create_floor --files N --folders F --size BYTES --out DIR [--unnamed]\n");
        return 1;
    }
    if (::mkdir(out.c_str(), 0700) != 0)
        die(out);
    const int root = ::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        die(out);
    std::vector<unsigned char> contents(size);
    for (std::size_t b = 0; b < size; ++b)
        contents[b] = static_cast<unsigned char>(b * 7);
    int folder = root;
    std::size_t folder_number = static_cast<std::size_t>(-1);
    char name[64];
    for (std::size_t i = 0; i < files; ++i) {
        if (folders > 0 && i * folders / files != folder_number) {
            folder_number = i * folders / files;
            std::snprintf(name, sizeof name, "folder%04zu", folder_number);
            if (folder != root)
                ::close(folder);
            if (::mkdirat(root, name, 0700) != 0)
                die(name);
            folder = open_folder(root, name);
        }
        std::snprintf(name, sizeof name, "file%07zu", i);
        const int fd = unnamed
                           ? ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)
                           : ::openat(folder, name,
                                      O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            die(name);
        if (size > 0 && ::write(fd, contents.data(), size) != static_cast<ssize_t>(size))
            die(name);
        if (unnamed) {
            // Through /proc, as a user must: linkat's AT_EMPTY_PATH needs a privilege.
            const std::string self = "/proc/self/fd/" + std::to_string(fd);
            if (::linkat(AT_FDCWD, self.c_str(), folder, name, AT_SYMLINK_FOLLOW) != 0)
                die(name);
        }
        if (::close(fd) != 0)
            die(name);
    }
    return 0;
}

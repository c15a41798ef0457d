/*
 * Turns the kernel's mount table into the list of volumes a person can browse, and finds which of
 * them holds a path. Lines are parsed, keyed by mount point, filtered by type and place, and
 * joined with device labels. The path functions at the end work on a list the caller passes in,
 * while the list itself comes from a replaceable source shared by the whole process.
 * MountedVolumes keeps no table between calls, so a list can be out of date as soon as it is
 * returned.
 */
#include "volumes.h"

#include "native_names.h"
#include "rux/failure.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace rux {
namespace {

// One parsed line, with its escapes already undone. read_only comes from the options of the mount
// itself, not from those of the file system after the dash.
struct MountLine {
    std::string mount_path;
    std::string type;
    std::string source;
    bool read_only = false;
};

// Mount points escape blanks, tabs, newlines and "\" as three octal digits.
std::string unescape_octal(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash with fewer than three characters after it is copied as it stands.
        if (text[i] == '\\' && i + 3 < text.size() &&
            std::isdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(text[i + 2])) &&
            std::isdigit(static_cast<unsigned char>(text[i + 3]))) {
            // "My\040Disk" becomes "My Disk": octal 040 is 4 * 8 = 32, the blank.
            out += static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string> split_blanks(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start < line.size()) {
        // Without a further blank, find gives npos, which min brings down to the line's end.
        // Blanks in a row add no empty fields.
        const std::size_t end = std::min(line.find(' ', start), line.size());
        if (end > start)
            fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// Compares whole entries between commas, so "ro" is not found in "errors=remount-ro".
bool has_option(const std::string& options, const std::string& option) {
    std::size_t start = 0;
    while (start <= options.size()) {
        const std::size_t end = std::min(options.find(',', start), options.size());
        if (options.compare(start, end - start, option) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Fields: id parent dev root mount_point options [optional...] - type source super_options
std::optional<MountLine> parse_mount_line(const std::string& line) {
    const std::vector<std::string> fields = split_blanks(line);
    // The number of optional fields varies, so type and source are counted from the dash. In "40
    // 30 8:17 / /mnt/a rw shared:5 - ext4 /dev/sdb1 rw" the dash is field 7, the type field 8 and
    // the source field 9.
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 6 || dash == fields.end() || fields.end() - dash < 3)
        return std::nullopt;
    MountLine mount;
    mount.mount_path = unescape_octal(fields[4]);
    mount.read_only = has_option(fields[5], "ro");
    mount.type = *(dash + 1);
    mount.source = unescape_octal(*(dash + 2));
    return mount;
}

// Matches the full type name: "fuse.portal" is left out, while another FUSE type such as
// "fuse.sshfs" passes.
bool is_pseudo_type(const std::string& type) {
    static const std::set<std::string> pseudo = {
        "proc",       "sysfs",  "devtmpfs",    "cgroup",      "cgroup2",
        "tmpfs",      "devpts", "mqueue",      "debugfs",     "tracefs",
        "securityfs", "pstore", "bpf",         "fusectl",     "configfs",
        "hugetlbfs",  "autofs", "binfmt_misc", "nsfs",        "efivarfs",
        "rpc_pipefs", "ramfs",  "selinuxfs",   "fuse.portal", "fuse.gvfsd-fuse",
        "fuse.lxcfs", "nfsd",   "devfs",       "sockfs",      "pipefs"};
    return pseudo.count(type) > 0;
}

bool under_system_tree(const std::string& path) {
    for (const char* prefix : {"/proc", "/sys", "/dev"}) {
        const std::size_t length = std::strlen(prefix);
        // The character after the prefix must end the path or be a slash: "/dev/shm" matches,
        // "/devices" does not.
        if (path.compare(0, length, prefix) == 0 && (path.size() == length || path[length] == '/'))
            return true;
    }
    return false;
}

bool is_browsable(const MountLine& mount) {
    if (mount.mount_path == "/")
        return true;
    if (is_pseudo_type(mount.type) || mount.type == "overlay")
        return false;
    if (mount.type == "squashfs" && mount.read_only)
        return false;
    if (under_system_tree(mount.mount_path))
        return false;
    // Containers bind single files (/etc/hosts) over the tree: only folders are volumes.
    struct stat info {};
    // Comes last because stat touches the file system and can wait on a network mount; mounts
    // already refused are not touched. One that cannot be examined is left out.
    return ::stat(mount.mount_path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Device path -> file system label, from the links udev keeps.
std::map<std::string, std::string> labels_by_device() {
    std::map<std::string, std::string> labels;
    // With the error code given, a folder that cannot be opened yields an empty map instead of an
    // exception: volumes then simply have no labels.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/disk/by-label", error)) {
        std::error_code ignored;
        const auto device = std::filesystem::canonical(entry.path(), ignored);
        if (!ignored)
            labels[device.string()] = unescape_octal(entry.path().filename().string());
    }
    return labels;
}

QString label_of(const std::string& source, const std::map<std::string, std::string>& labels) {
    // A source that is not a device path, such as a network share, has no label here.
    if (source.compare(0, 5, "/dev/") != 0)
        return {};
    std::error_code error;
    const auto device = std::filesystem::canonical(source, error);
    // Both sides are compared as resolved paths, so a source that is itself a link still finds its
    // device. If it cannot be resolved, the text from the table is looked up.
    const auto found = labels.find(error ? source : device.string());
    return found == labels.end() ? QString() : QString::fromStdString(found->second);
}

bool is_prefix_folder(const QString& mount_path, const QString& path) {
    // The root needs its own case: adding a slash to it would ask for paths starting with "//".
    // For the others the slash keeps "/mnt/a" from claiming "/mnt/ab".
    if (mount_path == "/")
        return path.startsWith('/');
    return path == mount_path || path.startsWith(mount_path + '/');
}

// Returns a reference so that set_volume_source can replace the pointer in place. volume_source
// hands out a copy, which keeps a replaced source alive for its holder.
std::shared_ptr<VolumeSource>& current_source() {
    static std::shared_ptr<VolumeSource> source = std::make_shared<MountedVolumes>();
    return source;
}

} // namespace

MountedVolumes::MountedVolumes(std::string mountinfo) : mountinfo_(std::move(mountinfo)) {}

std::vector<Volume> MountedVolumes::volumes() const {
    // If the table cannot be opened, the stream yields no lines and the list is just the root.
    std::ifstream in(mountinfo_);
    return volumes_in_mountinfo(in);
}

std::vector<Volume> volumes_in_mountinfo(std::istream& in) {
    // A later mount over the same point hides the earlier one.
    std::map<std::string, MountLine> by_path;
    std::string line;
    while (std::getline(in, line)) {
        if (const auto mount = parse_mount_line(line))
            by_path[mount->mount_path] = *mount;
    }
    // The root is taken out and put first by hand, so it is present whatever the table says; the
    // rest follow in byte order of their paths.
    by_path.erase("/");
    const auto labels = labels_by_device();
    std::vector<Volume> result{{QStringLiteral("/"), QString()}};
    for (const auto& [path, mount] : by_path) {
        // Filtered only after the whole table is read: a tmpfs mounted later over a disk's folder
        // must hide that disk, which filtering line by line would leave listed.
        if (is_browsable(mount))
            result.push_back({from_native(path), label_of(mount.source, labels)});
    }
    return result;
}

Failure MountedVolumes::open_error(const QString& mount_path) const {
    // The folder of an unmounted volume often still exists and opens as an empty one, so the table
    // is asked first. The root skips this check.
    if (mount_path != QStringLiteral("/")) {
        std::ifstream in(mountinfo_);
        std::string line;
        bool mounted = false;
        while (!mounted && std::getline(in, line)) {
            const auto mount = parse_mount_line(line);
            mounted = mount && from_native(mount->mount_path) == mount_path;
        }
        if (!mounted)
            return Failure(
                (shown_text(mount_path) + QStringLiteral(" is not mounted")).toStdString());
    }
    return folder_open_error(mount_path);
}

Failure folder_open_error(const QString& path) {
    // Opening is the test itself, and errno is read before another call can change it. Success
    // holds only for that moment.
    DIR* folder = ::opendir(to_native(path).c_str());
    if (!folder)
        return Failure::errno_value(errno);
    ::closedir(folder);
    return {};
}

std::shared_ptr<VolumeSource> volume_source() {
    return current_source();
}

void set_volume_source(std::shared_ptr<VolumeSource> source) {
    // Null brings back the real mount table.
    current_source() = source ? std::move(source) : std::make_shared<MountedVolumes>();
}

QString working_folder() {
    std::error_code error;
    const auto path = std::filesystem::current_path(error);
    // The working folder may have been deleted or be unreachable; the root stands in for it.
    if (error)
        return QStringLiteral("/");
    return from_native(path.native());
}

QString volume_of(const QString& path, const std::vector<Volume>& volumes) {
    QString best;
    for (const Volume& volume : volumes) {
        // The longest mount point wins: with "/" and "/media/usb", the path "/media/usb/x" belongs
        // to the second. The result is empty when no volume holds the path.
        if (is_prefix_folder(volume.mount_path, path) && volume.mount_path.size() > best.size())
            best = volume.mount_path;
    }
    return best;
}

QString start_volume(const std::vector<Volume>& volumes) {
    QString holder = volume_of(working_folder(), volumes);
    if (!holder.isEmpty())
        return holder;
    // Reached when no listed volume holds the working folder; an empty list gives an empty string.
    return volumes.empty() ? QString() : volumes.front().mount_path;
}

QString current_folder_of(const QString& mount_path, const std::vector<Volume>& volumes) {
    const QString here = working_folder();
    // The working folder counts only for its innermost volume: from "/media/usb/x", asking for "/"
    // gives "/" if "/media/usb" is listed.
    return volume_of(here, volumes) == mount_path ? here : mount_path;
}

} // namespace rux

#pragma once
// The mounted volumes a person browses, from one replaceable source.

#include "rux/failure.h"

#include <QString>
#include <istream>
#include <memory>
#include <optional>
#include <vector>

namespace rux {

struct Volume {
    QString mount_path; // absolute, "/" for the root file system
    QString label;      // may be empty
};

class VolumeSource {
public:
    virtual ~VolumeSource() = default;
    // "/" first, then the other volumes by mount path.
    virtual std::vector<Volume> volumes() const = 0;
    // Empty when the volume can be opened, else why not.
    virtual Failure open_error(const QString& mount_path) const = 0;
};

// The volumes of /proc/self/mountinfo that hold real file systems.
class MountedVolumes final : public VolumeSource {
public:
    /// mountinfo: the table to read, the process's own unless a test gives another.
    explicit MountedVolumes(std::string mountinfo = "/proc/self/mountinfo");
    std::vector<Volume> volumes() const override;
    /// A volume unmounted since the list was read counts as one that cannot be opened: its
    /// mount point is only an empty folder now.
    Failure open_error(const QString& mount_path) const override;

private:
    std::string mountinfo_;
};

// The browsable volumes among the lines of a mountinfo table: "/" first, then real file
// systems mounted on folders, in byte order of their mount paths.
std::vector<Volume> volumes_in_mountinfo(std::istream& lines);

// Why a folder cannot be listed, empty when it can.
Failure folder_open_error(const QString& path);

// The process-wide source; nullptr puts the mounted volumes back.
std::shared_ptr<VolumeSource> volume_source();
void set_volume_source(std::shared_ptr<VolumeSource> source);

QString working_folder();
// The volume holding path: the longest mount path that is a prefix of it ("" when none).
QString volume_of(const QString& path, const std::vector<Volume>& volumes);
// The volume a person starts from: the one holding the working folder.
QString start_volume(const std::vector<Volume>& volumes);
// The working folder when it lies on the volume, else the volume's mount path.
QString current_folder_of(const QString& mount_path, const std::vector<Volume>& volumes);

} // namespace rux

#pragma once
// A drop-down list of the mounted volumes, named by mount path.

#include "volumes.h"

#include <QComboBox>

namespace rux {

class DriveList : public QComboBox {
    Q_OBJECT
public:
    // Filled from the volume source, the start volume selected.
    explicit DriveList(QWidget* parent = nullptr);

    QString current_drive() const;
    // An empty or unknown mount path selects the start volume.
    void set_current_drive(const QString& mount_path);
    // Re-reads the volumes, keeping the current one while it is still mounted.
    void refresh();
    const std::vector<Volume>& volumes() const { return volumes_; }

signals:
    // Every change of the current drive, by the user or by code.
    void drive_changed(const QString& mount_path);

private:
    void fill();
    int index_of(const QString& mount_path) const;
    void announce_change();

    std::vector<Volume> volumes_;
    QString announced_;
};

} // namespace rux

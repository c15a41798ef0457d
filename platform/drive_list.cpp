/*
 * Offers the mounted volumes in a combo box, each item showing the path with any label and
 * carrying the plain mount path as data. Items and volumes_ are filled in the same order, so an
 * index found by index_of in the one is valid in the other. Listeners hear of changes through
 * announce_change, which compares the current path with the last one announced.
 */
#include "drive_list.h"

#include "native_names.h"

#include <QSignalBlocker>

namespace rux {
namespace {

QString display_text(const Volume& volume) {
    const QString shown = shown_text(volume.mount_path);
    return volume.label.isEmpty()
               ? shown
               : shown + QStringLiteral("  [") + volume.label + QStringLiteral("]");
}

} // namespace

DriveList::DriveList(QWidget* parent) : QComboBox(parent) {
    fill();
    setCurrentIndex(index_of(start_volume(volumes_)));
    // Recorded before the signal is connected, so the start volume is not announced.
    announced_ = current_drive();
    connect(this, &QComboBox::currentIndexChanged, this, &DriveList::announce_change);
}

QString DriveList::current_drive() const {
    return currentData().toString();
}

void DriveList::set_current_drive(const QString& mount_path) {
    int index = mount_path.isEmpty() ? -1 : index_of(mount_path);
    if (index < 0)
        index = index_of(start_volume(volumes_));
    setCurrentIndex(index);
}

void DriveList::refresh() {
    const QString kept = current_drive();
    {
        // Clearing and refilling move the index; blocked here, they cause no announcements midway,
        // and one check follows once the list is whole.
        const QSignalBlocker quiet(this);
        clear();
        fill();
        const int index = index_of(kept);
        setCurrentIndex(index >= 0 ? index : index_of(start_volume(volumes_)));
    }
    announce_change();
}

void DriveList::fill() {
    volumes_ = volume_source()->volumes();
    for (const Volume& volume : volumes_)
        addItem(display_text(volume), volume.mount_path);
}

int DriveList::index_of(const QString& mount_path) const {
    for (std::size_t i = 0; i < volumes_.size(); ++i) {
        if (volumes_[i].mount_path == mount_path)
            return static_cast<int>(i);
    }
    return -1;
}

// Only real changes count: re-selecting the same volume after a refresh is none.
void DriveList::announce_change() {
    const QString drive = current_drive();
    if (drive == announced_)
        return;
    announced_ = drive;
    emit drive_changed(drive);
}

} // namespace rux

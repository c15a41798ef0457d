#include "dir_form.h"

#include "drive_list.h"
#include "enter_presses.h"
#include "folder_list.h"
#include "form_geometry.h"
#include "message_box.h"
#include "settings.h"
#include "volumes.h"

#include <QKeyEvent>
#include <QPushButton>

namespace rux {
namespace {

using namespace form_geometry;

// The names the two remembered values are stored under: with other names, values saved earlier
// would not be found.
const QString section = QStringLiteral("folder");
const QString drive_key = QStringLiteral("drive");
const QString folder_key = QStringLiteral("dir");

QPushButton* make_button(const QString& caption, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    // Neither button answers Enter for the whole dialog; Enter presses the one that has the
    // focus.
    button->setAutoDefault(false);
    press_on_enter(button);
    return button;
}

} // namespace

DirForm::DirForm(QWidget* owner, FolderReceiver on_chosen)
    : QDialog(owner), on_chosen_(std::move(on_chosen)) {
    setWindowTitle(QStringLiteral("Choose Folder"));
    create_controls();
    // Comes after create_controls(), because a resize leads to lay_out(), which uses every control
    // without a null check.
    resize(px(3705), px(4680));
    open_remembered();
    // Connected last: open_remembered() calls change_drive() itself, so a signal sent while it
    // sets the drive must not run it a second time.
    connect(drive1_, &DriveList::drive_changed, this, &DirForm::change_drive);
}

void DirForm::create_controls() {
    drive1_ = new DriveList(this);
    drive1_->setObjectName(QStringLiteral("Drive1"));
    // On this desktop a list box is announced by the entry it shows, then its description.
    drive1_->setAccessibleName(QStringLiteral("Drive"));
    drive1_->setAccessibleDescription(QStringLiteral("Drive"));
    place(drive1_, 120, 120, 3495, 315);
    dir1_ = new FolderList(this);
    dir1_->setObjectName(QStringLiteral("Dir1"));
    dir1_->setAccessibleName(QStringLiteral("Folder"));
    place(dir1_, 120, 600, 3495, 3015);
    connect(
        dir1_, &FolderList::open_refused, this, [this](const QString& path, const QString& reason) {
            MessageBox::show(this,
                             QStringLiteral("Cannot open ") + path + QStringLiteral(": ") + reason,
                             QStringLiteral("Error"), BoxIcon::error);
        });

    cbo_ = make_button(QStringLiteral("&OK"), QStringLiteral("cbo"), this);
    place(cbo_, 2520, 3720, 1095, 375);
    connect(cbo_, &QPushButton::clicked, this, &DirForm::choose_highlighted);
    cbc_ = make_button(QStringLiteral("&Cancel"), QStringLiteral("cbc"), this);
    place(cbc_, 2520, 4200, 1095, 375);
    connect(cbc_, &QPushButton::clicked, this, &DirForm::reject);

    // Each call puts its second control right after its first, so the pairs are chained in the
    // order Tab visits them.
    setTabOrder(drive1_, dir1_);
    setTabOrder(dir1_, cbo_);
    setTabOrder(cbo_, cbc_);
}

// The drive first, which opens its current folder, then the remembered folder over it.
void DirForm::open_remembered() {
    drive1_->set_current_drive(read_setting(section, drive_key));
    // Uses the drive the list now holds, not the stored text, which may name a drive that is gone.
    change_drive(drive1_->current_drive());
    const QString remembered = read_setting(section, folder_key);
    if (!remembered.isEmpty())
        dir1_->set_open_folder(remembered);
}

// A drive that cannot be read greys the folder list, which keeps what it showed.
void DirForm::change_drive(const QString& drive) {
    // Undoes the greying left by an earlier unreadable drive before this one is tried.
    dir1_->setEnabled(true);
    // The folder is tried only when the drive opens; a failure of either counts as unreadable.
    const bool readable = !volume_source()->open_error(drive) &&
                          dir1_->set_open_folder(current_folder_of(drive, drive1_->volumes()));
    if (!readable)
        dir1_->setEnabled(false);
}

void DirForm::choose_highlighted() {
    // A list that never showed a folder (its drive unreadable from the start) hands back
    // nothing rather than an empty export folder.
    const QString highlighted = dir1_->highlighted_folder();
    if (on_chosen_ && !highlighted.isEmpty())
        on_chosen_(highlighted);
    for (const auto& [key, value] : {std::pair{drive_key, drive1_->current_drive()},
                                     std::pair{folder_key, dir1_->open_folder()}}) {
        if (const auto refused = write_setting(section, key, value)) {
            MessageBox::show(this,
                             QStringLiteral("The chosen folder could not be remembered: ") +
                                 QString::fromStdString(refused.message()),
                             QStringLiteral("Error"), BoxIcon::error);
            break;
        }
    }
    accept();
}

void DirForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    drive1_->setFocus();
}

void DirForm::keyPressEvent(QKeyEvent* event) {
    // Escape is not bound to Cancel.
    if (event->key() == Qt::Key_Escape) {
        // Accepted here, the key goes neither to QDialog, which would reject the dialog, nor on to
        // a parent.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void DirForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    lay_out();
}

// Works from top to bottom, as each control is placed from the edge of the one above; the order of
// the steps matters.
void DirForm::lay_out() {
    const int w = width();
    const int h = height();
    drive1_->move(gap, gap);
    set_width(drive1_, w - 2 * gap);
    dir1_->move(gap, bottom_of(drive1_) + gap);
    set_width(dir1_, drive1_->width());
    // The folder list takes the height the others leave. With the figures used at creation, 4680 -
    // 120 - 315 - 375 - 375 - 480 gives its 3015.
    set_height(dir1_,
               h - drive1_->y() - drive1_->height() - cbo_->height() - cbc_->height() - px(480));
    // Both buttons keep their size and follow the right edge; Cancel takes its x from OK, so OK
    // moves first.
    cbo_->move(w - gap - cbo_->width(), bottom_of(dir1_) + gap);
    cbc_->move(cbo_->x(), bottom_of(cbo_) + gap);
}

} // namespace rux

/*
 * Shows a folder as its chain of parents, itself and its sub-folders, each line indented by its
 * level. Opening by key, by double click or by code leads to set_open_folder(), which lists the
 * folder first and rebuilds the lines only if that worked. Every line carries its full path and
 * level as item data: the delegate indents by the level, while highlighting and opening go by the
 * path. A refresh rebuilds the lines in the same way, after climbing to a parent that can still be
 * listed.
 */
#include "folder_list.h"

#include "native_names.h"
#include "volumes.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rux {
namespace {

constexpr int path_role = Qt::UserRole;
constexpr int level_role = Qt::UserRole + 1;
constexpr int indent_per_level = 12;

class IndentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem shifted(option);
        // Only the left edge moves: a level 2 line starts 24 pixels further right and ends where
        // it did.
        shifted.rect.adjust(index.data(level_role).toInt() * indent_per_level, 0, 0, 0);
        QStyledItemDelegate::paint(painter, shifted, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // The base size knows nothing of the indent; without this the list would take a deep line
        // for narrower than it is painted.
        size.rwidth() += index.data(level_role).toInt() * indent_per_level;
        return size;
    }
};

QIcon folder_icon(bool open) {
    const auto fallback = open ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon;
    return QIcon::fromTheme(open ? QStringLiteral("folder-open") : QStringLiteral("folder"),
                            QApplication::style()->standardIcon(fallback));
}

} // namespace

// Relative paths are joined to the working folder before cleaning: with /usr as working folder,
// "lib/../share" becomes /usr/share.
QString normal_folder_path(const QString& path) {
    // The working folder as the system names it: its name may hold bytes that are no UTF-8.
    const bool relative = !path.startsWith(QLatin1Char('/'));
    return QDir::cleanPath(relative ? working_folder() + QLatin1Char('/') + path : path);
}

NameListing list_sub_folders(const QString& path) {
    return list_visible_names(
        path, [](const std::filesystem::directory_entry& entry, const std::string&) {
            // is_directory follows links, so a link to a folder is listed; an entry that cannot be
            // examined is left out.
            std::error_code ignored;
            return entry.is_directory(ignored);
        });
}

FolderList::FolderList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new IndentDelegate(this));
}

QString FolderList::highlighted_folder() const {
    const QListWidgetItem* item = currentItem();
    return item ? item->data(path_role).toString() : open_folder_;
}

bool FolderList::set_open_folder(const QString& path) {
    const QString folder = normal_folder_path(path);
    // Listed before anything is changed, so that a failure leaves the open folder and its lines as
    // they were.
    const NameListing sub_folders = list_sub_folders(folder);
    if (sub_folders.failure) {
        last_error_ = QString::fromStdString(sub_folders.failure.message());
        return false;
    }
    last_error_.clear();
    // Must be compared before show_folder() overwrites open_folder_.
    const bool changed = folder != open_folder_;
    show_folder(folder, sub_folders.names);
    // Done before the signal, so that a slot asking for the highlighted folder already gets the
    // new one.
    highlight(folder);
    if (changed)
        emit open_folder_changed(folder);
    return true;
}

void FolderList::refresh() {
    if (open_folder_.isEmpty())
        return;
    const QString kept = highlighted_folder();
    QString folder = open_folder_;
    NameListing sub_folders;
    // Climbs one parent at a time: with /a/b gone, /a/b/c leads to /a/b and then to /a. The root
    // ends the loop, being its own parent.
    while ((sub_folders = list_sub_folders(folder)).failure && folder != "/")
        folder = normal_folder_path(folder + QStringLiteral("/.."));
    // Not even the root could be listed: the old lines stay.
    if (sub_folders.failure)
        return;
    // Going through set_open_folder() announces the move to the parent and highlights it.
    if (folder != open_folder_) {
        set_open_folder(folder);
        return;
    }
    show_folder(folder, sub_folders.names);
    // If the highlighted sub-folder has gone, no line is current and highlighted_folder() falls
    // back to the open folder.
    highlight(kept);
}

void FolderList::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
        open_from_user(currentItem());
        return;
    }
    QListWidget::keyPressEvent(event);
}

void FolderList::mouseDoubleClickEvent(QMouseEvent* event) {
    // Null when the click was below the last line; the base class then handles it.
    QListWidgetItem* line = itemAt(event->position().toPoint());
    if (line && event->button() == Qt::LeftButton) {
        open_from_user(line);
        return;
    }
    QListWidget::mouseDoubleClickEvent(event);
}

void FolderList::open_from_user(QListWidgetItem* item) {
    // A copy is needed: opening the folder clears the list, which deletes this item.
    const QString path = item->data(path_role).toString();
    if (!set_open_folder(path))
        emit open_refused(path, last_error_);
}

void FolderList::show_folder(const QString& path, const QStringList& sub_folders) {
    open_folder_ = path;
    clear();
    const QStringList parts = path.split('/', Qt::SkipEmptyParts);
    add_line(QStringLiteral("/"), QStringLiteral("/"), 0, true);
    QString chain;
    // For /usr/lib the lines are "/" at level 0, "usr" at 1 and "lib" at 2; the sub-folders then
    // stand at level 3.
    for (int level = 0; level < parts.size(); ++level) {
        chain += '/' + parts[level];
        add_line(parts[level], chain, level + 1, true);
    }
    const int sub_level = static_cast<int>(parts.size()) + 1;
    for (const QString& name : sub_folders)
        add_line(name, path == "/" ? '/' + name : path + '/' + name, sub_level, false);
}

void FolderList::add_line(const QString& text, const QString& path, int level, bool open) {
    // Giving the list as parent appends the item and makes the list its owner.
    auto* item = new QListWidgetItem(folder_icon(open), shown_text(text), this);
    item->setData(path_role, path);
    item->setData(level_role, level);
    item->setToolTip(shown_text(path));
}

void FolderList::highlight(const QString& path) {
    for (int row = 0; row < count(); ++row) {
        if (item(row)->data(path_role).toString() == path) {
            setCurrentRow(row);
            scrollToItem(item(row));
            return;
        }
    }
    setCurrentRow(-1);
}

} // namespace rux

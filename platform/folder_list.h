#pragma once
// The classic folder list: the chain of parents, the open folder and its sub-folders, with a
// highlighted line that a single click moves and a double click (or Enter) opens.

#include "native_names.h"

#include <QListWidget>
#include <QStringList>
#include <optional>

namespace rux {

class FolderList : public QListWidget {
    Q_OBJECT
public:
    explicit FolderList(QWidget* parent = nullptr);

    QString open_folder() const { return open_folder_; }
    // The highlighted line's folder; the open folder while nothing else is highlighted.
    QString highlighted_folder() const;
    // False, changing nothing, when the folder cannot be listed; last_error() says why.
    bool set_open_folder(const QString& path);
    QString last_error() const { return last_error_; }
    // Re-reads the sub-folders; when the open folder has gone, opens its nearest parent.
    void refresh();

signals:
    void open_folder_changed(const QString& path);
    // A folder the user tried to open could not be listed.
    void open_refused(const QString& path, const QString& reason);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void open_from_user(QListWidgetItem* item);
    void show_folder(const QString& path, const QStringList& sub_folders);
    void add_line(const QString& text, const QString& path, int level, bool open);
    void highlight(const QString& path);

    QString open_folder_;
    QString last_error_;
};

// Absolute and clean, "/" between folders, no trailing "/" but on the root.
QString normal_folder_path(const QString& path);
// The visible sub-folders' names in byte order, or the system's reason why not.
NameListing list_sub_folders(const QString& path);

} // namespace rux

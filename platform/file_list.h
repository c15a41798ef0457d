#pragma once
// The files of one folder that match a name filter, one of them selectable.

#include "native_names.h"

#include <QListWidget>

namespace rux {

class FileList : public QListWidget {
    Q_OBJECT
public:
    explicit FileList(QWidget* parent = nullptr);

    QString folder() const { return folder_; }
    // Lists the folder afresh, with no file selected.
    void set_folder(const QString& path);
    // "*" any run, "?" one character, case-sensitive; several patterns may be joined by ";".
    // Empty or "*" lists every file.
    void set_name_filter(const QString& pattern);
    QString name_filter() const { return name_filter_; }
    // "" when no file is selected.
    QString selected_name() const;
    // Selects the file of exactly this name (same case); false when the list lacks it.
    bool select_name(const QString& name);
    // Re-reads the folder, keeping the selection while that file is still listed.
    void refresh();
    // The system's reason when the folder could not be read at the last reload.
    QString last_error() const { return last_error_; }

signals:
    // The selected file changed: by the user, by code, or cleared by a reload.
    void selection_changed();

private:
    void reload(const QString& keep_name);
    void announce_selection();

    QString folder_;
    QString name_filter_;
    QString last_error_;
    QString announced_;
};

// The visible regular files of a folder (links to them included) that match the filter,
// in byte order of their names; the system's reason beside them when the folder is unreadable.
NameListing list_files_matching(const QString& folder, const QString& filter);

} // namespace rux

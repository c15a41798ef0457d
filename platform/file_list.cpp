/*
 * Shows the files of one folder that match a filter and tells listeners when the selected name
 * really changes. A new folder, a new filter and a refresh all go through reload(), which empties
 * the list, reads the directory again and reselects a name where one is to be kept. The real file
 * name travels in each line's item data, apart from the text on display, and selection works on
 * that name. User clicks and reloads alike end in announce_selection(), which stays silent when
 * the name is the one last announced.
 */
#include "file_list.h"

#include "native_names.h"
#include "rux/enumeration.h"

#include <QSignalBlocker>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace rux {
namespace {

constexpr int name_role = Qt::UserRole;

// Empty pieces are dropped, so "*.a;;*.b" gives two patterns and ";" gives none; spaces around a
// piece stay part of it.
std::vector<std::string> split_patterns(const QString& filter) {
    std::vector<std::string> patterns;
    for (const QString& piece : filter.split(';', Qt::SkipEmptyParts))
        patterns.push_back(to_native(piece));
    return patterns;
}

bool matches_any(const std::vector<std::string>& patterns, const std::string& name) {
    // No patterns means no restriction: every name passes.
    if (patterns.empty())
        return true;
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
        return pattern == "*" || wildcard_match(pattern, name);
    });
}

} // namespace

NameListing list_files_matching(const QString& folder, const QString& filter) {
    const std::vector<std::string> patterns = split_patterns(filter);
    return list_visible_names(
        folder, [&](const std::filesystem::directory_entry& entry, const std::string& name) {
            // An entry whose type cannot be read counts as no regular file and is left out, rather
            // than throwing.
            std::error_code ignored;
            // is_regular_file follows links; a dangling link is no file.
            return entry.is_regular_file(ignored) && matches_any(patterns, name);
        });
}

FileList::FileList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemSelectionChanged, this, &FileList::announce_selection);
}

void FileList::set_folder(const QString& path) {
    folder_ = path;
    // The empty name keeps nothing: a file of the same name in the new folder is not selected.
    reload(QString());
}

void FileList::set_name_filter(const QString& pattern) {
    name_filter_ = pattern;
    reload(selected_name());
}

QString FileList::selected_name() const {
    const QList<QListWidgetItem*> chosen = selectedItems();
    return chosen.isEmpty() ? QString() : chosen.front()->data(name_role).toString();
}

bool FileList::select_name(const QString& name) {
    for (int row = 0; row < count(); ++row) {
        QListWidgetItem* line = item(row);
        if (line->data(name_role).toString() != name)
            continue;
        setCurrentItem(line);
        line->setSelected(true);
        return true;
    }
    return false;
}

void FileList::refresh() {
    reload(selected_name());
}

void FileList::reload(const QString& keep_name) {
    {
        // clear() drops the selection, which would announce an empty name before the old one is
        // selected again. With the signals held back, a refresh that keeps its file announces
        // nothing.
        const QSignalBlocker quiet(this);
        clear();
        if (!folder_.isEmpty()) {
            const NameListing listing = list_files_matching(folder_, name_filter_);
            last_error_ = QString::fromStdString(listing.failure.message());
            for (const QString& name : listing.names)
                (new QListWidgetItem(shown_text(name), this))->setData(name_role, name);
        }
        if (!keep_name.isEmpty())
            select_name(keep_name);
    }
    // Stands outside the block above because the blocker would swallow selection_changed too.
    announce_selection();
}

void FileList::announce_selection() {
    const QString name = selected_name();
    if (name == announced_)
        return;
    // Stored before the signal goes out, so a slot that changes the selection is compared with the
    // new name.
    announced_ = name;
    emit selection_changed();
}

} // namespace rux

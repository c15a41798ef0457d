#include "file_list.h"

#include "rux/enumeration.h"

#include <QFile>
#include <QSignalBlocker>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace rux {
namespace {

std::vector<std::string> split_patterns(const QString& filter) {
    std::vector<std::string> patterns;
    for (const QString& piece : filter.split(';', Qt::SkipEmptyParts))
        patterns.push_back(piece.toStdString());
    return patterns;
}

bool matches_any(const std::vector<std::string>& patterns, const std::string& name) {
    if (patterns.empty())
        return true;
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
        return pattern == "*" || wildcard_match(pattern, name);
    });
}

} // namespace

QStringList list_files_matching(const QString& folder, const QString& filter, QString& error) {
    namespace fs = std::filesystem;
    const std::vector<std::string> patterns = split_patterns(filter);
    std::error_code code;
    fs::directory_iterator entries(QFile::encodeName(folder).toStdString(), code);
    std::vector<std::string> names;
    for (; !code && entries != fs::directory_iterator(); entries.increment(code)) {
        const std::string name = entries->path().filename().string();
        std::error_code ignored;
        // is_regular_file follows links; a dangling link is no file.
        if (!name.empty() && name[0] != '.' && entries->is_regular_file(ignored) &&
            matches_any(patterns, QFile::decodeName(QByteArray::fromStdString(name)).toStdString()))
            names.push_back(name);
    }
    error = code ? QString::fromStdString(code.message()) : QString();
    std::sort(names.begin(), names.end());
    QStringList result;
    result.reserve(static_cast<qsizetype>(names.size()));
    for (const std::string& name : names)
        result.push_back(QFile::decodeName(QByteArray::fromStdString(name)));
    return result;
}

FileList::FileList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemSelectionChanged, this, &FileList::announce_selection);
}

void FileList::set_folder(const QString& path) {
    folder_ = path;
    reload(QString());
}

void FileList::set_name_filter(const QString& pattern) {
    name_filter_ = pattern;
    reload(selected_name());
}

QString FileList::selected_name() const {
    const QList<QListWidgetItem*> chosen = selectedItems();
    return chosen.isEmpty() ? QString() : chosen.front()->text();
}

bool FileList::select_name(const QString& name) {
    const QList<QListWidgetItem*> found =
        findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found.isEmpty())
        return false;
    setCurrentItem(found.front());
    found.front()->setSelected(true);
    return true;
}

void FileList::refresh() {
    reload(selected_name());
}

void FileList::reload(const QString& keep_name) {
    {
        const QSignalBlocker quiet(this);
        clear();
        if (!folder_.isEmpty())
            addItems(list_files_matching(folder_, name_filter_, last_error_));
        if (!keep_name.isEmpty())
            select_name(keep_name);
    }
    announce_selection();
}

void FileList::announce_selection() {
    const QString name = selected_name();
    if (name == announced_)
        return;
    announced_ = name;
    emit selection_changed();
}

} // namespace rux

#pragma once
// The file-save dialog, with a seam so tests choose the file a person would.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QWidget;

namespace rux {

/// One choice of the dialog's file types: the text shown, and the patterns it lists
/// (space-separated, "*.rux" or "*").
struct FileFilter {
    QString shown;
    QString patterns;
};

class FileDialog {
public:
    /// Asks for the path of a file to write; nothing on cancel. The dialog never asks about
    /// replacing an existing file: the caller does that when it writes.
    static std::optional<QString> save_file_name(QWidget* parent,
                                                 const std::vector<FileFilter>& filters);

    /// Test seam: the next call returns this (an empty optional: the user cancelled).
    static void set_next_file_name(std::optional<QString> file_name);

    /// Asks for existing files to read, several at once; nothing on cancel.
    static std::optional<QStringList> open_file_names(QWidget* parent, const QString& caption);
    /// Test seam: the next open_file_names returns this (an empty optional: cancelled).
    static void set_next_file_names(std::optional<QStringList> file_names);
};

} // namespace rux

#pragma once
// The file-save dialog, with a seam so tests choose the file a person would.

#include <QString>
#include <optional>

class QWidget;

namespace rux {

class FileDialog {
public:
    // filters as Qt takes them: "rux Merger Files (*.rux);;All Files (*)". Nothing on cancel.
    static std::optional<QString> save_file_name(QWidget* parent, const QString& filters);

    // Test seam: the next call returns this (an empty optional: the user cancelled).
    static void set_next_file_name(std::optional<QString> file_name);
};

} // namespace rux

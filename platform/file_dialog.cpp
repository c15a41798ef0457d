#include "file_dialog.h"

#include <QComboBox>
#include <QFileDialog>
#include <QStringList>

namespace rux {
namespace {

struct Seam {
    bool armed = false;
    std::optional<QString> next;
    bool names_armed = false;
    std::optional<QStringList> next_names;
};

Seam& seam() {
    static Seam instance;
    return instance;
}

// Qt takes a filter's patterns from the parentheses at its end and shows the whole text;
// the choices are then shown as given, whatever patterns they list ("All Files (*.*)" lists
// every file, as "*.*" does where that name comes from).
void show_filters(QFileDialog& dialog, const std::vector<FileFilter>& filters) {
    QStringList qt_filters;
    for (const FileFilter& filter : filters)
        qt_filters << filter.shown + QStringLiteral(" (") + filter.patterns + QLatin1Char(')');
    dialog.setNameFilters(qt_filters);
    auto* choices = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    if (choices == nullptr || choices->count() != static_cast<int>(filters.size()))
        return;
    for (int i = 0; i < choices->count(); ++i)
        choices->setItemText(i, filters[static_cast<std::size_t>(i)].shown);
}

} // namespace

std::optional<QString> FileDialog::save_file_name(QWidget* parent,
                                                  const std::vector<FileFilter>& filters) {
    if (seam().armed) {
        seam().armed = false;
        return seam().next;
    }
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt's own dialog: a desktop's native one would show the choices in its own words.
    dialog.setOptions(QFileDialog::DontConfirmOverwrite | QFileDialog::DontUseNativeDialog);
    show_filters(dialog, filters);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = dialog.selectedFiles().constFirst();
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

void FileDialog::set_next_file_name(std::optional<QString> file_name) {
    seam().armed = true;
    seam().next = std::move(file_name);
}

std::optional<QStringList> FileDialog::open_file_names(QWidget* parent, const QString& caption) {
    if (seam().names_armed) {
        seam().names_armed = false;
        return seam().next_names;
    }
    QFileDialog dialog(parent, caption);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setOptions(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles();
}

void FileDialog::set_next_file_names(std::optional<QStringList> file_names) {
    seam().names_armed = true;
    seam().next_names = std::move(file_names);
}

} // namespace rux

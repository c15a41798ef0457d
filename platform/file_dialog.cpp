#include "file_dialog.h"

#include <QFileDialog>

namespace rux {
namespace {

struct Seam {
    bool armed = false;
    std::optional<QString> next;
};

Seam& seam() {
    static Seam instance;
    return instance;
}

} // namespace

std::optional<QString> FileDialog::save_file_name(QWidget* parent, const QString& filters) {
    if (seam().armed) {
        seam().armed = false;
        return seam().next;
    }
    const QString chosen = QFileDialog::getSaveFileName(parent, QString(), QString(), filters);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

void FileDialog::set_next_file_name(std::optional<QString> file_name) {
    seam().armed = true;
    seam().next = std::move(file_name);
}

} // namespace rux

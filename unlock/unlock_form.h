#pragma once
// The unlock dialog: lists a container's files and exports them into a chosen folder.

#include "rux/readers.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace rux {

class UnlockForm final : public QDialog {
    Q_OBJECT

public:
    // Reads the container's header at once; when that fails the user has been told why and
    // loaded() is false: the dialog must not be shown.
    UnlockForm(QWidget* owner, const QString& container_path);

    bool loaded() const { return loaded_; }
    bool exporting() const { return exporting_; }
    const ContainerListing& listing() const { return listing_; }

    void done(int result) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void create_controls();
    void set_up_grid();
    bool load();
    bool report_unlisted(const ContainerListing& listing);
    void fill_grid(const ContainerListing& listing);
    void lay_out();
    void end_folder_with_separator();
    void choose_folder();
    void export_files();
    void set_export_running(bool running);

    QString container_path_;
    ContainerListing listing_;
    bool loaded_ = false;
    bool exporting_ = false;

    QLabel* name_label_ = nullptr;
    QLineEdit* tbn_ = nullptr;
    QTableWidget* g_ = nullptr;
    QLabel* dir_label_ = nullptr;
    QLineEdit* tbd_ = nullptr;
    QPushButton* cbb_ = nullptr;
    QPushButton* cbe_ = nullptr;
    QPushButton* cbd_ = nullptr;
    QLabel* ls_ = nullptr;
    QProgressBar* pb_ = nullptr;
};

} // namespace rux

#pragma once
// The unlock dialog: lists a container's files and exports them into a chosen folder.

#include "container_editor.h"
#include "export_job.h"
#include "private_mount.h"
#include "rux/open_container.h"

#include <QDialog>
#include <atomic>
#include <functional>
#include <stop_token>
#include <thread>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;

namespace rux {

class ListingModel;
class StatusLine;

class UnlockForm final : public QDialog {
    Q_OBJECT

public:
    /// Starts reading the container's header on a thread of its own, so the window keeps
    /// answering however long the header is; the files show once it has been read. The key
    /// is what its password (or admin mode) opened: the dialog lists the container with it,
    /// and the export opens it again with it. With an editor, Add Files... and Remove write
    /// the container again through it; without one they are not offered.
    UnlockForm(QWidget* owner, const QString& container_path, ContainerKey key,
               ContainerEditor* editor = nullptr);
    ~UnlockForm() override;

    /// Waits until the header has been read, at most timeout_ms (-1: as long as it takes),
    /// letting windows repaint while the user's input waits; true when it has been read.
    bool wait_for_listing(int timeout_ms = -1);
    /// The header has been read and listed. False while it is read, and after a refusal: the
    /// user has been told why, and the dialog closes (or is never shown).
    bool loaded() const { return state_ == State::listed; }
    bool exporting() const { return exporting_; }
    /// The mount that Open reads from, while there is one.
    const PrivateMount& mount() const { return mount_; }

    void done(int result) override;

    /// Test seam: the reading thread runs this before it reads, so a test can hold it there.
    static void set_reading_gate(std::function<void()> gate);

signals:
    /// The header has been read, and listed or refused.
    void listing_read();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class State { reading, listed, refused };

    void create_controls();
    void start_reading();
    void show_listing(const StoredFiles& files, ContainerKind kind,
                      const ContainerFailure& refusal);
    void listed(const QString& name);
    void refuse(const QString& text);
    void lay_out();
    void end_folder_with_separator();
    void choose_folder();
    void export_files();
    ExportResult export_again(const std::string& folder, JobUi& ui);
    void set_export_running(bool running);
    void hold_for_job(bool running);
    void set_file_buttons();
    bool busy() const { return exporting_ || editing_; }
    void open_file(const QModelIndex& index);
    void add_files();
    void remove_files();
    void write_again(ContainerEditor::Change change, const QString& done_text);
    bool ask_password_again(std::string& typed);
    void end_mount(bool tell);
    QString file_name() const;

    QString container_path_;
    ContainerKey key_;
    State state_ = State::reading;
    bool exporting_ = false;
    bool editing_ = false;
    ContainerEditor* editor_ = nullptr;
    ContainerKind kind_ = ContainerKind::scrambled;
    // Said once the listing shows again after a change.
    QString listed_text_;
    PrivateMount mount_;
    // Set when the dialog closes: the reading thread gives up, its result is not shown.
    std::atomic<bool> stop_reading_{false};
    std::stop_source stop_source_;
    std::thread reader_;

    QLabel* name_label_ = nullptr;
    QLineEdit* tbn_ = nullptr;
    QTableView* g_ = nullptr;
    ListingModel* listing_ = nullptr;
    QLabel* dir_label_ = nullptr;
    QLineEdit* tbd_ = nullptr;
    QPushButton* cbb_ = nullptr;
    QPushButton* cbop_ = nullptr;
    QPushButton* cbaf_ = nullptr;
    QPushButton* cbr_ = nullptr;
    QPushButton* cbe_ = nullptr;
    QPushButton* cbd_ = nullptr;
    StatusLine* ls_ = nullptr;
    QProgressBar* pb_ = nullptr;
};

} // namespace rux

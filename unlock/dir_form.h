#pragma once
// The choose-folder dialog: a drive list and a folder list; OK hands back the highlighted
// folder and remembers the drive and the open folder.

#include <QDialog>
#include <functional>

class QPushButton;

namespace rux {

class DriveList;
class FolderList;

class DirForm final : public QDialog {
    Q_OBJECT

public:
    // on_chosen receives the highlighted folder's full path when the user presses OK.
    using FolderReceiver = std::function<void(const QString&)>;
    DirForm(QWidget* owner, FolderReceiver on_chosen);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void create_controls();
    void open_remembered();
    void change_drive(const QString& drive);
    void choose_highlighted();
    void lay_out();

    FolderReceiver on_chosen_;
    DriveList* drive1_ = nullptr;
    FolderList* dir1_ = nullptr;
    QPushButton* cbo_ = nullptr;
    QPushButton* cbc_ = nullptr;
};

} // namespace rux

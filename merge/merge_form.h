#pragma once
// The merge dialog "Merge Files".

#include "merge_fields.h"
#include "rux/job_ui.h"
#include "rux/queue_entry.h"

#include <QDialog>
#include <cstdint>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace rux {

class StatusLine;
struct MergeOutcome;

// Controls carry their names as object names (cbo, tbn, g, ...), so tests find them.
class MergeForm : public QDialog {
    Q_OBJECT
public:
    // queue: the main window's merge queue, in the order of adding.
    MergeForm(QWidget* owner, Queue queue);

    bool validate_fields();
    bool job_running() const { return job_running_; }

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void create_controls();
    void set_tab_order();
    void size_grid();
    void read_defaults();
    void fill_grid();
    void lay_out();

    void ok_clicked();
    void set_as_default_clicked();
    void browse_clicked();
    void focus_field(MergeField field);
    void seal_toggled(bool sealed);
    void tell_what_the_job_left(const MergeOutcome& outcome);

    Queue queue_;
    // Set just before ok_clicked starts the job and cleared before done(), after waiting events
    // have been handled.
    bool job_running_ = false;

    QGroupBox* files_frame_ = nullptr;
    QTableWidget* g_ = nullptr;
    QGroupBox* info_frame_ = nullptr;
    QLineEdit* tbn_ = nullptr;
    QLabel* password_label_ = nullptr;
    QLineEdit* tbp_ = nullptr;
    QLineEdit* tbr_ = nullptr;
    QCheckBox* cn_ = nullptr;
    QCheckBox* cfn_ = nullptr;
    QCheckBox* cnof_ = nullptr;
    QCheckBox* cfs_ = nullptr;
    QCheckBox* cseal_ = nullptr;
    QCheckBox* chid_ = nullptr;
    QCheckBox* crem_ = nullptr;
    QLineEdit* tbs_ = nullptr;
    QPushButton* cbb_ = nullptr;
    QPushButton* cbs_ = nullptr;
    StatusLine* ls_ = nullptr;
    QPushButton* cbo_ = nullptr;
    QPushButton* cbc_ = nullptr;
    QProgressBar* pb_ = nullptr;
};

} // namespace rux

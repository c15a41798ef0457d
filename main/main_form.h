#pragma once
// The main window: file browser, merge queue, operations and the information pane.

#include "container_editing.h"
#include "drive_list.h"
#include "file_list.h"
#include "folder_list.h"
#include "prompt_state.h"
#include "rux/queue_entry.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <vector>

namespace rux {

class InfoPane;

class MainForm : public QMainWindow {
    Q_OBJECT
public:
    // Where a queue node keeps its tag ("c", "r", empty for the roots) and a root its key.
    static constexpr int tag_role = Qt::UserRole;
    static constexpr int key_role = Qt::UserRole + 1;

    /// Runs the start-up: remembered drive, folder, file and pattern, each where it still fits.
    explicit MainForm(QWidget* parent = nullptr);

    /// Opens the container's volume and folder and selects it, as a remembered file is
    /// restored at start-up. A path that is no readable .rux gets the Unlock command's message
    /// and changes nothing; false then, or when the file list does not list it (a hidden name).
    bool open_container(const QString& path);
    /// The window program's command line: the container opened as open_container() opens it,
    /// whatever its name, then unlocked by its path once the window shows it.
    void open_from_command_line(const QString& path);

    /// The queue's entries (nodes 3 and up) in the order of adding, their paths as bytes.
    Queue queue_entries() const;
    /// An entry node's text (native_names' form); what the tree shows may differ.
    static QString entry_text_of(const QTreeWidgetItem* node);
    /// Open folder + "/" (unless it ends with one) + selected file; "" with no file selected.
    QString selected_container_path() const;
    /// Every queued text followed by "!", in the order of adding.
    const QString& queue_list() const { return queue_list_; }
    /// 1 and 2 are the roots; entries follow in the order of adding.
    QTreeWidgetItem* node(int number) const;
    int node_count() const { return static_cast<int>(nodes_.size()); }
    /// True while the information pane waits for the text of the latest selection.
    bool pane_pending() const;

    /// Admin mode's light blue on the four frames, lp, chr and lk.
    void set_admin_colours();

    // Toolbar buttons by their number from the left; separators and unknown numbers do nothing.
    void toolbar_clicked(int number);
    void lay_out();

    void add_file();
    void add_pattern();
    void add_folder();
    void remove_entry();
    void unlock();
    void merge();
    void admin_login();
    void refresh();
    void fill_info_pane();
    // Files and folders dropped from a file manager, queued as Add File and Add Dir would
    // queue them; what is not a local file or folder is passed over.
    void add_dropped(const QList<QUrl>& urls);

    QWidget* client = nullptr;
    QToolBar* tb = nullptr;
    QGroupBox* panel_frame = nullptr;
    QGroupBox* files_frame = nullptr;
    QGroupBox* op_frame = nullptr;
    QGroupBox* info_frame = nullptr;
    DriveList* Drive1 = nullptr;
    FolderList* Dir1 = nullptr;
    FileList* File1 = nullptr;
    QPushButton* cbre = nullptr;
    QLabel* lp = nullptr;
    QLineEdit* tbp = nullptr;
    QTreeWidget* tv = nullptr;
    QCheckBox* chr = nullptr;
    QPushButton* cbaf = nullptr;
    QPushButton* cbap = nullptr;
    QPushButton* cbad = nullptr;
    QPushButton* cbr = nullptr;
    QPushButton* cbu = nullptr;
    QPushButton* cbm = nullptr;
    QPushButton* cbe = nullptr;
    QPlainTextEdit* tbi = nullptr;
    /// Under tbi: what the selected container's kind protects, filled by the same read.
    QLabel* lk = nullptr;

    QAction* maf = nullptr;
    QAction* map = nullptr;
    QAction* mad = nullptr;
    QAction* mremove = nullptr;
    QAction* mexit = nullptr;
    QAction* munlock = nullptr;
    QAction* mmerge = nullptr;
    QAction* mrefresh = nullptr;
    QAction* madmin = nullptr;
    QAction* mabout = nullptr;
    QAction* mhow = nullptr;

    /// The password prompt's state for the whole run, handed to Unlock and the admin login.
    PromptState prompt;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void create_frames();
    void create_panel();
    void create_queue();
    void create_operations();
    void create_info();
    void create_menus();
    void create_toolbar();
    void connect_browser();
    void name_controls();
    void name_for_screen_readers();
    void start_up();
    void restore_place(const QString& drive, const QString& folder, const QString& file);
    void paint(const QColor& background);
    void add_queue_roots();
    void add_entry(const QString& text);
    bool handle_queue_drag(QEvent* event);
    void on_drive_changed(const QString& mount_path);
    void on_folder_changed(const QString& path);
    void show_error(const QString& text);
    bool select_container(const QString& path, bool& listed);
    void write_settings();

    InfoPane* pane_ = nullptr;
    // What writes a container again for the unlock dialog's Add Files... and Remove.
    MergeJobEditor editor_;
    QString queue_list_;
    QSet<QString> queued_texts_;
    std::vector<QTreeWidgetItem*> nodes_;
};

} // namespace rux

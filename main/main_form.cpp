#include "main_form.h"

#include "admin_mode.h"
#include "form_geometry.h"
#include "frame.h"
#include "help.h"
#include "icons.h"
#include "info_pane.h"
#include "merge_form.h"
#include "message_box.h"
#include "native_names.h"
#include "readable_colours.h"
#include "rux/application.h"
#include "rux/functions.h"
#include "rux/open_container.h"
#include "rux/paths.h"
#include "rux/readers.h"
#include "settings.h"
#include "unlock_launch.h"
#include "window_shortcuts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDropEvent>
#include <QHeaderView>
#include <QLayout>
#include <QMenuBar>
#include <QMimeData>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

namespace rux {
namespace {

using namespace form_geometry;

// Sizes below are in twips, as the window was drawn.
constexpr int client_width = px(9090);
constexpr int client_height = px(8175);
constexpr int toolbar_height = px(570);

const QColor frame_grey(224, 224, 224);
const QColor admin_blue(192, 192, 255);
const QColor current_root_colour(0, 0, 255);
const QColor recursive_root_colour(0, 0, 128);
// The roots' blues need a light ground under them on a dark desktop too.
const QColor queue_base(Qt::white);

const QString section = QStringLiteral("main_form");

// An entry's text as the queue takes and gives it back (native_names' form), beside the text
// it shows.
constexpr int entry_text_role = Qt::UserRole + 2;

// The window was drawn for an 8-point face; a frame's bold caption would otherwise pass on
// to everything inside it.
QFont control_font() {
    QFont font = QApplication::font();
    font.setWeight(QFont::Normal);
    font.setPointSizeF(std::min(QApplication::font().pointSizeF(), 8.25));
    return font;
}

QGroupBox* make_frame(const QString& caption, QWidget* parent) {
    auto* frame = new Frame(caption, parent);
    QFont font = frame->font();
    font.setBold(true);
    font.setPointSizeF(8.25);
    frame->setFont(font);
    return frame;
}

QPushButton* make_button(const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setFont(control_font());
    return button;
}

QTreeWidgetItem* make_root(QTreeWidget* tree, const QString& key, const QString& text,
                           const QColor& colour, bool recursive) {
    auto* root = new QTreeWidgetItem(tree, QStringList{text});
    root->setData(0, MainForm::key_role, key);
    root->setData(0, MainForm::tag_role, QString());
    QFont font = tree->font();
    font.setBold(true);
    root->setFont(0, font);
    root->setForeground(0, colour);
    root->setIcon(0, icons::queue_root(recursive));
    return root;
}

QAction* add_menu_entry(QMenu* menu, const QString& caption, const QKeySequence& shortcut) {
    QAction* action = menu->addAction(caption);
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    return action;
}

// The entry texts of the add operations and the container path: folder + "/" (unless it ends
// with one) + name, a whole folder as the name "*". Paths in native_names' form.
QString entry_text(const QString& folder, const QString& name) {
    return from_native(join_path(to_native(folder), to_native(name)));
}

QString folder_entry_text(const QString& folder) {
    return entry_text(folder, QStringLiteral("*"));
}

// Only paths on this computer: a file URL naming another host is not ours to read.
std::optional<QString> local_path_of(const QUrl& url) {
    if (!url.isLocalFile())
        return std::nullopt;
    if (!url.host().isEmpty() && url.host() != QStringLiteral("localhost"))
        return std::nullopt;
    // The path's bytes as the file manager escaped them: a name need not be UTF-8. Folders
    // come with a trailing "/", and entries are built without it.
    const QByteArray bytes =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    const QString path = QDir::cleanPath(from_native(bytes.toStdString()));
    if (!QDir::isAbsolutePath(path))
        return std::nullopt;
    return path;
}

bool carries_local_file(const QMimeData* data) {
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.begin(), urls.end(),
                       [](const QUrl& url) { return local_path_of(url).has_value(); });
}

// A move would tell the file manager to delete what it dragged once the drop is done.
std::optional<Qt::DropAction> harmless_action(Qt::DropActions possible) {
    if (possible.testFlag(Qt::CopyAction))
        return Qt::CopyAction;
    if (possible.testFlag(Qt::LinkAction))
        return Qt::LinkAction;
    return std::nullopt;
}

// A link counts as what it points to. A hidden file is left out, as the merge would leave it
// out; a hidden folder still holds files it packs.
std::optional<QString> dropped_entry_text(const QString& path) {
    const std::string native = to_native(path);
    std::error_code error;
    const auto status = std::filesystem::status(native, error);
    if (error)
        return std::nullopt;
    if (std::filesystem::is_directory(status))
        return folder_entry_text(path);
    const QString name = from_native(last_component(native));
    if (!std::filesystem::is_regular_file(status) || name.startsWith('.'))
        return std::nullopt;
    return entry_text(from_native(parent_of(native)), name);
}

} // namespace

MainForm::MainForm(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QString::fromUtf8(application_title));
    setWindowIcon(icons::application());
    client = new QWidget(this);
    setCentralWidget(client);
    create_toolbar();
    create_frames();
    create_menus();
    connect_browser();
    name_controls();
    name_for_screen_readers();
    // The text boxes keep their editing keys: Ctrl+A selects all and Ctrl+X cuts there.
    give_shortcuts_priority(
        this, {QKeySequence(Qt::CTRL | Qt::Key_A), QKeySequence(Qt::CTRL | Qt::Key_X)});
    client->installEventFilter(this);
    resize(client_width, client_height + menuBar()->sizeHint().height());
    start_up();
}

void MainForm::create_toolbar() {
    tb = new QToolBar(client);
    tb->setMovable(false);
    tb->setFloatable(false);
    tb->setFont(control_font());
    tb->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tb->setIconSize(QSize(16, 16));
    struct Button {
        int number;
        const char* caption;
        const char* tooltip;
        QIcon picture;
    };
    const Button buttons[] = {
        {1, "Unlock", "Unlock a .rux file", icons::unlock()},
        {2, "Merge", "Merge files into a .rux file", icons::merge()},
        {3, nullptr, nullptr, {}},
        {4, "Admin", "Log in as the admin", icons::admin()},
        {5, nullptr, nullptr, {}},
        {6, "Exit", "What other purpose do you think?", icons::exit()},
    };
    for (const Button& button : buttons) {
        if (!button.caption) {
            tb->addSeparator();
            continue;
        }
        QAction* action = tb->addAction(button.picture, QString::fromUtf8(button.caption));
        action->setToolTip(QString::fromUtf8(button.tooltip));
        const int number = button.number;
        connect(action, &QAction::triggered, this, [this, number] { toolbar_clicked(number); });
    }
    // As drawn, 570 twips tall: a caption that does not fit under its picture stands beside it.
    tb->setContentsMargins(0, 0, 0, 0);
    tb->layout()->setContentsMargins(0, 0, 0, 0);
    if (tb->sizeHint().height() > toolbar_height)
        tb->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tb->setGeometry(0, 0, client_width, toolbar_height);
}

void MainForm::create_frames() {
    create_panel();
    create_queue();
    create_operations();
    create_info();
}

void MainForm::create_panel() {
    panel_frame = make_frame(QStringLiteral("Choose Files"), client);
    place(panel_frame, 120, 690, 3135, 7365);
    Drive1 = new DriveList(panel_frame);
    place(Drive1, 120, 240, 2775, 315);
    Dir1 = new FolderList(panel_frame);
    place(Dir1, 120, 600, 2775, 2565);
    cbre = make_button(QStringLiteral("R&efresh"), panel_frame);
    place(cbre, 120, 3240, 2775, 255);
    lp = new QLabel(QStringLiteral("Pattern:"), panel_frame);
    place(lp, 120, 3600, 735, 255);
    tbp = new QLineEdit(panel_frame);
    place(tbp, 720, 3600, 2175, 285);
    lp->setBuddy(tbp);
    File1 = new FileList(panel_frame);
    place(File1, 120, 3960, 2775, 3345);
    for (QWidget* control :
         {static_cast<QWidget*>(Drive1), static_cast<QWidget*>(Dir1), static_cast<QWidget*>(lp),
          static_cast<QWidget*>(tbp), static_cast<QWidget*>(File1)})
        control->setFont(control_font());
    // As drawn, the box covers the label's colon under any face wider than the drawn one.
    fit_label(lp, tbp);
    Dir1->set_open_folder(current_folder_of(Drive1->current_drive(), Drive1->volumes()));
}

void MainForm::create_queue() {
    files_frame = make_frame(QStringLiteral("Files Waiting to be Merged"), client);
    place(files_frame, 3375, 690, 5595, 3975);
    tv = new QTreeWidget(files_frame);
    tv->setFont(control_font());
    tv->setHeaderHidden(true);
    tv->setColumnCount(1);
    // Hidden, the header still names the column to a screen reader: by default "1".
    tv->setHeaderLabel(QStringLiteral("Entries"));
    tv->setSelectionMode(QAbstractItemView::SingleSelection);
    tv->setIconSize(QSize(16, 16));
    // Long paths scroll sideways instead of being cut short.
    tv->header()->setStretchLastSection(false);
    tv->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    place(tv, 240, 360, 5115, 2880);
    // Files and folders dragged from a file manager land on the list area.
    tv->viewport()->setAcceptDrops(true);
    tv->viewport()->installEventFilter(this);
    chr = new QCheckBox(QStringLiteral("Recursive"), files_frame);
    chr->setFont(control_font());
    place(chr, 120, 3360, 1095, 375);
    cbaf = make_button(QStringLiteral("&Add File"), files_frame);
    place(cbaf, 1320, 3360, 975, 375);
    cbap = make_button(QStringLiteral("Add &Pattern"), files_frame);
    place(cbap, 2400, 3360, 1095, 375);
    cbad = make_button(QStringLiteral("Add &Dir"), files_frame);
    place(cbad, 3600, 3360, 975, 375);
    cbr = make_button(QStringLiteral("&Remove"), files_frame);
    place(cbr, 4680, 3360, 975, 375);
    connect(cbaf, &QPushButton::clicked, this, &MainForm::add_file);
    connect(cbap, &QPushButton::clicked, this, &MainForm::add_pattern);
    connect(cbad, &QPushButton::clicked, this, &MainForm::add_folder);
    connect(cbr, &QPushButton::clicked, this, &MainForm::remove_entry);
}

void MainForm::create_operations() {
    op_frame = make_frame(QStringLiteral("Operations"), client);
    place(op_frame, 3375, 4785, 5595, 855);
    cbu = make_button(QStringLiteral("&Unlock"), op_frame);
    cbm = make_button(QStringLiteral("&Merge"), op_frame);
    cbe = make_button(QStringLiteral("E&xit"), op_frame);
    place(cbu, 1125, 240, 1095, 375);
    place(cbm, 2340, 240, 1095, 375);
    place(cbe, 3555, 240, 1095, 375);
    connect(cbu, &QPushButton::clicked, this, &MainForm::unlock);
    connect(cbm, &QPushButton::clicked, this, &MainForm::merge);
    connect(cbe, &QPushButton::clicked, this, &MainForm::close);
}

void MainForm::create_info() {
    info_frame = make_frame(QStringLiteral(".rux Info"), client);
    place(info_frame, 3375, 5760, 5595, 2535);
    tbi = new QPlainTextEdit(info_frame);
    tbi->setFont(control_font());
    // Tab moves on, as everywhere else in the window; nothing reads tabs typed here.
    tbi->setTabChangesFocus(true);
    tbi->setLineWrapMode(QPlainTextEdit::NoWrap);
    tbi->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tbi->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    place(tbi, 480, 360, 4635, 1575);
    // Two lines high: the older kind's line is longer than the box is wide in a window of the
    // size drawn, and a cut sentence about what protects the files would mislead.
    lk = new QLabel(info_frame);
    lk->setFont(control_font());
    lk->setTextFormat(Qt::PlainText);
    lk->setWordWrap(true);
    lk->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(lk, 480, 1980, 4635, 435);
    pane_ = new InfoPane(tbi, lk);
}

void MainForm::create_menus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    maf = add_menu_entry(file, QStringLiteral("Add &File"), Qt::CTRL | Qt::Key_F);
    map = add_menu_entry(file, QStringLiteral("Add &Pattern"), Qt::CTRL | Qt::Key_P);
    mad = add_menu_entry(file, QStringLiteral("Add &Dir"), Qt::CTRL | Qt::Key_D);
    mremove = add_menu_entry(file, QStringLiteral("&Remove"), Qt::CTRL | Qt::Key_R);
    file->addSeparator();
    mexit = add_menu_entry(file, QStringLiteral("E&xit"), Qt::CTRL | Qt::Key_X);

    QMenu* operation = menuBar()->addMenu(QStringLiteral("&Operation"));
    munlock = add_menu_entry(operation, QStringLiteral("&Unlock"), Qt::CTRL | Qt::Key_U);
    mmerge = add_menu_entry(operation, QStringLiteral("&Merge"), Qt::CTRL | Qt::Key_M);
    operation->addSeparator();
    mrefresh =
        add_menu_entry(operation, QStringLiteral("&Refresh File Panel"), Qt::CTRL | Qt::Key_E);
    operation->addSeparator();
    madmin =
        add_menu_entry(operation, QStringLiteral("Turn into &Admin Mode"), Qt::CTRL | Qt::Key_A);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    mabout = add_menu_entry(help, QStringLiteral("&About Rux File Merger"), Qt::CTRL | Qt::Key_B);
    mhow = add_menu_entry(help, QStringLiteral("&How to use..."), Qt::Key_F1);

    connect(maf, &QAction::triggered, this, &MainForm::add_file);
    connect(map, &QAction::triggered, this, &MainForm::add_pattern);
    connect(mad, &QAction::triggered, this, &MainForm::add_folder);
    connect(mremove, &QAction::triggered, this, &MainForm::remove_entry);
    connect(mexit, &QAction::triggered, this, &MainForm::close);
    connect(munlock, &QAction::triggered, this, &MainForm::unlock);
    connect(mmerge, &QAction::triggered, this, &MainForm::merge);
    connect(mrefresh, &QAction::triggered, this, &MainForm::refresh);
    connect(madmin, &QAction::triggered, this, &MainForm::admin_login);
    connect(mabout, &QAction::triggered, this, [this] { show_about(this); });
    connect(mhow, &QAction::triggered, this, [this] { show_how_to(this); });
}

// Other windows and tests find the controls by the names they were drawn with.
void MainForm::name_controls() {
    const std::pair<QObject*, const char*> names[] = {
        {tb, "tb"},
        {panel_frame, "panel_frame"},
        {files_frame, "files_frame"},
        {op_frame, "op_frame"},
        {info_frame, "info_frame"},
        {Drive1, "Drive1"},
        {Dir1, "Dir1"},
        {File1, "File1"},
        {cbre, "cbre"},
        {lp, "lp"},
        {tbp, "tbp"},
        {tv, "tv"},
        {chr, "chr"},
        {cbaf, "cbaf"},
        {cbap, "cbap"},
        {cbad, "cbad"},
        {cbr, "cbr"},
        {cbu, "cbu"},
        {cbm, "cbm"},
        {cbe, "cbe"},
        {tbi, "tbi"},
        {lk, "lk"},
        {maf, "maf"},
        {map, "map"},
        {mad, "mad"},
        {mremove, "mremove"},
        {mexit, "mexit"},
        {munlock, "munlock"},
        {mmerge, "mmerge"},
        {mrefresh, "mrefresh"},
        {madmin, "madmin"},
        {mabout, "mabout"},
        {mhow, "mhow"},
    };
    for (const auto& [control, name] : names)
        control->setObjectName(QString::fromLatin1(name));
}

// Each input is announced by the caption a sighted user reads beside it: its label, or the
// frame it fills.
void MainForm::name_for_screen_readers() {
    const std::pair<QWidget*, const char*> names[] = {
        {Drive1, "Drive"},
        {Dir1, "Folders"},
        {File1, "Files"},
        {tbp, "Pattern"},
        {tv, "Files Waiting to be Merged"},
        {tbi, ".rux Info"},
    };
    for (const auto& [control, name] : names)
        control->setAccessibleName(QString::fromLatin1(name));
}

void MainForm::connect_browser() {
    connect(Drive1, &DriveList::drive_changed, this, &MainForm::on_drive_changed);
    connect(Dir1, &FolderList::open_folder_changed, this, &MainForm::on_folder_changed);
    connect(Dir1, &FolderList::open_refused, this,
            [this](const QString&, const QString& reason) { show_error("Error: " + reason); });
    connect(File1, &FileList::selection_changed, this, &MainForm::fill_info_pane);
    connect(tbp, &QLineEdit::returnPressed, this, [this] { File1->set_name_filter(tbp->text()); });
    connect(cbre, &QPushButton::clicked, this, &MainForm::refresh);
}

// Each step that cannot be done is left out; the window opens with what could be set.
void MainForm::start_up() {
    paint(frame_grey);
    prompt.admin_mode = false;
    Drive1->set_current_drive(QString());
    tbi->clear();
    add_queue_roots();
    restore_place(read_setting(section, QStringLiteral("drive")),
                  read_setting(section, QStringLiteral("dir")),
                  read_setting(section, QStringLiteral("file")));
    tbp->setText(read_setting(section, QStringLiteral("pattern")));
}

// The drive, then its folder (the drive's current one when folder is empty), then the file
// in it; selecting the file fills the information pane.
void MainForm::restore_place(const QString& drive, const QString& folder, const QString& file) {
    Drive1->set_current_drive(drive);
    if (folder.isEmpty())
        Dir1->set_open_folder(current_folder_of(Drive1->current_drive(), Drive1->volumes()));
    else
        Dir1->set_open_folder(folder);
    File1->set_folder(Dir1->open_folder());
    if (!file.isEmpty())
        File1->select_name(file);
}

bool MainForm::open_container(const QString& path) {
    bool listed = false;
    return select_container(path, listed) && listed;
}

// A ".rux" file is shown whatever it holds, as the file list would show it; a file of any
// other name only when its first bytes make it a container, as they make its type for the
// file manager. False, with the refusal told, when nothing was shown.
bool MainForm::select_container(const QString& path, bool& listed) {
    listed = false;
    const QString absolute = normal_folder_path(path);
    const std::string native = to_native(absolute);
    if (extension_of(native) == "rux") {
        const PeekResult peek = peek_password(native);
        if (peek.status == PeekResult::Status::unreadable) {
            MessageBox::show(this, QString::fromStdString(peek.message), QStringLiteral("Error"),
                             BoxIcon::error);
            return false;
        }
    } else {
        ContainerFailure failure;
        if (!LockedContainer::open(native, failure)) {
            const QString text = QString::fromStdString(failure.message());
            if (failure.plain_notice())
                MessageBox::show(this, text, QString(), BoxIcon::none);
            else
                MessageBox::show(this, text, QStringLiteral("Error"), BoxIcon::error);
            return false;
        }
    }
    const QString folder = from_native(parent_of(native));
    restore_place(volume_of(folder, Drive1->volumes()), folder,
                  from_native(last_component(native)));
    listed = selected_container_path() == absolute;
    return true;
}

void MainForm::open_from_command_line(const QString& path) {
    bool listed = false;
    if (!select_container(path, listed))
        return;
    // Once the window shows it selected; a name the file list does not show (its pattern, a
    // hidden name) is unlocked by its path all the same.
    const QString absolute = normal_folder_path(path);
    QMetaObject::invokeMethod(
        this, [this, absolute] { unlock_container(this, prompt, absolute, &editor_); },
        Qt::QueuedConnection);
}

void MainForm::add_queue_roots() {
    queue_list_.clear();
    queued_texts_.clear();
    tv->clear();
    nodes_.clear();
    nodes_.push_back(make_root(tv, QStringLiteral("current"), QStringLiteral("Current Dir Only"),
                               current_root_colour, false));
    nodes_.push_back(make_root(tv, QStringLiteral("recursive"), QStringLiteral("Recursive Dirs"),
                               recursive_root_colour, true));
}

Queue MainForm::queue_entries() const {
    Queue queue;
    for (std::size_t i = 2; i < nodes_.size(); ++i)
        queue.push_back({to_native(entry_text_of(nodes_[i])),
                         nodes_[i]->data(0, tag_role).toString().toStdString()});
    return queue;
}

QString MainForm::entry_text_of(const QTreeWidgetItem* node) {
    return node->data(0, entry_text_role).toString();
}

QString MainForm::selected_container_path() const {
    const QString name = File1->selected_name();
    if (name.isEmpty())
        return {};
    return entry_text(Dir1->open_folder(), name);
}

QTreeWidgetItem* MainForm::node(int number) const {
    if (number < 1 || number > node_count())
        return nullptr;
    return nodes_[static_cast<std::size_t>(number - 1)];
}

void MainForm::add_file() {
    const QString name = File1->selected_name();
    if (!name.isEmpty())
        add_entry(entry_text(Dir1->open_folder(), name));
}

void MainForm::add_pattern() {
    const QString pattern = tbp->text();
    if (pattern.isEmpty() || is_blank(pattern.toStdString()))
        return;
    add_entry(entry_text(Dir1->open_folder(), pattern));
}

void MainForm::add_folder() {
    const QString folder = Dir1->highlighted_folder();
    if (!folder.isEmpty())
        add_entry(folder_entry_text(folder));
}

void MainForm::add_dropped(const QList<QUrl>& urls) {
    for (const QUrl& url : urls) {
        const std::optional<QString> path = local_path_of(url);
        if (!path)
            continue;
        if (const std::optional<QString> text = dropped_entry_text(*path))
            add_entry(*text);
    }
}

// The entries themselves decide what is a duplicate: a "!" inside a path would split
// queue_list's pieces and hide it there.
void MainForm::add_entry(const QString& text) {
    if (queued_texts_.contains(text))
        return;
    queued_texts_.insert(text);
    queue_list_ += text + '!';
    const bool recursive = chr->isChecked();
    const QString shown = shown_text(text);
    auto* entry = new QTreeWidgetItem(nodes_[recursive ? 1 : 0], QStringList{shown});
    entry->setData(0, entry_text_role, text);
    // A long path runs past the tree's edge: the whole of it rests under the pointer.
    entry->setToolTip(0, shown);
    entry->setIcon(0, icons::queue_entry(recursive));
    nodes_.push_back(entry);
    nodes_.back()->setData(0, tag_role, recursive ? QStringLiteral("r") : QStringLiteral("c"));
    nodes_[0]->setExpanded(true);
    nodes_[1]->setExpanded(true);
    tv->scrollToItem(entry);
}

void MainForm::remove_entry() {
    const QList<QTreeWidgetItem*> selected = tv->selectedItems();
    if (selected.isEmpty())
        return;
    for (std::size_t i = 2; i < nodes_.size(); ++i) {
        if (nodes_[i] != selected.front())
            continue;
        const QString text = entry_text_of(nodes_[i]);
        std::string list = to_native(queue_list_);
        list_remove(list, to_native(text));
        queue_list_ = from_native(list);
        queued_texts_.remove(text);
        delete nodes_[i];
        nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

void MainForm::unlock() {
    unlock_command(this, prompt, selected_container_path(), &editor_);
}

void MainForm::merge() {
    if (node_count() <= 2) {
        MessageBox::show(this, QStringLiteral("No files are selected."), QStringLiteral("Error"),
                         BoxIcon::error);
        return;
    }
    MergeForm dialog(this, queue_entries());
    dialog.exec();
}

void MainForm::admin_login() {
    if (rux::admin_login(this, prompt))
        set_admin_colours();
}

void MainForm::toolbar_clicked(int number) {
    switch (number) {
    case 1:
        unlock();
        break;
    case 2:
        merge();
        break;
    case 4:
        admin_login();
        break;
    case 6:
        close();
        break;
    default:
        break;
    }
}

void MainForm::set_admin_colours() {
    paint(admin_blue);
}

// The four frames, lp, chr and lk, in that order. The information frame's caption is drawn in
// the tooltip-text colour wherever that can be read on the frame; the kind line under the
// pane in the theme's own text colour, or black or white where that cannot be read.
void MainForm::paint(const QColor& background) {
    for (QWidget* control : {static_cast<QWidget*>(panel_frame), static_cast<QWidget*>(files_frame),
                             static_cast<QWidget*>(op_frame)})
        fix_background(control, background);
    fix_background(info_frame, background,
                   QApplication::palette(info_frame).color(QPalette::ToolTipText));
    fix_background(lp, background);
    fix_background(chr, background);
    fix_background(lk, background);
    // The queue keeps a light base, whatever the frame around it passed on.
    fix_base(tv, queue_base);
}

void MainForm::refresh() {
    Drive1->refresh();
    Dir1->refresh();
    File1->refresh();
}

void MainForm::fill_info_pane() {
    pane_->forget();
    tbi->clear();
    lk->clear();
    const std::string path = to_native(selected_container_path());
    if (!path.empty() && extension_of(path) == "rux")
        pane_->show(path);
}

bool MainForm::pane_pending() const {
    return pane_->busy();
}

void MainForm::on_drive_changed(const QString& mount_path) {
    if (const auto reason = volume_source()->open_error(mount_path)) {
        show_error("Error: " + QString::fromStdString(reason.message()));
        return;
    }
    if (!Dir1->set_open_folder(current_folder_of(mount_path, Drive1->volumes())))
        show_error("Error: " + Dir1->last_error());
}

void MainForm::on_folder_changed(const QString& path) {
    // The information pane keeps its text until the next selection.
    const QSignalBlocker keep_pane(File1);
    File1->set_folder(path);
}

void MainForm::show_error(const QString& text) {
    MessageBox::show(this, text, QStringLiteral("Error"), BoxIcon::error);
}

// The layout of the window as drawn, stretched: the browser keeps its width and takes the
// full height; the queue takes the spare room above the fixed-height operations and info.
void MainForm::lay_out() {
    const int width = client->width();
    const int height = client->height();
    set_width(tb, width);
    const int toolbar = tb->height();

    set_left(panel_frame, gap);
    set_top(panel_frame, toolbar + gap);
    set_height(panel_frame, height - toolbar - 2 * gap);

    set_height(File1, panel_frame->height() - Drive1->height() - Dir1->height() - cbre->height() -
                          tbp->height() - px(600));

    set_left(files_frame, panel_frame->x() + panel_frame->width() + gap);
    set_top(files_frame, panel_frame->y());
    set_width(files_frame, width - panel_frame->width() - 3 * gap);
    set_height(files_frame, height - op_frame->height() - info_frame->height() - toolbar - 4 * gap);

    set_width(tv, files_frame->width() - 4 * gap);
    set_height(tv, files_frame->height() - chr->height() - 6 * gap);

    const int buttons_top = tv->y() + tv->height() + gap;
    for (QWidget* control :
         {static_cast<QWidget*>(chr), static_cast<QWidget*>(cbaf), static_cast<QWidget*>(cbap),
          static_cast<QWidget*>(cbad), static_cast<QWidget*>(cbr)})
        set_top(control, buttons_top);

    set_left(op_frame, files_frame->x());
    set_top(op_frame, files_frame->y() + files_frame->height() + gap);
    set_width(op_frame, files_frame->width());

    set_left(cbu, (op_frame->width() - 3 * cbu->width() - 2 * gap) / 2);
    set_left(cbm, cbu->x() + cbu->width() + gap);
    set_left(cbe, cbm->x() + cbm->width() + gap);

    set_left(info_frame, files_frame->x());
    set_top(info_frame, op_frame->y() + op_frame->height() + gap);
    set_width(info_frame, files_frame->width());

    set_width(tbi, info_frame->width() - 8 * gap);
    set_width(lk, tbi->width());
}

bool MainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tv->viewport() && handle_queue_drag(event))
        return true;
    if (watched == client && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        lay_out();
    return QMainWindow::eventFilter(watched, event);
}

// The queue's items cannot be dragged, so every drag that reaches the tree comes from outside.
bool MainForm::handle_queue_drag(QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    auto* drag = static_cast<QDropEvent*>(event);
    const std::optional<Qt::DropAction> action = harmless_action(drag->possibleActions());
    if (!action || !carries_local_file(drag->mimeData())) {
        drag->ignore();
        return true;
    }
    drag->setDropAction(*action);
    drag->accept();
    if (type == QEvent::Drop)
        add_dropped(drag->mimeData()->urls());
    return true;
}

void MainForm::closeEvent(QCloseEvent* event) {
    write_settings();
    event->accept();
}

// A store that refuses a value must not keep the window open. The store holds text: a name
// with bytes that are no UTF-8 goes in as it is shown, so that it names nothing at the next
// start rather than another folder or file.
void MainForm::write_settings() {
    for (const auto& [key, value] :
         {std::pair{QStringLiteral("drive"), shown_text(Drive1->current_drive())},
          std::pair{QStringLiteral("dir"), shown_text(Dir1->open_folder())},
          std::pair{QStringLiteral("file"), shown_text(File1->selected_name())},
          std::pair{QStringLiteral("pattern"), tbp->text()}})
        static_cast<void>(write_setting(section, key, value));
}

} // namespace rux

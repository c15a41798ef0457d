#include "unlock_form.h"

#include "desktop_open.h"
#include "dialog_job_ui.h"
#include "dir_form.h"
#include "enter_presses.h"
#include "export_job.h"
#include "file_dialog.h"
#include "form_geometry.h"
#include "message_box.h"
#include "native_names.h"
#include "numbered_grid.h"
#include "pw_form.h"
#include "rux/paths.h"
#include "rux/wipe.h"
#include "settings.h"
#include "status_line.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <memory>

namespace rux {

// The grid's rows come straight from the listing: a header of a million files costs no item
// per cell, and filling the grid takes no time.
class ListingModel final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void show(StoredFiles files) {
        beginResetModel();
        files_ = std::move(files);
        endResetModel();
    }
    const StoredFiles& files() const { return files_; }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(files_.count());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : 2;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        const auto row = static_cast<std::size_t>(index.row());
        // The size exactly as its text stands in the header.
        return QString::fromStdString(index.column() == 0 ? files_.name(row)
                                                          : files_.size_text(row));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(section, orientation, role);
        if (orientation == Qt::Vertical)
            return QString::number(section + 1);
        return section == 0 ? QStringLiteral("File Name") : QStringLiteral("File Size (Bytes)");
    }

private:
    StoredFiles files_;
};

namespace {

using namespace form_geometry;

const QString section = QStringLiteral("unlock_form");
const QString folder_key = QStringLiteral("dir_to_export");

std::function<void()>& reading_gate() {
    static std::function<void()> gate;
    return gate;
}

QPushButton* make_button(const QString& caption, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    // Enter in the folder box must not start an export; Enter on a button presses it.
    button->setAutoDefault(false);
    press_on_enter(button);
    return button;
}

QLabel* make_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

} // namespace

void UnlockForm::set_reading_gate(std::function<void()> gate) {
    reading_gate() = std::move(gate);
}

UnlockForm::UnlockForm(QWidget* owner, const QString& container_path, ContainerKey key,
                       ContainerEditor* editor)
    : QDialog(owner), container_path_(container_path), key_(std::move(key)), editor_(editor) {
    setWindowTitle(QStringLiteral("Unlocked Files"));
    create_controls();
    resize(px(5610), px(5385));
    tbn_->clear();
    tbd_->clear();
    ls_->clear();
    tbd_->setText(read_setting(section, folder_key));
    start_reading();
}

UnlockForm::~UnlockForm() {
    end_mount(false);
    stop_reading_ = true;
    stop_source_.request_stop();
    if (reader_.joinable())
        reader_.join();
}

void UnlockForm::create_controls() {
    name_label_ = make_label(QStringLiteral("Name:"), this);
    place(name_label_, 120, 120, 495, 255);
    tbn_ = new QLineEdit(this);
    tbn_->setObjectName(QStringLiteral("tbn"));
    tbn_->setReadOnly(true);
    place(tbn_, 720, 120, 4215, 285);
    fit_label(name_label_, tbn_);
    name_label_->setBuddy(tbn_);

    g_ = new QTableView(this);
    g_->setObjectName(QStringLiteral("g"));
    place(g_, 120, 480, 5295, 3255);
    listing_ = new ListingModel(g_);
    g_->setModel(listing_);
    set_up_numbered_grid(g_, 5295, QStringLiteral("Files in the container"));
    // Remove takes every row chosen; Open, Enter and a double click the current one.
    g_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    g_->setSelectionBehavior(QAbstractItemView::SelectRows);
    fit_columns_to_grid(g_);
    connect(g_, &QTableView::activated, this, &UnlockForm::open_file);

    dir_label_ = make_label(QStringLiteral("Dir to export:"), this);
    place(dir_label_, 120, 3840, 975, 255);
    tbd_ = new QLineEdit(this);
    tbd_->setObjectName(QStringLiteral("tbd"));
    place(tbd_, 1080, 3840, 3615, 285);
    tbd_->installEventFilter(this);
    fit_label(dir_label_, tbd_);
    dir_label_->setBuddy(tbd_);
    cbb_ = make_button(QStringLiteral("..."), QStringLiteral("cbb"), this);
    cbb_->setAccessibleName(QStringLiteral("Choose the folder to export to"));
    place(cbb_, 4800, 3840, 495, 255);
    connect(cbb_, &QPushButton::clicked, this, &UnlockForm::choose_folder);

    cbop_ = make_button(QStringLiteral("&Open"), QStringLiteral("cbop"), this);
    cbop_->setAccessibleDescription(
        QStringLiteral("Open the file with the desktop's default application"));
    place(cbop_, 1080, 4200, 975, 375);
    connect(cbop_, &QPushButton::clicked, this, [this] { open_file(g_->currentIndex()); });
    cbaf_ = make_button(QStringLiteral("&Add Files..."), QStringLiteral("cbaf"), this);
    place(cbaf_, 2175, 4200, 1215, 375);
    connect(cbaf_, &QPushButton::clicked, this, &UnlockForm::add_files);
    cbr_ = make_button(QStringLiteral("&Remove"), QStringLiteral("cbr"), this);
    place(cbr_, 3510, 4200, 975, 375);
    connect(cbr_, &QPushButton::clicked, this, &UnlockForm::remove_files);

    cbe_ = make_button(QStringLiteral("&Export"), QStringLiteral("cbe"), this);
    place(cbe_, 1440, 4200, 1215, 375);
    connect(cbe_, &QPushButton::clicked, this, &UnlockForm::export_files);
    cbd_ = make_button(QStringLiteral("&Done"), QStringLiteral("cbd"), this);
    place(cbd_, 2760, 4200, 1215, 375);
    connect(cbd_, &QPushButton::clicked, this, &UnlockForm::accept);

    ls_ = new StatusLine(this);
    ls_->setObjectName(QStringLiteral("ls"));
    ls_->setText(QStringLiteral("Status:"));
    place(ls_, 120, 4680, 5295, 255);
    pb_ = new QProgressBar(this);
    pb_->setObjectName(QStringLiteral("pb"));
    pb_->setTextVisible(false);
    pb_->setAccessibleName(QStringLiteral("Progress"));
    place(pb_, 120, 5040, 5295, 255);
}

// The header is read on a thread of its own: a long one never holds the window up. Until
// it has been read there is nothing to export.
void UnlockForm::start_reading() {
    cbe_->setEnabled(false);
    set_file_buttons();
    ls_->setText(QStringLiteral("Reading the header..."));
    // A reading done before (the listing before a change) has ended by now.
    if (reader_.joinable())
        reader_.join();
    reader_ = std::thread([this, path = container_path_.toStdString(), gate = reading_gate(),
                           stop = stop_source_.get_token(), key = key_.copy()] {
        if (gate)
            gate();
        struct Reading {
            StoredFiles files;
            ContainerKind kind = ContainerKind::scrambled;
            ContainerFailure refusal;
        };
        auto reading = std::make_shared<Reading>();
        if (const auto opened = open_unlocked(path, key, reading->refusal, stop)) {
            reading->files = opened->files();
            reading->kind = opened->kind();
        }
        QMetaObject::invokeMethod(
            this,
            [this, reading] { show_listing(reading->files, reading->kind, reading->refusal); },
            Qt::QueuedConnection);
    });
}

bool UnlockForm::wait_for_listing(int timeout_ms) {
    if (state_ != State::reading)
        return true;
    QEventLoop loop;
    connect(this, &UnlockForm::listing_read, &loop, &QEventLoop::quit);
    if (timeout_ms >= 0)
        QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return state_ != State::reading;
}

void UnlockForm::show_listing(const StoredFiles& files, ContainerKind kind,
                              const ContainerFailure& refusal) {
    // Closed meanwhile: nothing more to show or tell.
    if (stop_reading_ || state_ != State::reading)
        return;
    if (refusal) {
        // A dialog not shown yet never shows, so the box then belongs to its owner.
        QWidget* box_owner = isVisible() ? this : parentWidget();
        const QString text = QString::fromStdString(refusal.message());
        if (refusal.plain_notice())
            MessageBox::show(box_owner, text, QString(), BoxIcon::none);
        else
            MessageBox::show(box_owner, text, QStringLiteral("Error"), BoxIcon::error);
        refuse({});
        return;
    }
    kind_ = kind;
    listing_->show(files);
    listed(QString::fromStdString(files.display_name()));
}

void UnlockForm::listed(const QString& name) {
    tbn_->setText(name);
    fit_to_rows(g_);
    ls_->setText(listed_text_.isEmpty() ? QStringLiteral("Ready") : listed_text_);
    listed_text_.clear();
    cbe_->setEnabled(true);
    state_ = State::listed;
    set_file_buttons();
    emit listing_read();
}

// text, unless empty, is told first. A dialog not shown yet never shows, so the box then
// belongs to its owner.
void UnlockForm::refuse(const QString& text) {
    if (!text.isEmpty())
        MessageBox::show(isVisible() ? this : parentWidget(), text, QStringLiteral("Error"),
                         BoxIcon::error);
    state_ = State::refused;
    emit listing_read();
    if (isVisible())
        done(Rejected);
}

void UnlockForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    lay_out();
}

void UnlockForm::lay_out() {
    const int w = width();
    const int h = height();
    set_width(tbn_, w - name_label_->width() - px(360));
    set_width(g_, w - 2 * gap);
    set_height(g_, h - tbn_->height() - tbd_->height() - cbop_->height() - gap - cbe_->height() -
                       ls_->height() - pb_->height() - px(840));
    set_top(dir_label_, bottom_of(g_) + gap);
    set_top(tbd_, dir_label_->y());
    set_top(cbb_, dir_label_->y());
    set_width(tbd_, w - dir_label_->width() - cbb_->width() - px(480));
    set_left(cbb_, tbd_->x() + tbd_->width() + gap);
    // Open, Add Files... and Remove below the folder, as one group in the middle.
    set_top(cbop_, bottom_of(tbd_) + gap);
    set_top(cbaf_, cbop_->y());
    set_top(cbr_, cbop_->y());
    set_left(cbop_, (w - cbop_->width() - cbaf_->width() - cbr_->width() - 2 * gap) / 2);
    set_left(cbaf_, cbop_->x() + cbop_->width() + gap);
    set_left(cbr_, cbaf_->x() + cbaf_->width() + gap);
    set_top(cbe_, bottom_of(cbop_) + gap);
    set_left(cbe_, (w - cbe_->width() - gap - cbd_->width()) / 2);
    set_top(cbd_, cbe_->y());
    set_left(cbd_, cbe_->x() + cbe_->width() + gap);
    set_top(ls_, bottom_of(cbe_) + gap);
    set_width(ls_, w - 2 * gap);
    set_top(pb_, bottom_of(ls_));
    set_width(pb_, w - 2 * gap);
}

bool UnlockForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tbd_ && event->type() == QEvent::FocusOut) {
        // Only a move to another control of this dialog: a message box or another program
        // taking the focus leaves the box as typed, so it agrees with the folder remembered.
        const QWidget* next = QApplication::focusWidget();
        if (next != nullptr && next != tbd_ && next->window() == this)
            end_folder_with_separator();
    }
    return QDialog::eventFilter(watched, event);
}

void UnlockForm::end_folder_with_separator() {
    const QString folder = tbd_->text();
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        tbd_->setText(folder + QLatin1Char('/'));
}

void UnlockForm::choose_folder() {
    DirForm chooser(this, [this](const QString& folder) { tbd_->setText(folder); });
    chooser.exec();
}

void UnlockForm::export_files() {
    if (busy() || state_ != State::listed)
        return;
    const QString folder = tbd_->text();
    set_export_running(true);
    DialogJobUi ui(this, ls_, pb_);
    const ExportResult result = export_again(folder.toStdString(), ui);
    // Clicks and closes that waited while the last file was copied are spent while the
    // buttons are still greyed and closing is held off, under the job's last status.
    ui.let_events_run(false);
    set_export_running(false);
    if (result.outcome != ExportOutcome::done)
        return;
    if (const auto refused = write_setting(section, folder_key, folder))
        MessageBox::show(this,
                         QStringLiteral("The export folder could not be remembered: ") +
                             QString::fromStdString(refused.message()),
                         QStringLiteral("Error"), BoxIcon::error);
}

// The container is opened again with the key the password gave (no key derivation), its
// header and listing read again: the file may have changed since it was listed.
ExportResult UnlockForm::export_again(const std::string& folder, JobUi& ui) {
    ContainerFailure failure;
    const std::unique_ptr<UnlockedContainer> opened =
        open_unlocked(container_path_.toStdString(), key_, failure);
    if (opened && !opened->files().same_as(listing_->files()))
        failure = {ContainerFailure::Problem::invalid,
                   "The container has changed since it was listed: unlock it again."};
    if (failure) {
        ui.show_message(failure.message(), failure.plain_notice() ? "" : "Error",
                        failure.plain_notice() ? Icon::none : Icon::error);
        return {};
    }
    return run_export_job(export_request(*opened, folder), ui);
}

// While an export runs it cannot start again and the dialog stays open. The folder box holds
// still, so the folder remembered at the end is the one it shows.
void UnlockForm::set_export_running(bool running) {
    exporting_ = running;
    hold_for_job(running);
}

// While a job runs nothing else starts, the dialog stays open and the folder holds still.
void UnlockForm::hold_for_job(bool running) {
    cbe_->setEnabled(!running);
    cbd_->setEnabled(!running);
    cbb_->setEnabled(!running);
    tbd_->setReadOnly(running);
    set_file_buttons();
}

// Open needs a listing; Add Files... and Remove also an editor; none while a job runs.
void UnlockForm::set_file_buttons() {
    const bool ready = state_ == State::listed && !busy();
    cbop_->setEnabled(ready);
    cbaf_->setEnabled(ready && editor_ != nullptr);
    cbr_->setEnabled(ready && editor_ != nullptr);
}

QString UnlockForm::file_name() const {
    return from_native(last_component(to_native(container_path_)));
}

// The file as the desktop's default application for it opens it, read from a mount of this
// container that only this user can enter: never a plain copy on the disk.
void UnlockForm::open_file(const QModelIndex& index) {
    if (busy() || state_ != State::listed || !index.isValid())
        return;
    const StoredFiles& files = listing_->files();
    const auto row = static_cast<std::size_t>(index.row());
    const std::string name = files.name(row);
    const QString shown = QString::fromStdString(name);
    const auto refuse_open = [this, &shown](const Failure& failure) {
        MessageBox::show(this,
                         QStringLiteral("Cannot open ") + shown + QStringLiteral(": ") +
                             QString::fromStdString(failure.message()),
                         QStringLiteral("Error"), BoxIcon::error);
    };
    // The folder holds the first file of a name only.
    for (std::size_t i = 0; i < row; ++i) {
        if (files.name(i) == name) {
            refuse_open(Failure("an earlier file of the container has its name, and the folder "
                                "holds that one; export it instead"));
            return;
        }
    }
    if (!mount_.active()) {
        ls_->setText(QStringLiteral("Mounting the container..."));
        const Failure failure = mount_.start(container_path_.toStdString(), key_);
        ls_->setText(QStringLiteral("Ready"));
        if (failure) {
            refuse_open(failure);
            return;
        }
    }
    std::string path;
    if (const Failure failure = mount_.path_of(name, path)) {
        refuse_open(failure);
        return;
    }
    if (const Failure failure = open_with_default_application(path)) {
        refuse_open(failure);
        return;
    }
    ls_->setText(QStringLiteral("Opened ") + shown +
                 QStringLiteral(" with the desktop's default application."));
}

void UnlockForm::add_files() {
    if (busy() || state_ != State::listed || editor_ == nullptr)
        return;
    const std::optional<QStringList> chosen =
        FileDialog::open_file_names(this, QStringLiteral("Add Files"));
    if (!chosen || chosen->isEmpty())
        return;
    ContainerEditor::Change change;
    for (const QString& file : *chosen)
        change.added.push_back(to_native(file));
    write_again(std::move(change), chosen->size() == 1
                                       ? QStringLiteral("Added 1 file.")
                                       : QStringLiteral("Added %1 files.").arg(chosen->size()));
}

void UnlockForm::remove_files() {
    if (busy() || state_ != State::listed || editor_ == nullptr)
        return;
    const QModelIndexList rows = g_->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    ContainerEditor::Change change;
    for (const QModelIndex& row : rows)
        change.removed.push_back(static_cast<std::size_t>(row.row()));
    std::sort(change.removed.begin(), change.removed.end());
    const std::string what = change.removed.size() == 1
                                 ? listing_->files().name(change.removed.front())
                                 : std::to_string(change.removed.size()) + " files";
    const Question question =
        Question::about(QuestionKind::remove_stored_files, to_native(file_name()), what);
    if (MessageBox::show(this, QString::fromStdString(question.text),
                         QString::fromStdString(question.caption), to_box_icon(question.icon),
                         buttons_for(question.kind)) != BoxAnswer::yes)
        return;
    const std::size_t count = change.removed.size();
    write_again(std::move(change), count == 1 ? QStringLiteral("Removed 1 file.")
                                              : QStringLiteral("Removed %1 files.").arg(count));
}

// A sealed container keeps no password: the new one is written with the one typed now,
// checked by opening the container with it.
bool UnlockForm::ask_password_again(std::string& typed) {
    PromptState asking;
    asking.asking_for = "Container: " + file_name().toStdString();
    const std::string path = container_path_.toStdString();
    asking.password_check = [&typed, &path](const std::string& text) -> PasswordVerdict {
        ContainerFailure failure;
        const auto locked = LockedContainer::open(path, failure);
        if (!locked)
            return {false, failure.message()};
        const ContainerFailure wrong = locked->unlock(text);
        if (!wrong) {
            typed = text;
            return true;
        }
        if (wrong.problem() == ContainerFailure::Problem::incorrect_password)
            return false;
        return {false, wrong.message()};
    };
    return ask_password(this, asking);
}

// The container written again with the change, then listed again as it is now.
void UnlockForm::write_again(ContainerEditor::Change change, const QString& done_text) {
    if (kind_ == ContainerKind::sealed && !ask_password_again(change.password)) {
        wipe(change.password);
        return;
    }
    // The mount shows the old container: it goes first.
    end_mount(true);
    change.container_path = container_path_.toStdString();
    change.key = &key_;
    change.listed = &listing_->files();
    editing_ = true;
    hold_for_job(true);
    ContainerKey new_key;
    bool written = false;
    {
        DialogJobUi ui(this, ls_, pb_);
        written = editor_->write_again(change, ui, new_key);
        wipe(change.password);
        ui.let_events_run(false);
    }
    editing_ = false;
    hold_for_job(false);
    if (!written)
        return;
    key_ = std::move(new_key);
    listed_text_ = done_text;
    state_ = State::reading;
    start_reading();
}

// tell: the user hears of a program that still holds one of its files.
void UnlockForm::end_mount(bool tell) {
    if (!mount_.end() || !tell)
        return;
    MessageBox::show(this,
                     QStringLiteral("A program still has a file of this container open. Its "
                                    "folder was taken away from the other folders at once, and "
                                    "goes once that program lets go of the file."),
                     QStringLiteral("Unlocked Files"), BoxIcon::information);
}

void UnlockForm::done(int result) {
    if (busy())
        return;
    end_mount(isVisible());
    stop_reading_ = true;
    stop_source_.request_stop();
    QDialog::done(result);
}

void UnlockForm::closeEvent(QCloseEvent* event) {
    if (busy()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void UnlockForm::keyPressEvent(QKeyEvent* event) {
    // Escape is not bound to any button: Done and the close box close the dialog.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace rux

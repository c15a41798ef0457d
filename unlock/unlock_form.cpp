#include "unlock_form.h"

#include "container_body.h"
#include "dialog_job_ui.h"
#include "dir_form.h"
#include "enter_presses.h"
#include "export_job.h"
#include "form_geometry.h"
#include "message_box.h"
#include "numbered_grid.h"
#include "rux/byte_source.h"
#include "rux/readers.h"
#include "rux/sealed/reader.h"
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
#include <exception>
#include <memory>

namespace rux {

// The grid's rows come straight from the listing: a header of a million files costs no item
// per cell, and filling the grid takes no time.
class ListingModel final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void show(ContainerListing listing) {
        beginResetModel();
        listing_ = std::move(listing);
        endResetModel();
    }
    void show(sealed::Listing listing) {
        beginResetModel();
        sealed_ = std::move(listing);
        is_sealed_ = true;
        endResetModel();
    }
    const ContainerListing& listing() const { return listing_; }
    const sealed::Listing& sealed_listing() const { return sealed_; }

    int rowCount(const QModelIndex& parent = {}) const override {
        if (parent.isValid())
            return 0;
        return static_cast<int>(is_sealed_ ? sealed_.records.size() : listing_.file_count());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : 2;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        const auto row = static_cast<std::size_t>(index.row());
        if (is_sealed_) {
            const sealed::Record& record = sealed_.records[row];
            return index.column() == 0 ? QString::fromStdString(record.stored_name)
                                       : QString::number(record.size);
        }
        // The size exactly as its text stands in the header.
        return QString::fromStdString(index.column() == 0 ? listing_.file_name(row)
                                                          : std::string(listing_.size_text(row)));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(section, orientation, role);
        if (orientation == Qt::Vertical)
            return QString::number(section + 1);
        return section == 0 ? QStringLiteral("File Name") : QStringLiteral("File Size (Bytes)");
    }

private:
    ContainerListing listing_;
    sealed::Listing sealed_;
    bool is_sealed_ = false;
};

namespace {

using namespace form_geometry;

const QString section = QStringLiteral("unlock_form");
const QString folder_key = QStringLiteral("dir_to_export");

std::function<void()>& reading_gate() {
    static std::function<void()> gate;
    return gate;
}

// The container as the header reader sees it; it ends at once when the dialog has closed.
class StoppableSource final : public ByteSource {
public:
    StoppableSource(const std::string& path, const std::atomic<bool>& stop) : stop_(stop) {
        // A failure to open shows in error(), as a failed read does.
        file_.open(path);
    }
    std::size_t read(std::uint8_t* buffer, std::size_t size) override {
        return stop_ ? 0 : file_.read(buffer, size);
    }
    std::int64_t skip(std::int64_t count) override { return stop_ ? 0 : file_.skip(count); }
    std::error_code error() const override {
        return stop_ ? std::make_error_code(std::errc::operation_canceled) : file_.error();
    }

private:
    const std::atomic<bool>& stop_;
    FileSource file_;
};

ContainerListing read_until_stopped(const std::string& path, const std::atomic<bool>& stop) {
    try {
        StoppableSource source(path, stop);
        return read_listing(source);
    } catch (const std::exception& failure) {
        ContainerListing refused;
        refused.status = ContainerListing::Status::unreadable;
        refused.message = std::string("cannot be read: ") + failure.what() + ".";
        return refused;
    }
}

// The private listing of a sealed container, opened with its key (no key derivation again):
// the refusal's message instead when the header or the listing does not verify.
struct SealedReading {
    sealed::Listing listing;
    std::string refusal;
};

SealedReading read_sealed_until_stopped(const std::string& path, const sealed::FileKey& key,
                                        const std::atomic<bool>& stop) {
    SealedReading reading;
    try {
        StoppableSource source(path, stop);
        sealed::SealedReader reader(source);
        sealed::SealedFailure failure = reader.read_header();
        if (!failure)
            failure = reader.unlock(key);
        if (!failure)
            failure = reader.read_listing();
        if (failure)
            reading.refusal = failure.problem() == sealed::Problem::unreadable
                                  ? "cannot be read: " + source.error().message() + "."
                                  : failure.message();
        else
            reading.listing = reader.listing();
    } catch (const std::exception& failure) {
        reading.refusal = std::string("cannot be read: ") + failure.what() + ".";
    }
    return reading;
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

UnlockForm::UnlockForm(QWidget* owner, const QString& container_path, sealed::FileKey key)
    : QDialog(owner), container_path_(container_path), key_(std::move(key)) {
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
    stop_reading_ = true;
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
    fit_columns_to_grid(g_);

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
    ls_->setText(QStringLiteral("Reading the header..."));
    reader_ = std::thread([this, path = container_path_.toStdString(), gate = reading_gate()] {
        if (gate)
            gate();
        if (!key_.empty()) {
            auto reading = std::make_shared<SealedReading>(
                read_sealed_until_stopped(path, key_, stop_reading_));
            QMetaObject::invokeMethod(
                this,
                [this, reading] {
                    show_sealed_listing(std::move(reading->listing), reading->refusal);
                },
                Qt::QueuedConnection);
            return;
        }
        auto listing = std::make_shared<ContainerListing>(read_until_stopped(path, stop_reading_));
        QMetaObject::invokeMethod(
            this, [this, listing] { show_listing(std::move(*listing)); }, Qt::QueuedConnection);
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

void UnlockForm::show_listing(ContainerListing listing) {
    // Closed meanwhile: nothing more to show or tell.
    if (stop_reading_ || state_ != State::reading)
        return;
    if (report_unlisted(listing)) {
        refuse({});
        return;
    }
    const QString name = QString::fromStdString(listing.name);
    listing_->show(std::move(listing));
    listed(name);
}

void UnlockForm::show_sealed_listing(sealed::Listing listing, const std::string& refusal) {
    if (stop_reading_ || state_ != State::reading)
        return;
    if (!refusal.empty()) {
        refuse(container_path_ + QStringLiteral(": ") + QString::fromStdString(refusal));
        return;
    }
    const QString name = QString::fromStdString(listing.display_name);
    listing_->show(std::move(listing));
    listed(name);
}

void UnlockForm::listed(const QString& name) {
    tbn_->setText(name);
    fit_to_rows(g_);
    ls_->setText(QStringLiteral("Ready"));
    cbe_->setEnabled(true);
    state_ = State::listed;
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

// Tells why the header could not be listed; false when it was. A dialog not shown yet never
// shows, so the box then belongs to its owner.
bool UnlockForm::report_unlisted(const ContainerListing& listing) {
    QWidget* box_owner = isVisible() ? this : parentWidget();
    switch (listing.status) {
    case ContainerListing::Status::ok:
        return false;
    case ContainerListing::Status::missing_delimiters:
        MessageBox::show(box_owner, QStringLiteral("impossible: pos2=0 or pos3=0 in unlock_form"),
                         QString(), BoxIcon::none);
        return true;
    case ContainerListing::Status::no_end_marker:
    case ContainerListing::Status::bad_size:
    case ContainerListing::Status::unreadable:
        break;
    }
    // The reader's reasons are written to follow the container's path.
    MessageBox::show(box_owner,
                     container_path_ + QLatin1Char(' ') + QString::fromStdString(listing.message),
                     QStringLiteral("Error"), BoxIcon::error);
    return true;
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
    set_height(g_, h - tbn_->height() - tbd_->height() - cbe_->height() - ls_->height() -
                       pb_->height() - px(840));
    set_top(dir_label_, bottom_of(g_) + gap);
    set_top(tbd_, dir_label_->y());
    set_top(cbb_, dir_label_->y());
    set_width(tbd_, w - dir_label_->width() - cbb_->width() - px(480));
    set_left(cbb_, tbd_->x() + tbd_->width() + gap);
    set_top(cbe_, bottom_of(tbd_) + gap);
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
    if (exporting_ || state_ != State::listed)
        return;
    const QString folder = tbd_->text();
    set_export_running(true);
    DialogJobUi ui(this, ls_, pb_);
    const ExportResult result =
        key_.empty()
            ? run_export_job(export_request(listing_->listing(), container_path_.toStdString(),
                                            folder.toStdString()),
                             ui)
            : export_sealed(folder.toStdString(), ui);
    // Clicks and closes that waited while the last file was copied are spent while the
    // buttons are still greyed and closing is held off, under the job's last status.
    ui.let_events_run(false);
    set_export_running(false);
    if (result.outcome != ExportOutcome::done)
        return;
    if (const auto refused = write_setting(section, folder_key, folder))
        MessageBox::show(this,
                         QStringLiteral("The export folder could not be remembered: ") + *refused,
                         QStringLiteral("Error"), BoxIcon::error);
}

// The container is opened again with the key the password gave (no key derivation), its
// header and listing checked again: the file may have changed since it was listed.
ExportResult UnlockForm::export_sealed(const std::string& folder, JobUi& ui) {
    const std::string path = container_path_.toStdString();
    FileSource source;
    sealed::SealedFailure failure;
    if (const std::error_code error = source.open(path))
        failure = {sealed::Problem::unreadable, path + " cannot be read: " + error.message() + "."};
    sealed::SealedReader reader(source);
    if (!failure)
        failure = reader.read_header();
    if (!failure)
        failure = reader.unlock(key_);
    if (!failure)
        failure = reader.read_listing();
    if (!failure && reader.listing().records != listing_->sealed_listing().records)
        failure = {sealed::Problem::other_container,
                   "The container has changed since it was listed: unlock it again."};
    if (failure) {
        ui.show_message(failure.message(), "Error", Icon::error);
        return {};
    }
    const SealedFiles files(reader.listing());
    SealedBody body(reader, path, true);
    ExportRequest request = export_request(files, body, path, folder);
    // The body reads the container's regular file: files may be made ahead of their turn.
    request.writer_threads = static_cast<int>(export_writer_threads());
    return run_export_job(request, ui);
}

// While an export runs it cannot start again and the dialog stays open. The folder box holds
// still, so the folder remembered at the end is the one it shows.
void UnlockForm::set_export_running(bool running) {
    exporting_ = running;
    cbe_->setEnabled(!running);
    cbd_->setEnabled(!running);
    cbb_->setEnabled(!running);
    tbd_->setReadOnly(running);
}

void UnlockForm::done(int result) {
    if (exporting_)
        return;
    stop_reading_ = true;
    QDialog::done(result);
}

void UnlockForm::closeEvent(QCloseEvent* event) {
    if (exporting_) {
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

#include "unlock_form.h"

#include "dialog_job_ui.h"
#include "dir_form.h"
#include "events.h"
#include "export_job.h"
#include "form_geometry.h"
#include "message_box.h"
#include "rux/readers.h"
#include "settings.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>
#include <limits>

namespace rux {
namespace {

using namespace form_geometry;

const QString section = QStringLiteral("unlock_form");
const QString folder_key = QStringLiteral("dir_to_export");

QPushButton* make_button(const QString& caption, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    // Enter in the folder box must not start an export.
    button->setAutoDefault(false);
    return button;
}

QLabel* make_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

} // namespace

UnlockForm::UnlockForm(QWidget* owner, const QString& container_path)
    : QDialog(owner), container_path_(container_path) {
    setWindowTitle(QStringLiteral("Unlocked Files"));
    create_controls();
    resize(px(5610), px(5385));
    loaded_ = load();
}

void UnlockForm::create_controls() {
    name_label_ = make_label(QStringLiteral("Name:"), this);
    place(name_label_, 120, 120, 495, 255);
    tbn_ = new QLineEdit(this);
    tbn_->setObjectName(QStringLiteral("tbn"));
    tbn_->setReadOnly(true);
    place(tbn_, 720, 120, 4215, 285);
    fit_label(name_label_, tbn_);

    g_ = new QTableWidget(this);
    g_->setObjectName(QStringLiteral("g"));
    place(g_, 120, 480, 5295, 3255);

    dir_label_ = make_label(QStringLiteral("Dir to export:"), this);
    place(dir_label_, 120, 3840, 975, 255);
    tbd_ = new QLineEdit(this);
    tbd_->setObjectName(QStringLiteral("tbd"));
    place(tbd_, 1080, 3840, 3615, 285);
    tbd_->installEventFilter(this);
    fit_label(dir_label_, tbd_);
    cbb_ = make_button(QStringLiteral("..."), QStringLiteral("cbb"), this);
    place(cbb_, 4800, 3840, 495, 255);
    connect(cbb_, &QPushButton::clicked, this, &UnlockForm::choose_folder);

    cbe_ = make_button(QStringLiteral("&Export"), QStringLiteral("cbe"), this);
    place(cbe_, 1440, 4200, 1215, 375);
    connect(cbe_, &QPushButton::clicked, this, &UnlockForm::export_files);
    cbd_ = make_button(QStringLiteral("&Done"), QStringLiteral("cbd"), this);
    place(cbd_, 2760, 4200, 1215, 375);
    connect(cbd_, &QPushButton::clicked, this, &UnlockForm::accept);

    ls_ = make_label(QStringLiteral("Status:"), this);
    ls_->setObjectName(QStringLiteral("ls"));
    place(ls_, 120, 4680, 5295, 255);
    pb_ = new QProgressBar(this);
    pb_->setObjectName(QStringLiteral("pb"));
    pb_->setTextVisible(false);
    place(pb_, 120, 5040, 5295, 255);
}

// Set once: the fixed header row and number column, the name column as wide as the grid
// was made less the number column and a margin.
void UnlockForm::set_up_grid() {
    g_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g_->setSelectionMode(QAbstractItemView::SingleSelection);
    g_->setColumnCount(2);
    g_->setHorizontalHeaderLabels(
        {QStringLiteral("File Name"), QStringLiteral("File Size (Bytes)")});
    g_->horizontalHeader()->setFixedHeight(px(240));
    g_->horizontalHeader()->setHighlightSections(false);
    g_->verticalHeader()->setFixedWidth(px(360));
    g_->verticalHeader()->setHighlightSections(false);
    // Rows after the first get the height the grid's font needs.
    g_->verticalHeader()->setMinimumSectionSize(px(240));
    g_->verticalHeader()->setDefaultSectionSize(std::max(px(240), g_->fontMetrics().height() + 4));
    g_->setColumnWidth(0, px(5295) - px(720));
}

bool UnlockForm::load() {
    set_up_grid();
    tbn_->clear();
    tbd_->clear();
    ls_->clear();
    tbd_->setText(read_setting(section, folder_key));
    const ContainerListing listing = read_listing(container_path_.toStdString());
    if (report_unlisted(listing))
        return false;
    tbn_->setText(QString::fromStdString(listing.name));
    fill_grid(listing);
    ls_->setText(QStringLiteral("Ready"));
    return true;
}

// Tells why the header could not be listed; false when it was. The dialog never shows then,
// so the box belongs to its owner.
bool UnlockForm::report_unlisted(const ContainerListing& listing) {
    const QString message = QString::fromStdString(listing.message);
    switch (listing.status) {
    case ContainerListing::Status::ok:
        return false;
    case ContainerListing::Status::missing_delimiters:
        MessageBox::show(parentWidget(),
                         QStringLiteral("impossible: pos2=0 or pos3=0 in unlock_form"), QString(),
                         BoxIcon::none);
        return true;
    case ContainerListing::Status::no_end_marker:
    case ContainerListing::Status::bad_size:
    case ContainerListing::Status::unreadable:
        break;
    }
    // The reader's reasons are written to follow the container's path.
    MessageBox::show(parentWidget(), container_path_ + QLatin1Char(' ') + message,
                     QStringLiteral("Error"), BoxIcon::error);
    return true;
}

void UnlockForm::fill_grid(const ContainerListing& listing) {
    file_names_ = listing.file_names;
    file_sizes_ = listing.file_sizes;
    const int rows =
        static_cast<int>(std::min(listing.file_names.size(), listing.size_texts.size()));
    g_->setUpdatesEnabled(false);
    g_->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        const auto index = static_cast<std::size_t>(row);
        g_->setVerticalHeaderItem(row, new QTableWidgetItem(QString::number(row + 1)));
        g_->setItem(row, 0,
                    new QTableWidgetItem(QString::fromStdString(listing.file_names[index])));
        g_->setItem(row, 1,
                    new QTableWidgetItem(QString::fromStdString(listing.size_texts[index])));
    }
    if (rows > 0)
        g_->setRowHeight(0, px(240));
    g_->setUpdatesEnabled(true);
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
    if (watched == tbd_ && event->type() == QEvent::FocusOut)
        end_folder_with_separator();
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
    if (exporting_)
        return;
    const QString folder = tbd_->text();
    const ExportRequest request{container_path_.toStdString(),
                                file_names_,
                                {file_sizes_.begin(), file_sizes_.end()},
                                folder.toStdString()};
    set_export_running(true);
    DialogJobUi ui(this, ls_, pb_);
    const ExportResult result = run_export_job(request, ui);
    set_export_running(false);
    if (result.outcome != ExportOutcome::done)
        return;
    if (const auto refused = write_setting(section, folder_key, folder))
        MessageBox::show(this,
                         QStringLiteral("The export folder could not be remembered: ") + *refused,
                         QStringLiteral("Error"), BoxIcon::error);
}

// While an export runs it cannot start again and the dialog stays open.
void UnlockForm::set_export_running(bool running) {
    exporting_ = running;
    cbe_->setEnabled(!running);
    cbd_->setEnabled(!running);
    cbb_->setEnabled(!running);
}

void UnlockForm::done(int result) {
    if (exporting_)
        return;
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
    if (exporting_ && event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace rux

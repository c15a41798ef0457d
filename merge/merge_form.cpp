/*
 * Shows the merge dialog: lists the queued files, gathers name, password, options and target path,
 * and hands them to run_merge_job as one request. The constructor makes the controls before it
 * fills them from the stored settings and the queue, since the later steps use their pointers. OK
 * and Set as default pass the same field check first; the job then runs inside ok_clicked, which
 * returns only after it ends. Because clicks can still arrive during that time, job_running_ makes
 * OK, Set as default, Cancel and closing do nothing until the job is over. How the job ended
 * decides whether the dialog closes or stays for another try.
 */
#include "merge_form.h"

#include "dialog_job_ui.h"
#include "file_dialog.h"
#include "form_geometry.h"
#include "masked_edit.h"
#include "merge_job.h"
#include "message_box.h"
#include "numbered_grid.h"
#include "settings.h"
#include "status_line.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFont>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>
#include <sys/stat.h>

namespace rux {
namespace {

using namespace form_geometry;

// Places are given in twips, as the dialog was drawn.
QRect place(int left, int top, int width, int height) {
    return twips_rect(left, top, width, height);
}

// Shared by read_defaults and set_as_default_clicked; with another text here, defaults stored
// earlier would no longer be found.
const QString section = QStringLiteral("merge_form");
const QString status_field_error = QStringLiteral("Fields verified error; operation failed");
const QString password_label_text = QStringLiteral("Password (10 char. max):");
// What holds while Seal is ticked: any Unicode text, not empty.
const QString sealed_password_label_text = QStringLiteral("Password (1024 char. max):");
// Also quoted in the notice after a merge that left hidden files out, so the notice names the box
// exactly as it is labelled.
const QString include_hidden_text = QStringLiteral("Include hidden files");
const QString remove_sources_text = QStringLiteral("Remove the originals after merging");

// The parent owns the control and deletes it with itself, so the form's pointers are never deleted
// by hand. The geometry is relative to that parent, not to the window.
template <typename Control>
Control* make_control(QWidget* parent, const char* name, const QRect& geometry) {
    auto* control = new Control(parent);
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(geometry);
    return control;
}

QLabel* make_label(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
    auto* label = make_control<QLabel>(parent, name, geometry);
    label->setText(text);
    return label;
}

QPushButton* make_button(QWidget* parent, const char* name, const QString& caption,
                         const QRect& geometry) {
    auto* button = make_control<QPushButton>(parent, name, geometry);
    button->setText(caption);
    // Neither Enter nor Escape presses a button of this dialog.
    button->setAutoDefault(false);
    // Inside a QDialog a push button is auto-default unless told otherwise, and Enter in a text
    // field would then click one.
    button->setDefault(false);
    return button;
}

QCheckBox* make_check_box(QWidget* parent, const char* name, const QString& caption,
                          const QRect& geometry) {
    auto* box = make_control<QCheckBox>(parent, name, geometry);
    box->setText(caption);
    return box;
}

// The length of the file a text names, as decimal text; empty when it names none.
QString file_size_text(const std::string& path) {
    // stat follows symbolic links, so a link to a regular file gives the length of the file it
    // leads to.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    return QString::number(static_cast<qint64>(info.st_size));
}

// toStdString gives UTF-8, the encoding validate_merge_fields expects.
std::string text_of(const QLineEdit* field) {
    return field->text().toStdString();
}

// A layout step whose size would be negative is left out, as the toolkit would refuse it.
bool place_if_valid(QWidget* control, int left, int top, int width, int height) {
    // A size of 0 still passes; only a negative one leaves the control where it was.
    if (width < 0 || height < 0)
        return false;
    control->setGeometry(left, top, width, height);
    return true;
}

} // namespace

MergeForm::MergeForm(QWidget* owner, Queue queue) : QDialog(owner), queue_(std::move(queue)) {
    setWindowTitle(QStringLiteral("Merge Files"));
    // The places are drawn for an 8.25-point face; larger desktop fonts would cut the labels.
    QFont small = font();
    // Only ever shrinks: 11 points becomes 8.25, while 8 stays 8. Controls made afterwards inherit
    // this font, so it has to be set before create_controls fits the labels.
    small.setPointSizeF(std::min(small.pointSizeF(), 8.25));
    setFont(small);
    create_controls();
    set_tab_order();
    resize(px(5145), px(8385));

    tbn_->clear();
    tbp_->clear();
    tbr_->clear();
    tbs_->clear();
    size_grid();
    read_defaults();
    fill_grid();
    cbo_->setFocus(Qt::OtherFocusReason);
}

// The places of the frames, the grid, the status line, the buttons below it and the bar are
// starting values that lay_out replaces. Controls inside info_frame_ keep theirs, and that frame
// keeps its height.
void MergeForm::create_controls() {
    files_frame_ = make_control<QGroupBox>(this, "files_frame", place(120, 120, 4815, 2175));
    files_frame_->setTitle(QStringLiteral("Files Waiting to be Merged"));
    g_ = make_control<QTableWidget>(files_frame_, "g", place(240, 240, 4335, 1815));

    info_frame_ = make_control<QGroupBox>(this, "info_frame", place(120, 2400, 4815, 4095));
    info_frame_->setTitle(QStringLiteral("Merge Info"));
    QWidget* info = info_frame_;
    QLabel* name_label = make_label(info, "Label2", QStringLiteral("Name (30 char. max):"),
                                    place(120, 240, 1935, 255));
    tbn_ = make_control<QLineEdit>(info, "tbn", place(2160, 240, 2535, 285));
    // Laid out for the longer of its two texts, so neither is cut.
    QLabel* password_label =
        make_label(info, "Label4", sealed_password_label_text, place(120, 600, 1935, 255));
    // Kept as a member because seal_toggled changes this label's text later.
    password_label_ = password_label;
    tbp_ = make_control<QLineEdit>(info, "tbp", place(2160, 600, 2535, 285));
    QLabel* reenter_label = make_label(info, "Label6", QStringLiteral("Re-enter Password:"),
                                       place(120, 960, 1815, 255));
    tbr_ = make_control<QLineEdit>(info, "tbr", place(2160, 960, 2535, 285));
    fit_label_column({{name_label, tbn_}, {password_label, tbp_}, {reenter_label, tbr_}});
    // Back to the text for an unticked Seal, the state a new check box starts in. If the stored
    // default leaves it unticked, toggled is not sent and nothing else would set this text.
    password_label->setText(password_label_text);
    name_label->setBuddy(tbn_);
    password_label->setBuddy(tbp_);
    reenter_label->setBuddy(tbr_);
    mask_with(tbp_, QLatin1Char('*'));
    mask_with(tbr_, QLatin1Char('*'));
    make_label(info, "Label3", QStringLiteral("Hide the following info:"),
               place(120, 1440, 2535, 255));
    cn_ = make_check_box(info, "cn", QStringLiteral("Name"), place(120, 1680, 1575, 375));
    cfn_ =
        make_check_box(info, "cfn", QStringLiteral("Files' Names"), place(2160, 1800, 1935, 255));
    cnof_ = make_check_box(info, "cnof", QStringLiteral("# of Files"), place(120, 2040, 1935, 375));
    cfs_ =
        make_check_box(info, "cfs", QStringLiteral("Files' Sizes"), place(2160, 2160, 1575, 255));
    // Read out alone, "Name" would not say that ticking it hides the name.
    for (const auto& [box, name] :
         {std::pair{cn_, "Hide the name"}, std::pair{cnof_, "Hide the number of files"},
          std::pair{cfn_, "Hide the file names"}, std::pair{cfs_, "Hide the file sizes"}})
        box->setAccessibleName(QString::fromLatin1(name));
    QLabel* save_label =
        make_label(info, "Label5", QStringLiteral("Save to:"), place(120, 2520, 735, 255));
    tbs_ = make_control<QLineEdit>(info, "tbs", place(840, 2520, 3255, 285));
    fit_label(save_label, tbs_);
    save_label->setBuddy(tbs_);
    cbb_ = make_button(info, "cbb", QStringLiteral("..."), place(4200, 2520, 495, 255));
    cbb_->setAccessibleName(QStringLiteral("Choose the file to save to"));
    cseal_ = make_check_box(info, "cseal", QStringLiteral("Seal (encrypt) the contents"),
                            place(120, 2880, 3015, 375));
    cbs_ =
        make_button(info, "cbs", QStringLiteral("&Set as default"), place(3240, 2880, 1455, 375));
    // Rows of their own, as wide as the frame: their texts are the longest of the boxes.
    chid_ = make_check_box(info, "chid", include_hidden_text, place(120, 3360, 4575, 285));
    crem_ = make_check_box(info, "crem", remove_sources_text, place(120, 3720, 4575, 285));
    chid_->setAccessibleName(include_hidden_text);
    crem_->setAccessibleName(remove_sources_text);

    ls_ = make_control<StatusLine>(this, "ls", place(120, 7080, 4095, 255));
    ls_->setText(QStringLiteral("Status:"));
    cbo_ = make_button(this, "cbo", QStringLiteral("&OK"), place(2640, 7560, 1095, 375));
    cbc_ = make_button(this, "cbc", QStringLiteral("&Cancel"), place(3840, 7560, 1095, 375));
    pb_ = make_control<QProgressBar>(this, "pb", place(120, 8040, 4815, 255));
    pb_->setTextVisible(false);
    pb_->setAccessibleName(QStringLiteral("Progress"));
    pb_->setRange(0, 100);
    pb_->setValue(0);

    connect(cbo_, &QPushButton::clicked, this, &MergeForm::ok_clicked);
    // Goes to the override of reject below, so Cancel too is held back while a job runs.
    connect(cbc_, &QPushButton::clicked, this, &MergeForm::reject);
    connect(cbs_, &QPushButton::clicked, this, &MergeForm::set_as_default_clicked);
    connect(cbb_, &QPushButton::clicked, this, &MergeForm::browse_clicked);
    // Has to be connected before read_defaults runs, so that ticking the box there already
    // switches the password label.
    connect(cseal_, &QCheckBox::toggled, this, &MergeForm::seal_toggled);
}

// Changes the label only. Text already typed stays, and the rules for the new state are applied
// when validate_fields next reads the box.
void MergeForm::seal_toggled(bool sealed) {
    password_label_->setText(sealed ? sealed_password_label_text : password_label_text);
}

void MergeForm::set_tab_order() {
    // As drawn, top to bottom and left to right, from OK on.
    QWidget* const order[] = {cbo_,  cbc_, g_,   tbn_, tbp_,   tbr_, cn_,   cfn_,
                              cnof_, cfs_, tbs_, cbb_, cseal_, cbs_, chid_, crem_};
    // Each call links one control to the one before it, so the 16 entries make 15 links and the
    // loop starts at 1.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// Set once: resizing the window never changes them. The numbers are the grid's fixed
// column, File Name and File Size (Bytes) its two columns.
void MergeForm::size_grid() {
    g_->setColumnCount(2);
    // 4335 is the width in twips that create_controls gave the grid; a change to one calls for the
    // same change to the other.
    set_up_numbered_grid(g_, 4335, files_frame_->title());
}

void MergeForm::read_defaults() {
    tbn_->setText(read_setting(section, QStringLiteral("name")));
    tbp_->setText(read_setting(section, QStringLiteral("pw")));
    // The password is stored once and put in both fields, so they start out equal and a default
    // need not be typed again.
    tbr_->setText(tbp_->text());
    cn_->setChecked(flag_is_set(read_setting(section, QStringLiteral("hname"))));
    cnof_->setChecked(flag_is_set(read_setting(section, QStringLiteral("hfnum"))));
    cfn_->setChecked(flag_is_set(read_setting(section, QStringLiteral("hfname"))));
    cfs_->setChecked(flag_is_set(read_setting(section, QStringLiteral("hfsize"))));
    tbs_->setText(read_setting(section, QStringLiteral("savepath")));
    // Sealed unless the user chose otherwise: nothing stored yet means nobody chose.
    const QString seal = read_setting(section, QStringLiteral("seal"));
    // An empty setting ticks the box, and so does a stored flag that is set; only a stored text
    // that is not a set flag leaves it unticked.
    cseal_->setChecked(seal.isEmpty() || flag_is_set(seal));
    chid_->setChecked(flag_is_set(read_setting(section, QStringLiteral("hidden"))));
    crem_->setChecked(flag_is_set(read_setting(section, QStringLiteral("removesrc"))));
}

// Rows follow the order of the queue. The sizes are those at the moment the dialog is made and
// serve display only; they are not put into the request.
void MergeForm::fill_grid() {
    g_->setHorizontalHeaderLabels(
        {QStringLiteral("File Name"), QStringLiteral("File Size (Bytes)")});
    // The rows must exist before the items are set, as the table does not take an item for a row
    // outside its range.
    g_->setRowCount(static_cast<int>(queue_.size()));
    int row = 0;
    for (const QueueEntry& entry : queue_) {
        // An entry tagged "r" shows a word in place of a size. For the others, a path that cannot
        // be examined or is no regular file leaves the cell blank.
        const QString size =
            entry.tag == "r" ? QStringLiteral("(recursive)") : file_size_text(entry.text);
        // Rows count from 0 but are numbered from 1. The table takes ownership of each item handed
        // to it.
        g_->setVerticalHeaderItem(row, new QTableWidgetItem(QString::number(row + 1)));
        g_->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(entry.text)));
        g_->setItem(row, 1, new QTableWidgetItem(size));
        ++row;
    }
    fit_to_rows(g_);
}

// Works from top to bottom, each piece placed from the bottom edge of the one above, so the order
// of these steps matters. The files frame alone takes up a change in window height.
void MergeForm::lay_out() {
    const int width = this->width();
    const int height = this->height();
    const int stacked = info_frame_->height() + ls_->height() + cbo_->height() + pb_->height();
    // Six gaps: one above each of the five rows and one below the last. With stacked at 400 and a
    // gap of 8, a window 560 high leaves the files frame 560 - 400 - 48 = 112; below 448 the
    // result is negative and the frame keeps its former size.
    place_if_valid(files_frame_, gap, gap, width - 2 * gap, height - stacked - 6 * gap);
    // Measured from the frame's own corner: two gaps before the grid and one after it make the
    // three taken off each side.
    place_if_valid(g_, 2 * gap, 2 * gap, files_frame_->width() - 3 * gap,
                   files_frame_->height() - 3 * gap);
    // QRect's bottom is the last row inside it, hence the 1: a frame at 8 with a height of 112 has
    // its bottom at 119, and with a gap of 8 the next piece starts at 128.
    place_if_valid(info_frame_, gap, files_frame_->geometry().bottom() + 1 + gap,
                   files_frame_->width(), info_frame_->height());
    ls_->move(gap, info_frame_->geometry().bottom() + 1 + gap);
    // As wide as the window allows, so a long report shows as much as it can.
    set_width(ls_, width - 2 * gap);
    const int buttons_top = ls_->geometry().bottom() + 1 + gap;
    // Puts the pair against the right edge. With buttons 73 wide, a gap of 8 and a window of 343,
    // OK starts at 343 - 146 - 16 = 181 and Cancel at 262, ending at 335, one gap from the edge.
    cbo_->move(width - cbo_->width() - cbc_->width() - 2 * gap, buttons_top);
    cbc_->move(cbo_->geometry().right() + 1 + gap, buttons_top);
    place_if_valid(pb_, gap, cbo_->geometry().bottom() + 1 + gap, width - 2 * gap, pb_->height());
}

// Tells the user of the first broken rule itself, so callers only set the status line and stop.
// The state of Seal goes along because it decides which rules apply.
bool MergeForm::validate_fields() {
    const auto problem = validate_merge_fields(text_of(tbn_), text_of(tbp_), text_of(tbr_),
                                               text_of(tbs_), cseal_->isChecked());
    if (!problem)
        return true;
    MessageBox::show(this, QString::fromStdString(problem->message), QStringLiteral("Error"),
                     BoxIcon::error);
    focus_field(problem->field);
    return false;
}

// MergeField has no value for the re-enter field, so the focus is never sent there.
void MergeForm::focus_field(MergeField field) {
    switch (field) {
    case MergeField::name:
        tbn_->setFocus(Qt::OtherFocusReason);
        break;
    case MergeField::password:
        tbp_->setFocus(Qt::OtherFocusReason);
        break;
    case MergeField::save_to:
        tbs_->setFocus(Qt::OtherFocusReason);
        break;
    }
}

void MergeForm::ok_clicked() {
    // The job lets events run, so OK can be clicked again before this call returns; without this a
    // second job would start inside the first.
    if (job_running_)
        return;
    ls_->setText(QStringLiteral("Verifying fields and stuff"));
    if (!validate_fields()) {
        ls_->setText(status_field_error);
        return;
    }
    // The request holds copies of the texts and ticks, so changes made in the dialog while the job
    // runs do not reach it.
    MergeRequest request;
    request.name = text_of(tbn_);
    request.password = text_of(tbp_);
    request.hide_name = cn_->isChecked();
    request.hide_count = cnof_->isChecked();
    request.hide_names = cfn_->isChecked();
    request.hide_sizes = cfs_->isChecked();
    request.seal = cseal_->isChecked();
    request.include_hidden = chid_->isChecked();
    request.remove_sources = crem_->isChecked();
    request.target_path = text_of(tbs_);
    // Copied rather than moved: after an ending that keeps the dialog open, OK can be clicked
    // again and needs the same queue.
    request.entries = queue_;
    job_running_ = true;
    DialogJobUi ui(this, ls_, pb_);
    const MergeOutcome outcome = run_merge_job(request, ui);
    // Clicks and closes that waited while the job's last stretch ran are spent while it still
    // counts as running, under the job's last status.
    ui.let_events_run(false);
    // Cancel and closing work again from here on, which matters for the endings that match neither
    // branch below and leave the dialog open with its fields as they were.
    job_running_ = false;
    tell_what_the_job_left(outcome);
    if (outcome.ending == MergeEnding::success)
        done(QDialog::Accepted);
    else if (outcome.ending == MergeEnding::close_dialog)
        done(QDialog::Rejected);
}

// The job tells of each file it left out as it goes; what it left behind as a whole is told
// here, once, after its own last word.
void MergeForm::tell_what_the_job_left(const MergeOutcome& outcome) {
    // Only where the listing ran to its end and its result stands: after a failure the user
    // merges again, and hears of them then.
    const bool listed =
        outcome.ending == MergeEnding::success || outcome.ending == MergeEnding::close_dialog;
    if (listed && !outcome.hidden_left_out.empty())
        MessageBox::show(this,
                         QString::fromStdString(hidden_notice(outcome.hidden_left_out)) +
                             QStringLiteral("\r\nTick \"") + include_hidden_text +
                             QStringLiteral("\" to pack them too."),
                         QString(), BoxIcon::information);
    // Told whatever the ending, unlike the hidden files: originals that stayed behind concern the
    // user after a failure as well.
    if (!outcome.sources_kept.empty())
        MessageBox::show(this, QString::fromStdString(kept_notice(outcome.sources_kept)),
                         QStringLiteral("Error"), BoxIcon::error);
}

void MergeForm::set_as_default_clicked() {
    if (job_running_)
        return;
    // The same rules as for OK, so what is stored as default has passed them once, including the
    // re-entered password.
    if (!validate_fields()) {
        ls_->setText(status_field_error);
        return;
    }
    // The keys must match those in read_defaults. The re-entered password is left out, as it is
    // filled from "pw" there.
    const std::pair<const char*, QString> values[] = {
        {"name", tbn_->text()},
        {"pw", tbp_->text()},
        {"hname", flag_text(cn_->isChecked())},
        {"hfnum", flag_text(cnof_->isChecked())},
        {"hfname", flag_text(cfn_->isChecked())},
        {"hfsize", flag_text(cfs_->isChecked())},
        {"savepath", tbs_->text()},
        {"seal", flag_text(cseal_->isChecked())},
        {"hidden", flag_text(chid_->isChecked())},
        {"removesrc", flag_text(crem_->isChecked())},
    };
    Failure password_failure;
    Failure store_failure;
    // Goes on after a failed write, so one setting that cannot be stored does not keep the others
    // from being stored.
    for (const auto& [key, value] : values) {
        auto failure = write_setting(section, QString::fromLatin1(key), value);
        if (!failure)
            continue;
        // The password's failure is kept apart because the other defaults may well have been
        // stored without it. Of the rest only the first is kept: if "name" and "savepath" both
        // fail, the reason given is that of "name".
        if (QLatin1String(key) == QLatin1String("pw"))
            password_failure = std::move(failure);
        else if (!store_failure)
            store_failure = std::move(failure);
    }
    if (password_failure)
        MessageBox::show(this,
                         QStringLiteral("The default password could not be remembered: ") +
                             QString::fromStdString(password_failure.message()),
                         QStringLiteral("Error"), BoxIcon::error);
    // When both kinds failed, both boxes appear, but the status line reports this one, as "except
    // the password" would then be untrue.
    if (store_failure) {
        MessageBox::show(this,
                         QStringLiteral("The defaults could not be stored: ") +
                             QString::fromStdString(store_failure.message()),
                         QStringLiteral("Error"), BoxIcon::error);
        ls_->setText(QStringLiteral("Error: ") + QString::fromStdString(store_failure.message()));
    } else if (password_failure) {
        ls_->setText(QStringLiteral("Fields set as default, except the password."));
    } else {
        ls_->setText(QStringLiteral("Fields successfully set as default."));
    }
}

void MergeForm::browse_clicked() {
    const auto chosen = FileDialog::save_file_name(
        this, {{QStringLiteral("rux Merger Files (*.rux)"), QStringLiteral("*.rux")},
               {QStringLiteral("All Files (*.*)"), QStringLiteral("*")}});
    // With nothing chosen, the path already in the field stays. A chosen one is only text here and
    // is checked on OK like a typed one.
    if (chosen)
        tbs_->setText(*chosen);
}

void MergeForm::reject() {
    // A running job ends by itself; until then the dialog stays.
    if (job_running_)
        return;
    QDialog::reject();
}

void MergeForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Done at each showing, so the dialog opens on OK even if the focus had been moved to a field
    // before.
    cbo_->setFocus(Qt::OtherFocusReason);
}

void MergeForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Runs for the first size as well as for later ones, so the starting places from
    // create_controls need not fit together exactly.
    lay_out();
}

void MergeForm::closeEvent(QCloseEvent* event) {
    if (job_running_) {
        // A close event counts as accepted unless it is ignored, so returning alone would let the
        // window close under the running job.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void MergeForm::keyPressEvent(QKeyEvent* event) {
    // QDialog would reject the dialog on Escape. Accepting the event ends it here, so it does not
    // travel on to the owner; other keys go to QDialog as usual.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace rux

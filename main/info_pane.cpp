#include "info_pane.h"

#include "rux/open_container.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>

namespace rux {
namespace {

// About 10 ms of work in the box per slice, whatever the header's size.
constexpr qsizetype slice_length = 64 * 1024;
// The box lays out a whole line again for every slice appended to it, so one long line costs
// the square of its length; a longer one is shown up to here, with "…" (rux info shows it all).
constexpr qsizetype longest_shown_line = 1000;

QString with_long_lines_cut(const QString& text) {
    QString shown;
    shown.reserve(std::min(text.size(), slice_length));
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        end = end < 0 ? text.size() : end;
        if (end - start <= longest_shown_line) {
            shown += QStringView(text).sliced(start, end - start);
        } else {
            qsizetype cut = start + longest_shown_line;
            if (text[cut - 1].isHighSurrogate())
                --cut;
            shown += QStringView(text).sliced(start, cut - start);
            shown += QChar(0x2026);
        }
        if (end < text.size())
            shown += QLatin1Char('\n');
        start = end + 1;
    }
    return shown;
}

// The end of the slice from start: after a line break where there is one, never inside a
// pair of surrogates.
qsizetype slice_end(const QString& text, qsizetype start) {
    const qsizetype end = std::min(text.size(), start + slice_length);
    if (end == text.size())
        return end;
    const qsizetype line_end = text.lastIndexOf(QLatin1Char('\n'), end - 1);
    if (line_end >= start)
        return line_end + 1;
    return text[end - 1].isHighSurrogate() ? end - 1 : end;
}

// What the kind's password is worth, in the window's words; nothing when the file did not read
// as a container of either kind.
QString kind_text(const PaneReading& reading) {
    if (!reading.pane.valid)
        return {};
    return reading.kind == ContainerKind::sealed
               ? QStringLiteral("Sealed: encrypted, opens with its password")
               : QStringLiteral(
                     "Scrambled: not encrypted \u2014 anyone who knows the format can read it");
}

} // namespace

InfoPane::InfoPane(QPlainTextEdit* box, QLabel* kind_line)
    : QObject(box), box_(box), kind_line_(kind_line) {
    // One read at a time: superseded requests never start, so the newest waits for one at most.
    pool_.setMaxThreadCount(1);
    filler_.setInterval(0);
    connect(&filler_, &QTimer::timeout, this, &InfoPane::fill_slice);
}

InfoPane::~InfoPane() {
    latest_ = 0;
    pool_.clear();
    pool_.waitForDone();
}

void InfoPane::show(const std::string& path) {
    forget();
    const quint64 generation = latest_;
    waiting_ = true;
    pool_.start([this, path, generation] {
        if (latest_.load() != generation)
            return;
        // The box shows LF line breaks: it would show a CR. A sealed container shows its
        // public header alone.
        const PaneReading reading = read_pane(path, "\n");
        const QString text = with_long_lines_cut(QString::fromStdString(reading.pane.text));
        const QString kind = kind_text(reading);
        if (latest_.load() != generation)
            return;
        QMetaObject::invokeMethod(
            this, [this, generation, text, kind] { take(generation, text, kind); },
            Qt::QueuedConnection);
    });
}

void InfoPane::forget() {
    ++latest_;
    waiting_ = false;
    filler_.stop();
    text_.clear();
    filled_ = 0;
    box_->document()->setUndoRedoEnabled(true);
}

bool InfoPane::busy() const {
    return waiting_ || filler_.isActive() || pool_.activeThreadCount() > 0;
}

void InfoPane::take(quint64 generation, const QString& text, const QString& kind) {
    if (generation != latest_ || !waiting_)
        return;
    waiting_ = false;
    kind_line_->setText(kind);
    text_ = text;
    filled_ = 0;
    // Slices would each leave a step to undo.
    box_->document()->setUndoRedoEnabled(false);
    fill_slice();
    if (filled_ < text_.size())
        filler_.start();
}

void InfoPane::fill_slice() {
    const qsizetype end = slice_end(text_, filled_);
    QTextCursor end_of_box(box_->document());
    end_of_box.movePosition(QTextCursor::End);
    end_of_box.insertText(text_.mid(filled_, end - filled_));
    filled_ = end;
    if (filled_ < text_.size())
        return;
    filler_.stop();
    text_.clear();
    filled_ = 0;
    box_->document()->setUndoRedoEnabled(true);
}

} // namespace rux

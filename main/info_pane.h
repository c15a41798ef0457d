#pragma once
// The information pane's text box, filled without holding up the window: the header is read
// on a thread of its own, and a long text goes into the box in slices with events between
// them; a line longer than 1,000 characters is cut, with "…". A newer selection supersedes
// an older read or fill. The same read gives the container's kind, for the line beside it.

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <string>

class QLabel;
class QPlainTextEdit;

namespace rux {

class InfoPane : public QObject {
    Q_OBJECT
public:
    /// Fills box, and kind_line with what the container's kind protects (nothing for a file
    /// that is no container); it never empties either by itself.
    InfoPane(QPlainTextEdit* box, QLabel* kind_line);
    /// Waits for the read in progress, if any; nothing more reaches the box.
    ~InfoPane() override;

    /// Reads the pane's text of the container at path (native bytes) and fills the box with it,
    /// unless show() or forget() is called again first.
    void show(const std::string& path);
    /// The text still to come is no longer wanted.
    void forget();
    /// True while a read runs or the latest text has not reached the box in full.
    bool busy() const;

private:
    void take(quint64 generation, const QString& text, const QString& kind);
    void fill_slice();

    QPlainTextEdit* box_;
    QLabel* kind_line_;
    QThreadPool pool_;
    // Only the latest read is wanted; older ones still waiting for the thread are skipped.
    std::atomic<quint64> latest_{0};
    QString text_;
    qsizetype filled_ = 0;
    bool waiting_ = false;
    QTimer filler_;
};

} // namespace rux

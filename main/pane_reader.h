#pragma once
// The information pane's reading, off the window's thread: a big header never holds up the
// window, and a newer selection supersedes an older read.

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <string>

namespace rux {

class PaneReader : public QObject {
    Q_OBJECT
public:
    explicit PaneReader(QObject* parent = nullptr);
    /// Waits for the read in progress, if any; nothing is announced any more.
    ~PaneReader() override;

    /// Reads the pane's text of the container at path (native bytes); ready() tells it, unless
    /// another read or a cancel() came first.
    void read(const std::string& path);
    /// The last read's text is no longer wanted.
    void cancel();
    /// True while a read that is still wanted has not been announced.
    bool busy() const { return wanted_ != announced_; }

signals:
    /// The text of the latest read, on the window's thread.
    void ready(const QString& text);

private:
    void announce(quint64 generation, const QString& text);

    QThreadPool pool_;
    // Only the latest read is wanted; older ones still waiting for the thread are skipped.
    std::atomic<quint64> latest_{0};
    quint64 wanted_ = 0;
    quint64 announced_ = 0;
};

} // namespace rux

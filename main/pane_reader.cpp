#include "pane_reader.h"

#include "rux/readers.h"

namespace rux {

PaneReader::PaneReader(QObject* parent) : QObject(parent) {
    // One read at a time: superseded requests never start, so the newest waits for one at most.
    pool_.setMaxThreadCount(1);
}

PaneReader::~PaneReader() {
    latest_ = 0;
    pool_.clear();
    pool_.waitForDone();
}

void PaneReader::read(const std::string& path) {
    const quint64 generation = ++latest_;
    wanted_ = generation;
    pool_.start([this, path, generation] {
        if (latest_.load() != generation)
            return;
        // The pane shows LF line breaks: its text box would show a CR.
        const QString text = QString::fromStdString(pane_text(path, "\n").text);
        if (latest_.load() != generation)
            return;
        QMetaObject::invokeMethod(
            this, [this, generation, text] { announce(generation, text); }, Qt::QueuedConnection);
    });
}

void PaneReader::cancel() {
    wanted_ = announced_ = ++latest_;
}

void PaneReader::announce(quint64 generation, const QString& text) {
    if (generation != wanted_)
        return;
    announced_ = generation;
    emit ready(text);
}

} // namespace rux

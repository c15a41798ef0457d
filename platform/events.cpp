#include "events.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace rux {

void let_events_run(bool frequent) {
    static QElapsedTimer since_last;
    constexpr qint64 frequent_interval_ms = 30;
    if (frequent && since_last.isValid() && since_last.elapsed() < frequent_interval_ms)
        return;
    since_last.start();
    QCoreApplication::processEvents();
}

} // namespace rux

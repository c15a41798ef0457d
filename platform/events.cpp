/*
 * Runs pending Qt events on demand and holds its callers to one shared timer, so an unconditional
 * run also postpones the next frequent one.
 */
#include "events.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace rux {
namespace {

QElapsedTimer& since_last_run() {
    static QElapsedTimer since_last;
    return since_last;
}

} // namespace

bool frequent_events_due() {
    const QElapsedTimer& since_last = since_last_run();
    return !since_last.isValid() || since_last.elapsed() >= frequent_events_interval_ms;
}

void let_events_run(bool frequent) {
    if (frequent && !frequent_events_due())
        return;
    // Restarted before the events run, so their own duration counts towards the interval.
    since_last_run().start();
    QCoreApplication::processEvents();
}

} // namespace rux

#pragma once
// Letting pending window events run from inside a long job.

namespace rux {

// Runs pending events now. With frequent, at most every few milliseconds: tight loops call
// it once per file, and a repaint that often only costs time.
void let_events_run(bool frequent = false);

} // namespace rux

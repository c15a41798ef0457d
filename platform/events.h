#pragma once
// Letting pending window events run from inside a long job.

namespace rux {

// How often frequent calls let events run at most.
inline constexpr int frequent_events_interval_ms = 30;

// Runs pending events now. With frequent, at most every frequent_events_interval_ms: tight
// loops call it once per file, and a repaint that often only costs time.
void let_events_run(bool frequent = false);

// Whether let_events_run(true) would run events now, so that what is to be painted can be
// brought up to date just before, and only then.
bool frequent_events_due();

} // namespace rux

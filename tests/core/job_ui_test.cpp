// A text bar's number: where a job's progress stands in its range, for any 64-bit range.

#include "rux/job_ui.h"

#include <climits>
#include <cstdint>
#include <gtest/gtest.h>

namespace {

TEST(ProgressPercent, AnyRangeGivesItsShareWithoutOverflow) {
    const struct {
        std::int64_t minimum;
        std::int64_t maximum;
        std::int64_t value;
        int percent;
    } cases[] = {
        {0, 200, 50, 25},
        {0, 200, 200, 100},
        {0, 200, 300, 100},
        {0, 200, -5, 0},
        {100, 300, 200, 50},
        {0, 0, 0, 100},
        {5, 1, 3, 100},
        // A sealed file of 4 GiB and a byte, and containers far past what done * 100 holds.
        {0, 4294967297, 4294967296, 99},
        {0, 4294967297, 4294967297 / 2, 49},
        {0, INT64_MAX, INT64_MAX / 2, 49},
        {0, INT64_MAX, INT64_MAX / 4 * 3, 74},
        {0, INT64_MAX, INT64_MAX, 100},
        {INT64_MIN, INT64_MAX, 0, 50},
        {0, std::int64_t{1} << 60, (std::int64_t{1} << 60) - 1, 99},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rux::progress_percent(c.minimum, c.maximum, c.value), c.percent)
            << c.minimum << " to " << c.maximum << " at " << c.value;
}

} // namespace

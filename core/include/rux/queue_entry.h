#pragma once

#include <string>
#include <vector>

namespace rux {

// One merge queue entry: a full path whose last part is a file name, a pattern or "*", and
// its tag, "c" for its folder only, "r" with every folder below it.
struct QueueEntry {
    std::string text;
    std::string tag;
    bool operator==(const QueueEntry&) const = default;
};
using Queue = std::vector<QueueEntry>;

} // namespace rux

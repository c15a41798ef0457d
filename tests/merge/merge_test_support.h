#pragma once
// What the merge tests share: a JobUi that records, and a reader of finished containers.

#include "rux/job_ui.h"
#include "support/recording_ui.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rux::test {

struct StoredFile {
    std::string name; // Windows-1252 bytes, as stored
    std::string contents;
    bool operator==(const StoredFile&) const = default;
};

struct ReadContainer {
    std::string password;
    int flags = -1;
    std::string name;
    std::vector<StoredFile> files;
};

// Reads a container back; nothing unless its header is well formed and its body holds
// exactly the bytes its records promise.
std::optional<ReadContainer> read_container(const std::string& path);

// A mode's permission bits.
unsigned permissions_of(const std::string& path);

} // namespace rux::test

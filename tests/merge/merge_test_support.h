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

// Runs work in a child process as the unprivileged user nobody (CI runs as root, for whom
// permission bits do not hold) and gives back the text it returned. Nothing when this
// process cannot change its user.
std::optional<std::string> run_as_nobody(const std::function<std::string()>& work);

} // namespace rux::test

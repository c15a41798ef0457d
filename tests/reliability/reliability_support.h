#pragma once
// What the hostile-input, fault and secret suites share: running `rux` as a child process,
// building containers byte by byte, recording a job's dialogue, and looking at what is on disk.

#include "rux/job_ui.h"
#include "support/recording_ui.h"

#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rux::test {

struct CliRun {
    int exit_code = -1;
    bool crashed = false;
    bool timed_out = false;
    std::string out;
    std::string err;
};

struct CliOptions {
    std::string input; // standard input
    int timeout_ms = 120000;
    std::optional<std::int64_t> file_size_limit; // RLIMIT_FSIZE in bytes, SIGXFSZ ignored
    std::string working_folder;
};

// Runs `rux` with these arguments and waits for it (killing it at the timeout).
CliRun run_rux(const QStringList& arguments, const CliOptions& options = {});
// A readable account of a run for failure messages.
std::string describe(const CliRun& run);

// The stored form of a logical stream: every byte with its halves exchanged.
std::string scrambled(std::string logical);
// A logical container: password!flags!name!records!! and the body.
struct Record {
    std::string stored_name;
    std::string size_text;
};
std::string logical_container(const std::string& password, const std::string& flags,
                              const std::string& name, const std::vector<Record>& records,
                              const std::string& body);

// Every entry below folder (files, folders, links), as sorted relative paths; folders end
// with "/".
std::vector<std::string> snapshot(const std::string& folder);
// Entries of after that are not in before and do not lie under inside (a relative folder).
std::vector<std::string> added_outside(const std::vector<std::string>& before,
                                       const std::vector<std::string>& after,
                                       const std::string& inside);

// True when the file holds these bytes anywhere; read in chunks, so large files are fine.
bool file_contains(const std::string& path, const std::string& needle);
// Every regular file below folder that holds the bytes, as relative paths.
std::vector<std::string> files_containing(const std::string& folder, const std::string& needle);

} // namespace rux::test

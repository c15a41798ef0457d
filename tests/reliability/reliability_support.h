#pragma once
// What the hostile-input, fault and secret suites share: building containers byte by byte,
// recording a job's dialogue, and looking at what is on disk.

#include "rux/job_ui.h"
#include "support/recording_ui.h"
#include "support/rux_runner.h"
#include "support/stored_files.h"

#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rux::test {

// `rux` runs through the shared runner.
using CliRun = RuxRun;
using CliOptions = RuxOptions;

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

/*
 * Collects a process's guard settings from three entries under /proc. An entry that cannot be read
 * leaves its field at the default.
 */
#include "support/process_guard_state.h"

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace rux::test {

GuardState guard_state_of(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    GuardState state;
    struct stat entry {};
    if (::stat((proc + "/status").c_str(), &entry) == 0)
        state.proc_owner = entry.st_uid;

    const std::string core_line = "Max core file size";
    std::ifstream limits(proc + "/limits");
    for (std::string line; std::getline(limits, line);) {
        if (line.rfind(core_line, 0) != 0)
            continue;
        // After the label come soft limit, hard limit and unit: "0 unlimited bytes" gives "0
        // unlimited".
        std::istringstream fields(line.substr(core_line.size()));
        std::string soft;
        std::string hard;
        fields >> soft >> hard;
        state.core_size_limit = soft + " " + hard;
    }

    std::ifstream status(proc + "/status");
    for (std::string line; std::getline(status, line);) {
        // The mask is hexadecimal, with signal n at bit n - 1. Where SIGXFSZ is 25, a mask of
        // 1000000 has bit 24 set and gives true.
        if (line.rfind("SigIgn:", 0) == 0)
            state.ignores_file_size_signal =
                (std::stoull(line.substr(7), nullptr, 16) >> (SIGXFSZ - 1)) & 1;
    }
    return state;
}

} // namespace rux::test

#pragma once
// What /proc shows of a running program's process guard: whether it can be dumped, its core
// size limit, whether SIGXFSZ is ignored.

#include <string>
#include <sys/types.h>

namespace rux::test {

struct GuardState {
    /// A process that is not dumpable has its /proc entries owned by root, whoever runs it.
    uid_t proc_owner = static_cast<uid_t>(-1);
    /// "soft hard" as /proc/PID/limits gives them ("0 0" when no core file can be written).
    std::string core_size_limit;
    bool ignores_file_size_signal = false;
};

GuardState guard_state_of(pid_t pid);

} // namespace rux::test

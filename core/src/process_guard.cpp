#include "rux/process_guard.h"

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace rux {

void guard_process() {
    // Not dumpable also keeps other processes of the same user from reading this one's
    // memory through ptrace or /proc.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

} // namespace rux

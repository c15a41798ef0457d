/*
 * Runs a callback with the rights of user and group 65534. For root, the folder is first handed to
 * that account, then a worker thread gives up its own credentials and calls the callback while the
 * caller waits in join. If either preparation fails, its reason is returned and the callback is
 * not run.
 */
#include "unprivileged.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace rux::test {

namespace {

constexpr uid_t unprivileged_user = 65534;
constexpr gid_t unprivileged_group = 65534;

std::string hand_over(const std::string& folder) {
    std::error_code error;
    auto own = [](const fs::path& path) {
        // lchown changes a symbolic link itself, so a link in the folder does not give its target
        // away.
        return ::lchown(path.c_str(), unprivileged_user, unprivileged_group) == 0;
    };
    if (!own(folder))
        return "cannot hand " + folder + " over: " + std::strerror(errno);
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (!own(it->path()))
            return "cannot hand " + it->path().string() + " over: " + std::strerror(errno);
    }
    return error ? "cannot walk " + folder + ": " + error.message() : "";
}

// glibc's setresuid and friends change every thread of the process; the bare system calls
// change only the calling one.
std::string drop_this_threads_rights() {
    // The user id goes last: without root's user id the two group calls would be refused.
    if (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
        ::syscall(SYS_setresgid, unprivileged_group, unprivileged_group, unprivileged_group) != 0 ||
        ::syscall(SYS_setresuid, unprivileged_user, unprivileged_user, unprivileged_user) != 0)
        return std::string("cannot become an unprivileged user: ") + std::strerror(errno);
    return "";
}

} // namespace

std::string run_unprivileged(const std::string& folder, const std::function<void()>& work) {
    if (::geteuid() != 0) {
        work();
        return "";
    }
    if (std::string refused = hand_over(folder); !refused.empty())
        return refused;
    std::string refused;
    std::exception_ptr thrown;
    std::thread worker([&] {
        refused = drop_this_threads_rights();
        if (!refused.empty())
            return;
        // An exception that leaves a thread's function ends the process, so it is carried to the
        // calling thread and rethrown there.
        try {
            work();
        } catch (...) {
            thrown = std::current_exception();
        }
    });
    worker.join();
    if (thrown)
        std::rethrow_exception(thrown);
    return refused;
}

} // namespace rux::test

// `rux mount`: a container's files as a read-only folder, until it is unmounted
// (fusermount3 -u FOLDER) or a stop signal comes.

#include "commands.h"
#include "container_input.h"
#include "container_mount.h"
#include "output.h"
#include "stop_signals.h"
#include "unlocking.h"

#include <atomic>
#include <filesystem>
#include <memory>

namespace rux::cli {
namespace {

// Mounts an unlocked container and serves it until it is unmounted or a stop signal comes.
// run_mount does the cheap refusals first, then opens the container, mounts it, goes to the
// background unless told otherwise, and stays in serve(). The serving pointer links the stop hook,
// a plain function, to the ContainerMount that lives on run_mount's stack.
const CommandSpec mount_spec{
    "mount",
    "CONTAINER FOLDER",
    "Shows the container's files, with their folders, read-only in FOLDER until it is "
    "unmounted with fusermount3 -u FOLDER or a stop signal comes.",
    {admin_option,
     password_stdin_option,
     password_file_option,
     {"foreground", 'f', nullptr, "stay in the foreground instead of going on in the background"}},
    2,
    2,
    "FOLDER is an empty folder of yours. Only you can enter the mount; its files are\n"
    "read-only, nothing is written anywhere, and a read that touches damage fails with an\n"
    "I/O error. Needs FUSE (/dev/fuse and fusermount3, Debian package fuse3).\n",
};

// Null except while run_mount is serving, so end_serving does nothing outside that stretch.
std::atomic<ContainerMount*> serving{nullptr};

void end_serving() {
    if (ContainerMount* mount = serving.load())
        mount->end_from_signal();
}

} // namespace

int run_mount(std::span<char*> args) {
    const ParseResult parsed = parse_command_line(mount_spec, args);
    if (!parsed.command)
        return parsed.exit_status;
    const ParsedCommand& command = *parsed.command;
    set_verbosity(command.verbosity);
    const std::vector<std::string> operands = command.operands();
    if (const auto problem = password_option_problem(mount_spec, command, &operands[0]))
        return *problem;
    if (is_standard_input(operands[0]))
        return usage_problem(mount_spec, "a mount reads the container at any offset: standard "
                                         "input cannot be mounted");
    // Asked before open_container, so no password is typed when mounting is impossible anyway.
    if (const Failure unavailable = mounting_available()) {
        report_error("cannot mount: " + unavailable.message());
        return exit_failure;
    }
    std::error_code error;
    // Made absolute against the current working folder, then tidied as text: "../m" in /home/u
    // becomes /home/m, without looking at links.
    const std::string folder = std::filesystem::absolute(operands[1], error).lexically_normal();
    int status = exit_ok;
    const std::unique_ptr<UnlockedContainer> opened = open_container(operands[0], command, status);
    if (!opened)
        return status;
    // Declared after opened, so it is destroyed first and the container outlives the mount on
    // every return.
    ContainerMount mount(*opened);
    for (const std::string& message : mount.left_out())
        warn(escape_for_terminal(message));
    if (const Failure failure = mount.mount(folder)) {
        report_error(failure.message());
        return exit_failure;
    }
    say_status("Mounted " + escape_for_terminal(opened->name()) + " at " +
               escape_for_terminal(folder) + ".");
    // Whoever waits for the mount (a script, a test) hears of it now, not at the end.
    flush_messages();
    // Comes after mounting, so a failed mount is still reported with its exit status in the
    // foreground.
    if (!command.has("foreground")) {
        if (const Failure failure = mount.go_to_background()) {
            report_error(failure.message());
            return exit_failure;
        }
    }
    // Set before the hook, so end_serving finds the mount from its first call on.
    serving = &mount;
    on_stop_signal(end_serving);
    // A stop that came before the hook was set ends the serving at once.
    if (stop_signal() != 0)
        mount.end_from_signal();
    const Failure served = mount.serve();
    // The reverse order of the setup: the hook goes first, then the pointer, both before mount is
    // destroyed at the return.
    on_stop_signal(nullptr);
    serving = nullptr;
    // Tested before served, so a requested stop is reported as a stop even if serve() also
    // returned a failure.
    if (stop_signal() != 0)
        return stopped("the container was unmounted");
    if (served) {
        report_error(served.message());
        return exit_failure;
    }
    return exit_ok;
}

} // namespace rux::cli

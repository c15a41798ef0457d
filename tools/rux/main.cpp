// rux: merge, inspect and extract .rux containers from a terminal.

#include "commands.h"
#include "output.h"
#include "rux/process_guard.h"
#include "stop_signals.h"

#include <csignal>
#include <new>
#include <string>
#include <string_view>

namespace rux::cli {
namespace {

constexpr const char* general_help =
    "Usage: rux COMMAND [OPTION]... [OPERAND]...\n"
    "Merges files into a .rux container, shows its header, and extracts it again.\n"
    "\n"
    "Commands:\n"
    "  merge OUTPUT.rux [-r] ENTRY...    pack files, patterns and folders into it\n"
    "  add CONTAINER [-r] ENTRY...       add files to it\n"
    "  remove CONTAINER NAME...          remove stored files from it\n"
    "  info CONTAINER                    show what its creator left visible\n"
    "  list CONTAINER                    list every stored file (needs the password)\n"
    "  extract CONTAINER FOLDER [NAME]... write the stored files into FOLDER\n"
    "  cat CONTAINER NAME                write one stored file to standard output\n"
    "  test CONTAINER                    read and verify it all, writing nothing\n"
    "  mount CONTAINER FOLDER            show its files read-only in FOLDER (FUSE)\n"
    "  set-admin-password                set the password that opens every container\n"
    "\n"
    "'rux COMMAND --help' shows a command's options; 'man rux' has the details.\n"
    "CONTAINER or OUTPUT.rux '-' is standard input or output.\n"
    "Exit status: 0 done, 1 usage error, 2 failed (nothing written), 3 wrong\n"
    "password, 4 done with files left out (each named on standard error).\n";

using Command = int (*)(std::span<char*>);

struct NamedCommand {
    std::string_view name;
    Command run;
};

constexpr NamedCommand commands[] = {
    {"merge", run_merge},   {"add", run_add},
    {"remove", run_remove}, {"info", run_info},
    {"list", run_list},     {"extract", run_extract},
    {"cat", run_cat},       {"test", run_test},
    {"mount", run_mount},   {"set-admin-password", run_set_admin_password},
};

int run(int argc, char** argv) {
    // Must come before the span below: with argc 1, argc - 2 would be -1 and turn into a huge
    // size. With argc 2 the span is simply empty.
    if (argc < 2) {
        report_error("no command given; 'rux --help' lists them");
        return exit_usage;
    }
    const std::string_view word = argv[1];
    const std::span<char*> rest(argv + 2, static_cast<std::size_t>(argc - 2));
    if (word == "--help" || word == "-h" || word == "help") {
        // "rux help merge" is "rux merge --help".
        if (word == "help" && argc == 3) {
            // A writable array, because commands take char* and a string literal is const. If the
            // name after "help" matches no command, the general help is printed instead.
            char help_option[] = "--help";
            char* help_args[] = {help_option};
            for (const NamedCommand& command : commands) {
                if (command.name == argv[2])
                    return command.run(std::span<char*>(help_args));
            }
        }
        return print_result(general_help);
    }
    if (word == "--version" || word == "-V")
        return print_result("rux (Rux Files Merger) " RUX_VERSION "\n");
    for (const NamedCommand& command : commands) {
        if (command.name == word) {
            // Set before the command runs, so that even its first message begins with, say, "rux
            // merge: ".
            set_message_prefix("rux " + std::string(word) + ": ");
            return command.run(rest);
        }
    }
    if (word.starts_with("-"))
        report_error("unknown option '" + std::string(word) + "'; 'rux --help' shows the usage");
    else
        report_error("unknown command '" + std::string(word) + "'; 'rux --help' lists them");
    return exit_usage;
}

} // namespace

int stopped(const std::string& what_is_left) {
    // Expects that a stop signal has arrived, since its name goes into the message. The caller
    // passes the result up, and guarded_main turns it into the signal's own end of the process.
    report_error("stopped by " + signal_name(stop_signal()) + "; " + what_is_left);
    return exit_stopped;
}

} // namespace rux::cli

namespace {

int guarded_main(int argc, char** argv) {
    using namespace rux::cli;
    rux::open_closed_standard_streams();
    rux::guard_process();
    // A closed pipe is a write that fails with EPIPE, told and handled where it happens.
    std::signal(SIGPIPE, SIG_IGN);
    catch_stop_signals();
    int status = run(argc, argv);
    // A stop signal that ended a wait shows as a failure where it came.
    if (status != exit_ok && status != exit_stopped && stop_signal() != 0)
        status = stopped("nothing was written");
    if (status == exit_stopped)
        end_by_stop_signal();
    flush_messages();
    return status;
}

} // namespace

// The readers report running out of memory themselves; this is the net for everything else.
int main(int argc, char** argv) {
    // Only std::bad_alloc is caught; another exception that gets this far terminates the process.
    try {
        return guarded_main(argc, argv);
    } catch (const std::bad_alloc&) {
        rux::cli::report_out_of_memory();
        return rux::cli::exit_failure;
    }
}

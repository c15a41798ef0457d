// rux add and rux remove: a container written again with files added or left out, its old
// contents streamed from its body into the new one, which then takes its place by rename.

#include "command_line.h"
#include "commands.h"
#include "container_input.h"
#include "merge_entries.h"
#include "merge_job.h"
#include "output.h"
#include "passwords.h"
#include "rux/open_container.h"
#include "stop_signals.h"
#include "unlocking.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace rux::cli {
namespace {

const char* const rewrite_details =
    "The container is written again beside itself and then takes the old one's place, so\n"
    "the old one stays whole after any failure or stop. Its display name and hide flags\n"
    "stay; a sealed container gets a new salt and new keys under the password typed to\n"
    "open it, and an admin slot only when an admin key is configured now.\n";

const CommandSpec add_spec{
    "add",
    "CONTAINER [-r] ENTRY...",
    "Adds the files of each ENTRY to CONTAINER.",
    {
        {.long_name = "recursive",
         .short_name = 'r',
         .value = "ENTRY",
         .help = "add ENTRY and every folder below it",
         .list = true},
        {"hidden", 0, nullptr, "add hidden files and folders (a leading \".\") too"},
        {"replace", 0, nullptr,
         "a file whose name the container already holds takes the stored one's place"},
        password_stdin_option,
        password_file_option,
    },
    1,
    SIZE_MAX,
    "An ENTRY is as for rux merge: a file, a quoted pattern or a folder. A name already in\n"
    "the container is refused, and nothing is written, unless --replace is given.\n",
};

const CommandSpec remove_spec{
    "remove",
    "CONTAINER NAME...",
    "Removes the stored files NAME from CONTAINER.",
    {password_stdin_option, password_file_option},
    2,
    SIZE_MAX,
    "A NAME is a stored name as rux list shows it (\\ or / between folders); a folder's\n"
    "name stands for every file below it. A NAME that is not in the container is an error,\n"
    "and nothing is written.\n",
};

// The file system gives a replaced container's blocks back when its last descriptor closes,
// which for a large one takes a while. A child holds this process's descriptors and lets
// them go once it has ended, so rux returns as soon as the new container is in place.
void release_old_container_after_exit() {
    int ended[2];
    if (::pipe2(ended, O_CLOEXEC) != 0)
        return;
    const pid_t child = ::fork();
    if (child == 0) {
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            std::signal(signal_number, SIG_DFL);
        // Whoever reads what rux writes hears its end when rux ends, not when the child does.
        for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, ended[1]})
            ::close(fd);
        char byte = 0;
        while (::read(ended[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    // The write end stays open until this process ends.
    ::close(ended[0]);
}

// The container itself, not a link to it: the link stays and points to the new one.
std::string container_path(const std::string& operand) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(operand, error);
    return error ? absolute_path(operand) : real.string();
}

// The container opened with the password typed, and the request that writes it again under
// that password. The typed copy is wiped on return: before the child that outlives rux is made.
std::unique_ptr<UnlockedContainer> open_for_rewrite(const std::string& path,
                                                    const ParsedCommand& command,
                                                    MergeRequest& request, int& status) {
    Secret typed;
    std::unique_ptr<UnlockedContainer> container = open_container(path, command, status, &typed);
    if (container)
        request = rewrite_request(path, *container, typed.text());
    return container;
}

// Runs the rewrite and tells how it went.
int rewrite(const std::string& path, MergeRequest& request, const MergeBase& base) {
    request.base = &base;
    MergeUi ui;
    const MergeOutcome outcome = run_merge_job(request, ui);
    wipe(request.password);
    if (outcome.ending == MergeEnding::success) {
        const bool left_out = report_merge_warnings(outcome, path, true);
        say_status(escape_for_terminal(path) + " holds " + std::to_string(outcome.files_stored) +
                   (outcome.files_stored == 1 ? " file." : " files."));
        flush_messages();
        release_old_container_after_exit();
        return left_out ? exit_left_out : exit_ok;
    }
    if (outcome.ending == MergeEnding::stopped)
        return stopped(path + " was left as it was");
    ui.report_closing_status();
    if (!outcome.names_in_base.empty())
        warn("--replace puts the new files in the stored ones' place");
    return exit_failure;
}

// What both commands do first: the command line read, its password options and the
// container operand checked. The command, or nothing with the exit status of the problem.
std::optional<ParsedCommand> read_command(const CommandSpec& spec, std::span<char*> args,
                                          int& status) {
    ParseResult parsed = parse_command_line(spec, args);
    status = parsed.exit_status;
    if (!parsed.command)
        return std::nullopt;
    set_verbosity(parsed.command->verbosity);
    const std::string container = parsed.command->operands()[0];
    std::optional<int> problem = password_option_problem(spec, *parsed.command, &container);
    if (!problem && is_standard_input(container))
        problem = usage_problem(spec, "a container is written again in place: standard input "
                                      "cannot be");
    if (problem) {
        status = *problem;
        return std::nullopt;
    }
    return std::move(parsed.command);
}

} // namespace

int run_add(std::span<char*> args) {
    int status = exit_ok;
    const std::optional<ParsedCommand> parsed = read_command(add_spec, args, status);
    if (!parsed)
        return status;
    const ParsedCommand& command = *parsed;
    const std::vector<std::string> operands = command.operands();
    Queue entries;
    if (!entries_after_first_operand(command, entries))
        return exit_failure;
    if (entries.empty())
        return usage_problem(add_spec, "no ENTRY to add");

    const std::string path = container_path(operands[0]);
    MergeRequest request;
    const std::unique_ptr<UnlockedContainer> container =
        open_for_rewrite(path, command, request, status);
    if (!container)
        return status;
    request.entries = std::move(entries);
    request.include_hidden = command.has("hidden");
    const MergeBase base{container.get(), {}, command.has("replace")};
    return rewrite(path, request, base);
}

int run_remove(std::span<char*> args) {
    int status = exit_ok;
    const std::optional<ParsedCommand> parsed = read_command(remove_spec, args, status);
    if (!parsed)
        return status;
    const ParsedCommand& command = *parsed;
    const std::vector<std::string> operands = command.operands();

    const std::string path = container_path(operands[0]);
    MergeRequest request;
    const std::unique_ptr<UnlockedContainer> container =
        open_for_rewrite(path, command, request, status);
    if (!container)
        return status;
    std::vector<std::size_t> removed;
    bool missing = false;
    for (std::size_t i = 1; i < operands.size(); ++i) {
        const std::vector<std::size_t> found = files_named(container->files(), operands[i]);
        if (found.empty()) {
            report_error(escape_for_terminal(operands[i]) + " is not in the container");
            missing = true;
        }
        removed.insert(removed.end(), found.begin(), found.end());
    }
    if (missing) {
        wipe(request.password);
        return exit_failure;
    }
    std::sort(removed.begin(), removed.end());
    removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
    const MergeBase base{container.get(), std::move(removed), false};
    return rewrite(path, request, base);
}

} // namespace rux::cli

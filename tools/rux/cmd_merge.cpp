// rux merge: the merge dialog's job from a terminal.

#include "commands.h"
#include "merge_fields.h"
#include "merge_job.h"
#include "terminal.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace rux::cli {
namespace {

constexpr const char* merge_usage =
    "usage: rux merge [--name NAME] [--hide LIST] [--overwrite] [--password-stdin] OUTPUT.rux "
    "ENTRY...\n"
    "  ENTRY: a file, a pattern ('dir/*.txt') or a folder, for its folder only;\n"
    "         -r ENTRY (--recursive ENTRY) covers the folders below it as well.\n"
    "  --hide: a comma-separated subset of name,count,names,sizes\n";

struct MergeArguments {
    std::string name;
    bool hide_name = false;
    bool hide_count = false;
    bool hide_names = false;
    bool hide_sizes = false;
    bool overwrite = false;
    bool password_from_stdin = false;
    std::string output;
    Queue entries;
};

int usage_error(const std::string& problem) {
    std::cerr << "rux merge: " << escape_for_terminal(problem) << '\n' << merge_usage;
    return exit_usage;
}

int failure(const std::string& problem) {
    std::cerr << "rux merge: " << escape_for_terminal(problem) << '\n';
    return exit_failure;
}

bool parse_hide_list(const std::string& list, MergeArguments& arguments) {
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string item = list.substr(start, comma - start);
        if (item == "name")
            arguments.hide_name = true;
        else if (item == "count")
            arguments.hide_count = true;
        else if (item == "names")
            arguments.hide_names = true;
        else if (item == "sizes")
            arguments.hide_sizes = true;
        else if (!item.empty())
            return false;
        start = comma + 1;
    }
    return true;
}

// Absolute and lexically tidied; links and ".." against the disk are left alone.
std::string absolute_path(const std::string& path) {
    std::filesystem::path result(path);
    if (result.is_relative()) {
        std::error_code error;
        result = std::filesystem::current_path(error) / result;
    }
    return result.lexically_normal().string();
}

bool is_folder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A folder stands for every file in it.
QueueEntry queue_entry(const std::string& text, bool recursive) {
    std::string path = absolute_path(text);
    if (is_folder(path)) {
        if (path.empty() || path.back() != '/')
            path += '/';
        path += '*';
    }
    return {std::move(path), recursive ? "r" : "c"};
}

struct EntryArgument {
    std::string text;
    bool recursive = false;
};

// Nothing on success; otherwise the usage problem. OUTPUT is the first plain argument; the
// entries keep the order in which they were given.
std::optional<std::string> parse(std::span<char*> args, MergeArguments& arguments) {
    std::vector<EntryArgument> given;
    bool options_ended = false;
    bool have_output = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string arg = args[i];
        const bool has_value = i + 1 < args.size();
        if (options_ended || arg.empty() || arg[0] != '-' || arg == "-") {
            if (have_output)
                given.push_back({arg, false});
            else
                arguments.output = absolute_path(arg);
            have_output = true;
        } else if (arg == "--") {
            options_ended = true;
        } else if (arg == "--name" || arg == "--hide" || arg == "-r" || arg == "--recursive") {
            if (!has_value)
                return arg + " needs a value";
            const std::string value = args[++i];
            if (arg == "--name")
                arguments.name = value;
            else if (arg == "--hide" && !parse_hide_list(value, arguments))
                return "--hide takes a subset of name,count,names,sizes, not '" + value + "'";
            else if (arg == "-r" || arg == "--recursive")
                given.push_back({value, true});
        } else if (arg == "--overwrite") {
            arguments.overwrite = true;
        } else if (arg == "--password-stdin") {
            arguments.password_from_stdin = true;
        } else {
            return "unknown option " + arg;
        }
    }
    if (!have_output)
        return "no output file";
    if (given.empty())
        return "no entry to merge";
    for (const EntryArgument& entry : given)
        arguments.entries.push_back(queue_entry(entry.text, entry.recursive));
    return std::nullopt;
}

bool has_terminal() {
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0)
        return false;
    ::close(tty);
    return true;
}

bool path_exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

struct Passwords {
    std::string password;
    std::string reenter;
};

std::optional<Passwords> read_passwords(bool from_stdin) {
    if (from_stdin) {
        auto line = read_stdin_line();
        if (!line)
            return std::nullopt;
        return Passwords{*line, *line};
    }
    auto password = read_secret("Password: ");
    if (!password)
        return std::nullopt;
    auto reenter = read_secret("Re-enter Password: ");
    if (!reenter)
        return std::nullopt;
    return Passwords{std::move(*password), std::move(*reenter)};
}

volatile std::sig_atomic_t stop_signal = 0;

extern "C" void remember_stop_signal(int signal_number) {
    stop_signal = signal_number;
}

// Ctrl+C and its kin stop the job at its next pause, so that it can remove its temporary file.
void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = remember_stop_signal;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal_number, &action, nullptr);
}

struct Stopped {};

// The status line already says what most boxes say; a terminal hears it once.
class MergeTerminalUi : public TerminalUi {
public:
    void let_events_run(bool) override {
        if (stop_signal != 0)
            throw Stopped{};
    }
    bool stop_requested() override { return stop_signal != 0; }
    void set_status(const std::string& text) override {
        last_status_ = text;
        TerminalUi::set_status(text);
    }
    void show_message(const std::string& text, const std::string& caption, Icon icon) override {
        if (text != last_status_)
            TerminalUi::show_message(text, caption, icon);
    }

private:
    std::string last_status_;
};

} // namespace

int run_merge(std::span<char*> args) {
    for (const char* arg : args) {
        if (std::string_view(arg) == "--help" || std::string_view(arg) == "-h") {
            std::cout << merge_usage;
            return exit_ok;
        }
    }
    MergeArguments arguments;
    if (const auto problem = parse(args, arguments))
        return usage_error(*problem);

    const auto passwords = read_passwords(arguments.password_from_stdin);
    if (!passwords)
        return failure(arguments.password_from_stdin
                           ? "no password on standard input"
                           : "no terminal to ask the password on; use --password-stdin");
    if (const auto problem = validate_merge_fields(arguments.name, passwords->password,
                                                   passwords->reenter, arguments.output))
        return failure(problem->message);

    if (path_exists(arguments.output) && !arguments.overwrite && !has_terminal())
        return failure(arguments.output + " exists; use --overwrite to replace it");

    MergeRequest request;
    request.name = arguments.name;
    request.password = passwords->password;
    request.hide_name = arguments.hide_name;
    request.hide_count = arguments.hide_count;
    request.hide_names = arguments.hide_names;
    request.hide_sizes = arguments.hide_sizes;
    request.target_path = arguments.output;
    request.entries = std::move(arguments.entries);
    request.assume_overwrite = arguments.overwrite;
    MergeTerminalUi ui;
    catch_stop_signals();
    try {
        return run_merge_job(request, ui) == MergeOutcome::success ? exit_ok : exit_failure;
    } catch (const Stopped&) {
        return failure("stopped by a signal; nothing was written");
    }
}

} // namespace rux::cli

// `rux info`, `rux list`, `rux extract` and `rux set-admin-password`: the unlock side of the
// program from a terminal. They never touch the user's settings store.

#include "admin_password.h"
#include "commands.h"
#include "export_job.h"
#include "rux/paths.h"
#include "rux/readers.h"
#include "terminal.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace rux::cli {
namespace {

constexpr const char* info_usage = "usage: rux info CONTAINER";
constexpr const char* list_usage = "usage: rux list [--admin] [--password-stdin] CONTAINER";
constexpr const char* extract_usage = "usage: rux extract [--admin] [--password-stdin] "
                                      "[--overwrite | --skip-existing] CONTAINER FOLDER";
constexpr const char* set_admin_usage = "usage: rux set-admin-password [--password-stdin]";

enum class Existing { ask, overwrite, keep };

struct Options {
    bool admin = false;
    bool password_stdin = false;
    Existing existing = Existing::ask;
    std::vector<std::string> operands;
};

struct Accepted {
    bool admin = false;
    bool password_stdin = false;
    bool existing = false;
};

int usage(const char* text) {
    std::cerr << text << '\n';
    return exit_usage;
}

void print_error(const std::string& text) {
    std::cerr << escape_for_terminal(text) << '\n';
}

// Options may stand anywhere before "--"; what they do not accept is a usage error.
std::optional<Options> parse_options(std::span<char*> args, Accepted accepted,
                                     std::size_t operand_count) {
    Options options;
    bool only_operands = false;
    for (const char* arg_text : args) {
        const std::string arg = arg_text;
        if (only_operands || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            options.operands.push_back(arg);
        } else if (arg == "--") {
            only_operands = true;
        } else if (arg == "--admin" && accepted.admin) {
            options.admin = true;
        } else if (arg == "--password-stdin" && accepted.password_stdin) {
            options.password_stdin = true;
        } else if ((arg == "--overwrite" || arg == "--skip-existing") && accepted.existing) {
            const Existing chosen = arg == "--overwrite" ? Existing::overwrite : Existing::keep;
            if (options.existing != Existing::ask && options.existing != chosen)
                return std::nullopt;
            options.existing = chosen;
        } else {
            return std::nullopt;
        }
    }
    if (options.operands.size() != operand_count)
        return std::nullopt;
    return options;
}

bool has_container_extension(const std::string& path) {
    if (extension_of(path) == "rux")
        return true;
    print_error("Invalid .rux file: must end with \".rux\".");
    return false;
}

// Keeps the line breaks, shows every other control character escaped.
void print_lines(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            std::cout << escape_for_terminal(text.substr(start));
            break;
        }
        std::cout << escape_for_terminal(text.substr(start, end - start)) << '\n';
        start = end + 1;
    }
}

std::optional<std::string> typed_password(bool from_stdin, const std::string& prompt) {
    std::optional<std::string> typed = from_stdin ? read_stdin_line() : read_secret(prompt);
    if (!typed)
        print_error(from_stdin ? "No password on standard input."
                               : "No terminal to ask for the password; use --password-stdin.");
    return typed;
}

// The Unlock command's checks, then the password: exit_ok when the container may be opened.
int unlock(const std::string& container, const Options& options) {
    if (!has_container_extension(container))
        return exit_failure;
    const PeekResult peek = peek_password(container);
    if (peek.status != PeekResult::Status::ok) {
        print_error(peek.message);
        return exit_failure;
    }
    if (options.admin && !admin_password::is_configured()) {
        print_error("No admin password is configured.");
        return exit_failure;
    }
    std::optional<std::string> typed =
        typed_password(options.password_stdin, options.admin ? "Admin password: " : "Password: ");
    if (!typed)
        return exit_failure;
    const bool right = options.admin ? admin_password::verify(*typed) : *typed == peek.password;
    admin_password::wipe(*typed);
    if (right)
        return exit_ok;
    print_error("Incorrect password.");
    return exit_wrong_password;
}

std::optional<ContainerListing> listing_of(const std::string& container) {
    ContainerListing listing = read_listing(container);
    if (listing.status == ContainerListing::Status::ok)
        return listing;
    // Every message but this one is written to follow the container's path.
    if (listing.status == ContainerListing::Status::missing_delimiters)
        print_error(listing.message);
    else
        print_error(container + " " + listing.message);
    return std::nullopt;
}

std::string absolute_folder(const std::string& folder) {
    if (folder.empty() || folder.front() == '/')
        return folder;
    std::string relative = folder;
    while (relative.rfind("./", 0) == 0)
        relative.erase(0, 2);
    if (relative == ".")
        relative.clear();
    std::error_code error;
    const std::filesystem::path working_folder = std::filesystem::current_path(error);
    if (error)
        return folder;
    return join_path(working_folder.string(), relative);
}

// Answers the export job's questions from the flags, or on the terminal when there is one.
class ExtractUi : public TerminalUi {
public:
    explicit ExtractUi(Existing existing) : existing_(existing) {}

    void set_status(const std::string& text) override {
        last_status_ = text;
        TerminalUi::set_status(text);
    }

    // Each piece's start offset: the first is 0 for every file, and drawing an empty bar per
    // file only adds noise, so a bar shows for files of several pieces alone.
    void set_progress_value(std::int64_t value) override {
        if (value > 0)
            TerminalUi::set_progress_value(value);
    }

    void show_message(const std::string& text, const std::string& caption, Icon icon) override {
        if (text != last_status_)
            TerminalUi::show_message(text, caption, icon);
    }

protected:
    bool answer(const Question& question) override {
        switch (question.kind) {
        case QuestionKind::create_export_folder:
            return true;
        case QuestionKind::replace_existing_file:
            return answer_exists(question);
        case QuestionKind::overwrite_target:
        case QuestionKind::continue_after_damage:
            break;
        }
        if (stdin_is_terminal())
            return ask_on_terminal(question.text);
        print_error(question.text + " No: there is no terminal to ask on.");
        return false;
    }

private:
    bool answer_exists(const Question& question) {
        if (existing_ == Existing::overwrite)
            return true;
        if (existing_ == Existing::ask && stdin_is_terminal())
            return ask_on_terminal(question.text);
        print_error(question.path + " exists; kept it" +
                    (existing_ == Existing::ask ? " (--overwrite replaces it)." : "."));
        return false;
    }

    Existing existing_;
    std::string last_status_;
};

std::optional<std::string> new_admin_password(bool from_stdin) {
    if (from_stdin)
        return typed_password(true, {});
    std::optional<std::string> first = typed_password(false, "New admin password: ");
    if (!first)
        return std::nullopt;
    std::optional<std::string> second = typed_password(false, "Repeat the new admin password: ");
    const bool same = second && *second == *first;
    if (second)
        admin_password::wipe(*second);
    if (same)
        return first;
    admin_password::wipe(*first);
    if (second)
        print_error("The two passwords differ; nothing was changed.");
    return std::nullopt;
}

} // namespace

int run_info(std::span<char*> args) {
    const std::optional<Options> options = parse_options(args, {}, 1);
    if (!options)
        return usage(info_usage);
    const std::string& container = options->operands[0];
    if (!has_container_extension(container))
        return exit_failure;
    const PaneResult pane = pane_text(container, "\n");
    if (!pane.valid) {
        print_error(pane.text);
        return exit_failure;
    }
    print_lines(pane.text);
    return exit_ok;
}

// The Unlock command's checks, the password, then the whole header: what list and extract
// share. Nothing, with status set, when any of them says no.
std::optional<ContainerListing> unlocked_listing(const Options& options, int& status) {
    const std::string& container = options.operands[0];
    status = unlock(container, options);
    if (status != exit_ok)
        return std::nullopt;
    std::optional<ContainerListing> listing = listing_of(container);
    if (!listing)
        status = exit_failure;
    return listing;
}

int run_list(std::span<char*> args) {
    const std::optional<Options> options = parse_options(args, {true, true, false}, 1);
    if (!options)
        return usage(list_usage);
    int status = exit_ok;
    const std::optional<ContainerListing> listing = unlocked_listing(*options, status);
    if (!listing)
        return status;
    std::cout << "Name: " << escape_for_terminal(listing->name) << '\n';
    for (std::size_t i = 0; i < listing->file_names.size(); ++i) {
        std::cout << i + 1 << '\t' << escape_for_terminal(listing->file_names[i]) << '\t'
                  << escape_for_terminal(listing->size_texts[i]) << '\n';
    }
    return exit_ok;
}

int run_extract(std::span<char*> args) {
    const std::optional<Options> options = parse_options(args, {true, true, true}, 2);
    if (!options)
        return usage(extract_usage);
    int status = exit_ok;
    const std::optional<ContainerListing> listing = unlocked_listing(*options, status);
    if (!listing)
        return status;
    const ExportRequest request =
        export_request(*listing, options->operands[0], absolute_folder(options->operands[1]));
    ExtractUi ui(options->existing);
    const ExportResult result = run_export_job(request, ui);
    const bool complete = result.outcome == ExportOutcome::done && result.files_not_written == 0;
    return complete ? exit_ok : exit_failure;
}

int run_set_admin_password(std::span<char*> args) {
    const std::optional<Options> options = parse_options(args, {false, true, false}, 0);
    if (!options)
        return usage(set_admin_usage);
    std::optional<std::string> password = new_admin_password(options->password_stdin);
    if (!password)
        return exit_failure;
    if (password->empty()) {
        print_error("The admin password must not be empty; nothing was changed.");
        return exit_failure;
    }
    const std::optional<std::string> failure = admin_password::set(*password);
    admin_password::wipe(*password);
    if (failure) {
        print_error("Cannot set the admin password: " + *failure + ".");
        return exit_failure;
    }
    std::cerr << "The admin password is set.\n";
    return exit_ok;
}

} // namespace rux::cli

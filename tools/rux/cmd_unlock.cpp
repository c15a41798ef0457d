// `rux info`, `rux list`, `rux extract` and `rux set-admin-password`: the unlock side of the
// program from a terminal. They never touch the user's settings store.

#include "admin_password.h"
#include "command_line.h"
#include "commands.h"
#include "container_input.h"
#include "export_job.h"
#include "output.h"
#include "passwords.h"
#include "rux/open_container.h"
#include "rux/paths.h"
#include "rux/sealed/admin_key.h"
#include "stop_signals.h"
#include "terminal.h"
#include "unlocking.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rux::cli {
namespace {

const CommandSpec info_spec{
    "info",
    "CONTAINER",
    "Shows which kind the container is (sealed or scrambled) and what its creator left\n"
    "visible, without a password.",
    {},
    1,
    1,
    "CONTAINER '-' is standard input.\n",
};

const CommandSpec list_spec{
    "list",
    "CONTAINER",
    "Lists the display name and every stored file with its size.",
    {admin_option,
     password_stdin_option,
     password_file_option,
     {"null", '0', nullptr, "only the stored names, each ended by a NUL byte (for xargs -0)"},
     {"json", 0, nullptr, "a JSON array with one object per file: its name and size"}},
    1,
    1,
    "CONTAINER '-' is standard input; the password then comes from the terminal or\n"
    "--password-file.\n",
};

const CommandSpec extract_spec{
    "extract",
    "CONTAINER FOLDER [NAME]...",
    "Writes every stored file, or only the files NAME stands for, into FOLDER, creating it "
    "when missing.",
    {admin_option,
     password_stdin_option,
     password_file_option,
     {"overwrite", 0, nullptr, "replace existing files without asking"},
     {"skip-existing", 0, nullptr, "keep existing files without asking"}},
    2,
    SIZE_MAX,
    "CONTAINER '-' is standard input; the password then comes from the terminal or\n"
    "--password-file. A name stored twice is written once: the first copy is kept. A NAME is\n"
    "a stored name as rux list shows it (\\ or / between folders), or a folder, which takes\n"
    "every file below it; a NAME that is not in the container is an error, and nothing is\n"
    "written.\n",
};

const CommandSpec set_admin_spec{
    "set-admin-password",
    "",
    "Sets the admin password, which opens every container (needs the rights to write the\n"
    "system configuration). Without --password-stdin or --password-file it is asked twice.\n"
    "Once one is set, the current admin password is asked first (the first line of the input\n"
    "or file, the new one on the next), so sealed containers made for the admin key still\n"
    "open in admin mode; --new-key makes a new admin key instead.",
    {password_stdin_option,
     password_file_option,
     {"new-key", 0, nullptr,
      "make a new admin key: sealed containers made before need their own password"}},
    0,
    0,
};

// The working folder before a relative one; ".." stays for the system to resolve, since a
// link on the way may lead elsewhere than the text says.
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

enum class Existing { ask, overwrite, keep };

// Answers the export job's questions from the flags, or on the terminal when there is one.
class ExtractUi : public TerminalUi {
public:
    explicit ExtractUi(Existing existing) : existing_(existing) {}

    // Each piece's start offset: the first is 0 for every file, and drawing an empty bar per
    // file only adds noise, so a bar shows for files of several pieces alone.
    void set_progress_value(std::int64_t value) override {
        if (value > 0)
            TerminalUi::set_progress_value(value);
    }

    // Every box the export shows tells of a failure or of a file left out (a name stored
    // twice comes with the information icon): each explains the exit status.
    void show_message(const std::string& text, const std::string& caption, Icon) override {
        TerminalUi::show_message(text, caption, Icon::error);
    }

    /// Files the user chose to keep (--skip-existing, or No on the terminal): not left out.
    std::size_t files_kept_by_choice() const { return kept_by_choice_; }

protected:
    bool answer(const Question& question) override {
        switch (question.kind) {
        case QuestionKind::create_export_folder:
            return true;
        case QuestionKind::replace_existing_file:
            return answer_exists(question);
        case QuestionKind::overwrite_target:
        case QuestionKind::continue_after_damage:
        case QuestionKind::seal_without_admin_slot:
        case QuestionKind::remove_stored_files:
            break;
        }
        return TerminalUi::answer(question);
    }

private:
    bool answer_exists(const Question& question) {
        if (existing_ == Existing::overwrite)
            return true;
        if (existing_ == Existing::keep) {
            say_status(question.path + " exists; kept it.");
            ++kept_by_choice_;
            return false;
        }
        if (has_terminal()) {
            const bool replace = ask_on_terminal(question.text);
            kept_by_choice_ += replace ? 0 : 1;
            return replace;
        }
        report_error(question.path + " exists; kept it (--overwrite replaces it).");
        return false;
    }

    Existing existing_;
    std::size_t kept_by_choice_ = 0;
};

struct NewAdminPassword {
    Secret first;
    Secret second;
};

bool read_new_admin_password(const PasswordSource& source, std::size_t line,
                             NewAdminPassword& typed) {
    if (!read_password(source, "New admin password: ", typed.first, line))
        return false;
    if (source.kind != PasswordSource::Kind::terminal)
        return true;
    if (!read_password(source, "Repeat the new admin password: ", typed.second))
        return false;
    if (typed.first.text() == typed.second.text())
        return true;
    report_error("The two passwords differ; nothing was changed.");
    return false;
}

} // namespace

int run_info(std::span<char*> args) {
    const ParseResult parsed = parse_command_line(info_spec, args);
    if (!parsed.command)
        return parsed.exit_status;
    set_verbosity(parsed.command->verbosity);
    const std::unique_ptr<ContainerSource> source = container_source(parsed.command->operands()[0]);
    const PaneReading reading = read_pane(*source, "\n");
    if (!reading.pane.valid) {
        report_error(reading.pane.text);
        return exit_failure;
    }
    // The pane keeps its line breaks; every other control character is shown escaped.
    const std::string& text = reading.pane.text;
    std::string shown = kind_line(reading.kind) + "\n";
    // Anyone may edit the public header and compute its checksum again; the password's
    // opening is what checks it.
    if (reading.kind == ContainerKind::sealed)
        shown += "Not verified: what follows is checked only when the container is opened "
                 "with its password.\n";
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        shown += escape_for_terminal(std::string_view(text).substr(start, end - start));
        if (end < text.size())
            shown += '\n';
        start = end + 1;
    }
    return print_result(shown);
}

int run_list(std::span<char*> args) {
    const ParseResult parsed = parse_command_line(list_spec, args);
    if (!parsed.command)
        return parsed.exit_status;
    const ParsedCommand& command = *parsed.command;
    set_verbosity(command.verbosity);
    const std::string operand = command.operands()[0];
    if (const auto problem = password_option_problem(list_spec, command, &operand))
        return *problem;
    int status = exit_ok;
    const std::unique_ptr<UnlockedContainer> opened = open_container(operand, command, status);
    if (!opened)
        return status;
    StandardOutput output;
    const StoredFiles& files = opened->files();
    if (command.has("null")) {
        // For scripts: the names as stored, nothing escaped, nothing else.
        for (std::size_t i = 0; i < files.count(); ++i) {
            output.write(files.name(i));
            output.write(std::string_view("\0", 1));
        }
    } else if (command.has("json")) {
        output.write("[");
        for (std::size_t i = 0; i < files.count(); ++i)
            output.write(std::string(i == 0 ? "\n" : ",\n") +
                         "{\"name\": " + json_string(files.name(i)) +
                         ", \"size\": " + std::to_string(files.size(i)) + "}");
        output.write(files.count() == 0 ? "]\n" : "\n]\n");
    } else {
        output.write("Name: " + escape_for_terminal(files.display_name()) + "\n");
        for (std::size_t i = 0; i < files.count(); ++i)
            output.write(std::to_string(i + 1) + "\t" + escape_for_terminal(files.name(i)) + "\t" +
                         escape_for_terminal(files.size_text(i)) + "\n");
    }
    if (const Failure failure = output.finish()) {
        report_error(failure.message());
        return exit_failure;
    }
    return exit_ok;
}

int run_extract(std::span<char*> args) {
    const ParseResult parsed = parse_command_line(extract_spec, args);
    if (!parsed.command)
        return parsed.exit_status;
    const ParsedCommand& command = *parsed.command;
    set_verbosity(command.verbosity);
    const std::vector<std::string> operands = command.operands();
    // Standard output holds one stream, never a folder of files.
    if (operands[1] == "-")
        return usage_problem(extract_spec, "FOLDER must be a folder, not '-'");
    if (const auto problem = password_option_problem(extract_spec, command, &operands[0]))
        return *problem;
    if (command.has("overwrite") && command.has("skip-existing"))
        return usage_problem(extract_spec, "--overwrite and --skip-existing exclude each other");
    int status = exit_ok;
    const std::unique_ptr<UnlockedContainer> opened = open_container(operands[0], command, status);
    if (!opened)
        return status;
    // Some files only: every name is looked up before anything is written.
    std::unique_ptr<UnlockedContainer> selected;
    if (operands.size() > 2) {
        std::vector<std::size_t> picked;
        for (std::size_t i = 2; i < operands.size(); ++i) {
            const std::vector<std::size_t> named = files_named(opened->files(), operands[i]);
            if (named.empty()) {
                report_error(escape_for_terminal(operands[i]) +
                             " is not in the container; nothing was written");
                return exit_failure;
            }
            picked.insert(picked.end(), named.begin(), named.end());
        }
        std::sort(picked.begin(), picked.end());
        picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
        selected = select_files(*opened, std::move(picked));
    }
    // The container goes on through the reader that opened it: a sealed one's key derived
    // once, standard input read once. Files are made ahead of their turn only from a regular
    // file; from a pipe each appears as its bytes come.
    ExportRequest request =
        export_request(selected ? *selected : *opened, absolute_folder(operands[1]));
    request.same_name = SameName::keep_first;
    ExtractUi ui(command.has("overwrite")       ? Existing::overwrite
                 : command.has("skip-existing") ? Existing::keep
                                                : Existing::ask);
    const ExportResult result = run_export_job(request, ui);
    // A stop that came at the last question finds no pause after it, yet it was asked for.
    if (result.outcome == ExportOutcome::stopped || stop_signal() != 0)
        return stopped("the file being written was removed; the files finished before it stay");
    if (result.outcome != ExportOutcome::done) {
        ui.report_closing_status();
        return exit_failure;
    }
    return result.left_out_count > ui.files_kept_by_choice() ? exit_left_out : exit_ok;
}

int run_set_admin_password(std::span<char*> args) {
    const ParseResult parsed = parse_command_line(set_admin_spec, args);
    if (!parsed.command)
        return parsed.exit_status;
    set_verbosity(parsed.command->verbosity);
    if (const auto problem = password_option_problem(set_admin_spec, *parsed.command, nullptr))
        return *problem;
    if (const Failure refusal = admin_password::set_refusal()) {
        report_error("Cannot set the admin password: " + refusal.message() + ".");
        return exit_failure;
    }
    const PasswordSource source = password_source(*parsed.command);
    // Keeping the key pair keeps every container sealed for it open in admin mode; only
    // whoever knows the current admin password may keep it.
    const bool had_key = admin_password::public_key().has_value();
    const bool keep_key = had_key && !parsed.command->has("new-key");
    Secret current;
    if (keep_key) {
        if (!read_password(source, "Current admin password: ", current))
            return stop_signal() != 0 ? stopped("nothing was changed") : exit_failure;
        if (!admin_password::verify(current.text())) {
            report_error("Incorrect password; nothing was changed.");
            return exit_wrong_password;
        }
    }
    NewAdminPassword typed;
    if (!read_new_admin_password(source, keep_key ? 1 : 0, typed))
        return stop_signal() != 0 ? stopped("nothing was changed") : exit_failure;
    if (typed.first.text().empty()) {
        report_error("The admin password must not be empty; nothing was changed.");
        return exit_failure;
    }
    // Every local account can read the admin file and guess at it offline.
    if (const std::optional<std::string> weakness =
            sealed::admin_password_weakness(typed.first.text())) {
        report_error(*weakness + " Nothing was changed.");
        return exit_failure;
    }
    std::string current_copy = current.copy();
    const Failure failure =
        admin_password::set(typed.first.text(), keep_key ? &current_copy : nullptr);
    wipe(current_copy);
    if (failure) {
        report_error("Cannot set the admin password: " + failure.message() + ".");
        return exit_failure;
    }
    if (had_key && !keep_key)
        warn("a new admin key was made: sealed containers made before open only with their "
             "own password");
    say_status("The admin password is set.");
    return exit_ok;
}

} // namespace rux::cli

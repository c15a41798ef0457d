// rux merge: the merge dialog's job from a terminal.

#include "command_line.h"
#include "commands.h"
#include "merge_entries.h"
#include "merge_fields.h"
#include "merge_job.h"
#include "output.h"
#include "passwords.h"
#include "rux/failure.h"
#include "rux/paths.h"
#include "stop_signals.h"
#include "terminal.h"
#include "unlocking.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace rux::cli {
namespace {

// Turns one merge command line into a MergeRequest and hands it to run_merge_job. The arguments
// are parsed against merge_spec, contradicting options are refused, the entries are collected, and
// the password is read and checked, all before the job starts; each refusal returns early with its
// own exit status. An OUTPUT of "-" sends the container to standard output and switches off or
// replaces the checks that concern a file. Afterwards the job's outcome is mapped to an exit
// status, and what_is_left words what stands at the target.
const CommandSpec merge_spec{
    "merge",
    "OUTPUT.rux [-r] ENTRY...",
    "Packs each ENTRY into the container OUTPUT.rux.",
    {
        {.long_name = "recursive",
         .short_name = 'r',
         .value = "ENTRY",
         .help = "pack ENTRY and every folder below it",
         .list = true},
        {"name", 0, "NAME", "the container's display name (up to 30 characters)"},
        {.long_name = "hide",
         .value = "LIST",
         .help = "hide from the header: a comma-separated subset of name,count,names,sizes "
                 "(given again, the lists add up)",
         .list = true},
        {"seal", 0, nullptr,
         "seal the container (the default): names, sizes and contents encrypted and "
         "authenticated"},
        {"scrambled", 0, nullptr,
         "write the older kind instead: not encrypted, readable by anyone who knows its "
         "format"},
        {"hidden", 0, nullptr, "pack hidden files and folders (a leading \".\") too"},
        {"remove-sources", 0, nullptr,
         "move the files into the container: once it is written and read back, remove "
         "every original that is still as it was packed"},
        {"overwrite", 0, nullptr, "replace OUTPUT.rux when it exists, without asking"},
        password_stdin_option,
        password_file_option,
    },
    1,
    SIZE_MAX,
    "An ENTRY is a file, a quoted pattern ('dir/*.txt': * and ? in its last part) or a\n"
    "folder, which stands for the files in it. A file or folder named must exist; a pattern\n"
    "may match nothing. Without --password-stdin or --password-file the password is asked\n"
    "twice on the terminal. The container is sealed unless --scrambled is given: its\n"
    "password is 1 to 1024 characters of any Unicode; the older kind takes up to 10\n"
    "Windows-1252 characters and hides nothing from someone who knows its format. Hidden\n"
    "files are left out and counted unless --hidden is given. With --remove-sources the\n"
    "originals are unlinked, not put in a trash; their blocks may survive on the disk.\n",
};

// All false without --hide. Parsing only ever sets a flag, which is how several lists add up.
struct HideFlags {
    bool name = false;
    bool count = false;
    bool names = false;
    bool sizes = false;
};

// Adds the list's items to flags; false for an item that is none of them.
bool add_hide_list(const std::string& list, HideFlags& flags) {
    // Items are cut at the commas. For "name,sizes" the first comma is at 4, giving "name" and
    // start 5; the next search finds none, so the item runs to 10 and start becomes 11, which ends
    // the loop. Items before an unknown one have already set their flags when false is returned,
    // so the caller must give up on the flags then.
    std::size_t start = 0;
    // With <= a trailing comma or an empty list yields one empty item, which is skipped; substr
    // accepts a start equal to the size but throws beyond it.
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string item = list.substr(start, comma - start);
        if (item == "name")
            flags.name = true;
        else if (item == "count")
            flags.count = true;
        else if (item == "names")
            flags.names = true;
        else if (item == "sizes")
            flags.sizes = true;
        else if (!item.empty())
            return false;
        start = comma + 1;
    }
    return true;
}

// What stands at the target after a merge that did not succeed.
std::string what_is_left(const MergeOutcome& outcome, const std::string& target) {
    // No default case, so a compiler that checks enum switches can point out a new WhatIsLeft
    // value without a text here.
    switch (outcome.left) {
    case WhatIsLeft::nothing:
        return "no container was written";
    case WhatIsLeft::old_target:
        return target + " was left as it was";
    case WhatIsLeft::incomplete_output:
        return "the container on standard output is incomplete";
    }
    return {};
}

// The Save to rules are about a file; a container streamed to standard output has none, and
// this name passes them.
constexpr const char* stream_save_to = "/standard output.rux";

} // namespace

int run_merge(std::span<char*> args) {
    const ParseResult parsed = parse_command_line(merge_spec, args);
    // The parser has already printed the help or reported the problem; only its status is left to
    // pass on.
    if (!parsed.command)
        return parsed.exit_status;
    const ParsedCommand& command = *parsed.command;
    set_verbosity(command.verbosity);
    if (command.has("password-stdin") && command.has("password-file"))
        return usage_problem(merge_spec, "--password-stdin and --password-file exclude each other");
    // This is the only place where --seal is looked at: sealing is the default, and request.seal
    // depends on --scrambled alone.
    if (command.has("seal") && command.has("scrambled"))
        return usage_problem(merge_spec, "--seal and --scrambled exclude each other");
    HideFlags hide;
    for (const std::string& list : command.values("hide")) {
        if (!add_hide_list(list, hide))
            return usage_problem(
                merge_spec, "--hide takes a subset of name,count,names,sizes, not '" + list + "'");
    }

    // OUTPUT is the first operand; the entries keep the order in which they were given.
    MergeRequest request;
    // Index 0 exists, since merge_spec asks for at least one operand and the parser refuses fewer.
    const std::string output = command.operands()[0];
    const bool stream = output == "-";
    request.output_fd = stream ? STDOUT_FILENO : -1;
    // For a stream this is just a text for messages, not a path; the field check below gets
    // stream_save_to in its place.
    request.target_path = stream ? "standard output" : absolute_path(output);
    if (!entries_after_first_operand(command, request.entries))
        return exit_failure;
    // The parser is content with OUTPUT alone, because entries may also be given as values of -r,
    // which are not operands. "rux merge out.rux" therefore gets this far and is refused here.
    if (request.entries.empty())
        return usage_problem(merge_spec, "no ENTRY to merge");
    if (stream && command.has("remove-sources"))
        return usage_problem(merge_spec, "--remove-sources needs OUTPUT.rux to be a file: the "
                                         "container is read back before the originals go");
    // Checked before the password prompt, so nobody types a password for a run that cannot go on.
    // A pipe or a redirected file passes.
    if (stream && isatty(STDOUT_FILENO) == 1) {
        report_error("refusing to write a container to a terminal; redirect standard output");
        return exit_failure;
    }

    Secret password;
    Secret reenter;
    const PasswordSource source = password_source(command);
    // A false result covers both a stop signal and a failed read; stop_signal() tells them apart,
    // as the two end with different statuses.
    if (!read_password(source, "Password: ", password))
        return stop_signal() != 0 ? stopped("nothing was written") : exit_failure;
    if (source.kind == PasswordSource::Kind::terminal) {
        if (!read_password(source, "Re-enter Password: ", reenter))
            return stop_signal() != 0 ? stopped("nothing was written") : exit_failure;
    }
    // A password from standard input or a file is read once and stands in for its own repetition,
    // so the two texts passed to the check below are equal.
    const Secret& second = source.kind == PasswordSource::Kind::terminal ? reenter : password;
    // Sealed unless the older kind is asked for: a password that protects nothing is no default.
    request.seal = !command.has("scrambled");
    // request.seal must be set before this call, as the password rules differ between the two
    // kinds.
    if (const auto problem = validate_merge_fields(
            command.value("name").value_or(""), password.text(), second.text(),
            stream ? stream_save_to : request.target_path, request.seal)) {
        report_error(problem->message);
        return exit_failure;
    }

    request.assume_overwrite = command.has("overwrite");
    struct stat existing {};
    // lstat does not follow links, so even a dangling symbolic link at the target counts as
    // existing. The refusal is only for runs without a terminal, where nobody could answer a
    // question about replacing it.
    if (!stream && !request.assume_overwrite &&
        ::lstat(request.target_path.c_str(), &existing) == 0 && !has_terminal()) {
        report_error(request.target_path + " exists; use --overwrite to replace it");
        return exit_failure;
    }

    request.name = command.value("name").value_or("");
    request.password = password.copy();
    request.hide_name = hide.name;
    request.hide_count = hide.count;
    request.hide_names = hide.names;
    request.hide_sizes = hide.sizes;
    request.include_hidden = command.has("hidden");
    request.remove_sources = command.has("remove-sources");
    MergeUi ui;
    const MergeOutcome outcome = run_merge_job(request, ui);
    // The request holds its own plain copy of the password. Wiping it before the outcome is
    // examined covers each of the returns below.
    wipe(request.password);
    if (outcome.ending == MergeEnding::success) {
        // Runs before the removal check, so the warnings come out even when the exit status is a
        // failure.
        const bool left_out = report_merge_warnings(outcome, request.target_path, false);
        if (!outcome.removal_failure.empty())
            return exit_failure;
        for (const KeptSource& kept : outcome.sources_kept)
            report_error(escape_for_terminal(kept.path) + " was not removed: " + kept.reason);
        // A written container does not guarantee exit_ok: a single original that stayed is enough
        // for exit_left_out, even when no entry was left out.
        return left_out || !outcome.sources_kept.empty() ? exit_left_out : exit_ok;
    }
    if (outcome.ending == MergeEnding::stopped)
        return stopped(what_is_left(outcome, request.target_path));
    // Neither success nor a stop: the job failed.
    ui.report_closing_status();
    // The job's own message says when an old container stayed.
    if (outcome.left == WhatIsLeft::incomplete_output)
        report_error(what_is_left(outcome, request.target_path));
    return exit_failure;
}

} // namespace rux::cli

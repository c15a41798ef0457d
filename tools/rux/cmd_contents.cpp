// `rux cat` and `rux test`: a container's contents read without writing any file, one stored
// file to standard output, or every file checked.

#include "commands.h"
#include "output.h"
#include "rux/job_ui.h"
#include "rux/open_container.h"
#include "rux/posix_file.h"
#include "stop_signals.h"
#include "unlocking.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace rux::cli {
namespace {

// Both commands parse their line, check the password options, open the container and then walk its
// body forward, a piece at a time, counting down from the sizes in the file listing. cat first
// narrows the container to one file and writes a piece out only after its read came back whole;
// test passes over the files in stored order and ends with finish. Either one stops at the first
// read that is not whole, worded by damage_text, and looks for a stop signal before each piece.
const CommandSpec cat_spec{
    "cat",
    "CONTAINER NAME",
    "Writes the stored file NAME to standard output.",
    {admin_option,
     password_stdin_option,
     password_file_option,
     {"force", 'f', nullptr, "write to standard output even when it is a terminal"}},
    2,
    2,
    "NAME is a stored name as rux list shows it (\\ or / between folders); a name stored\n"
    "twice gives its first file. Every byte written was verified first (a sealed container);\n"
    "a damaged piece ends the output with exit status 2. CONTAINER '-' is standard input.\n",
};

const CommandSpec test_spec{
    "test",
    "CONTAINER",
    "Reads the whole container and writes nothing: a sealed container's every piece is\n"
    "opened and verified, the older kind's sizes are checked against its length.",
    {admin_option, password_stdin_option, password_file_option},
    1,
    1,
    "Exit status 0 when the container is whole, 2 when it is damaged, naming the first\n"
    "damaged file. CONTAINER '-' is standard input.\n",
};

// This is cat's buffer and its largest single read. test needs no buffer and skips 16 times as
// much, 4 MiB, at once.
constexpr std::size_t chunk_size = 256 * 1024;

// The first stored file of exactly that name.
std::optional<std::size_t> file_named_exactly(const StoredFiles& files, std::string_view name) {
    // NAME may have / between folders, so it is brought to the stored form before names are
    // compared.
    const std::string wanted = stored_name_from_argument(name);
    // files_named also takes a folder's name for every file below it, so its matches are only
    // candidates: "dir" finds dir\b.txt, which is not equal to "dir" and is passed over.
    for (const std::size_t i : files_named(files, name)) {
        if (files.name(i) == wanted)
            return i;
    }
    return std::nullopt;
}

// What a read that was not whole says, naming the file it fell in.
std::string damage_text(const UnlockedContainer& container, const std::string& file,
                        const BodyRead& read) {
    // A failed read is told in its own words, without the file's name.
    if (read.status == BodyRead::Status::failed)
        return read.failure.message();
    if (read.status == BodyRead::Status::cut_short)
        return container.name() + " ends before its file " + escape_for_terminal(file) + " does";
    return "the file " + escape_for_terminal(file) + " is damaged: " + read.failure.message();
}

} // namespace

int run_cat(std::span<char*> args) {
    const ParseResult parsed = parse_command_line(cat_spec, args);
    if (!parsed.command)
        return parsed.exit_status;
    const ParsedCommand& command = *parsed.command;
    set_verbosity(command.verbosity);
    const std::vector<std::string> operands = command.operands();
    // cat_spec demands exactly two operands, so both can be indexed unchecked from here on.
    if (const auto problem = password_option_problem(cat_spec, command, &operands[0]))
        return *problem;
    // Binary output would garble a terminal.
    if (isatty(STDOUT_FILENO) == 1 && !command.has("force")) {
        // Refused before the container is opened, so no password is typed in vain.
        report_error("refusing to write a file to a terminal; redirect standard output or give "
                     "--force");
        return exit_failure;
    }
    int status = exit_ok;
    const std::unique_ptr<UnlockedContainer> opened = open_container(operands[0], command, status);
    if (!opened)
        return status;
    const std::optional<std::size_t> index = file_named_exactly(opened->files(), operands[1]);
    if (!index) {
        report_error(escape_for_terminal(operands[1]) + " is not a file in the container");
        return exit_failure;
    }
    // The selection holds this file alone, so whatever its index was, it is now number 0 and the
    // body starts at its first byte.
    const std::unique_ptr<UnlockedContainer> one = select_files(*opened, {*index});
    ContainerBody* body = nullptr;
    if (const ContainerFailure failure = one->open_body(body))
        return refused(failure);
    const std::string name = one->files().name(0);
    std::vector<std::uint8_t> buffer(chunk_size);
    // An empty file skips the loop and succeeds with no output. One of 600000 bytes takes three
    // rounds: 262144, 262144 and 75712.
    for (std::uint64_t left = one->files().size(0); left > 0;) {
        if (stop_signal() != 0)
            return stopped("standard output has part of the file");
        // The minimum is taken in 64 bits and narrowed afterwards, when it can be no more than
        // chunk_size.
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk_size));
        const BodyRead read = body->read({buffer.data(), length});
        // Bytes past a cut end would be zeros, not the file's.
        if (!read.is_whole()) {
            // Earlier pieces may already be written, so only the exit status tells a reader that
            // the output is incomplete.
            report_error(damage_text(*one, name, read));
            return exit_failure;
        }
        if (const Failure failure = write_fully(STDOUT_FILENO, buffer.data(), length)) {
            report_error(failure.about("cannot write standard output").message());
            return exit_failure;
        }
        left -= length;
    }
    return exit_ok;
}

int run_test(std::span<char*> args) {
    const ParseResult parsed = parse_command_line(test_spec, args);
    if (!parsed.command)
        return parsed.exit_status;
    const ParsedCommand& command = *parsed.command;
    set_verbosity(command.verbosity);
    const std::string operand = command.operands()[0];
    if (const auto problem = password_option_problem(test_spec, command, &operand))
        return *problem;
    int status = exit_ok;
    const std::unique_ptr<UnlockedContainer> opened = open_container(operand, command, status);
    if (!opened)
        return status;
    ContainerBody* body = nullptr;
    if (const ContainerFailure failure = opened->open_body(body, BodyUse::check_only))
        return refused(failure);
    const StoredFiles& files = opened->files();
    // The total serves the progress display alone. When it is zero the inner loop never runs, so
    // no percentage of nothing is computed.
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < files.count(); ++i)
        total += files.size(i);
    std::uint64_t done = 0;
    // No percentage equals -1, so the first result is drawn even when it is 0.
    int shown_percent = -1;
    // Passing over a sealed file opens and verifies every piece of it; the older kind's
    // passing over counts the bytes that are there.
    for (std::size_t i = 0; i < files.count(); ++i) {
        say_status("Testing " + escape_for_terminal(files.name(i)) + "...");
        for (std::uint64_t left = files.size(i); left > 0;) {
            if (stop_signal() != 0)
                return stopped("nothing was written");
            // The step also bounds how much is read between two looks at the stop signal.
            const std::uint64_t length = std::min<std::uint64_t>(left, 16 * chunk_size);
            const BodyRead read = body->skip(length);
            if (!read.is_whole()) {
                report_error(damage_text(*opened, files.name(i), read));
                return exit_failure;
            }
            left -= length;
            done += length;
            const int percent = progress_percent(0, static_cast<std::int64_t>(total),
                                                 static_cast<std::int64_t>(done));
            // Drawn only on a change: a 4 GiB file takes 1024 skips but about a hundred redraws.
            if (percent != shown_percent)
                draw_progress(shown_percent = percent);
        }
    }
    // The skips end with the last listed file, and a container without files has none at all, so
    // the body gets its final say here. No file is named if this fails.
    const BodyRead end = body->finish();
    end_progress_line();
    if (!end.is_whole()) {
        report_error(end.failure.message());
        return exit_failure;
    }
    say_status(opened->name() + " is whole: " + std::to_string(files.count()) + " files.");
    return exit_ok;
}

} // namespace rux::cli

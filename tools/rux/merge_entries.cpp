#include "merge_entries.h"

#include "output.h"
#include "rux/failure.h"
#include "rux/paths.h"

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

namespace rux::cli {
namespace {

bool is_pattern(const std::string& path) {
    return last_component(path).find_first_of("*?") != std::string::npos;
}

} // namespace

std::string absolute_path(const std::string& path) {
    std::filesystem::path result(path);
    if (result.is_relative()) {
        std::error_code error;
        result = std::filesystem::current_path(error) / result;
    }
    return result.lexically_normal().string();
}

std::optional<QueueEntry> queue_entry(const std::string& text, bool recursive, bool hidden,
                                      std::string& problem) {
    std::string path = absolute_path(text);
    const std::string must_exist = is_pattern(path) ? parent_of(path) : path;
    struct stat info {};
    if (::stat(must_exist.c_str(), &info) != 0) {
        problem = Failure::system(must_exist, errno).message();
        return std::nullopt;
    }
    if (is_pattern(path) && !S_ISDIR(info.st_mode)) {
        problem = Failure::system(must_exist, ENOTDIR).message();
        return std::nullopt;
    }
    if (!is_pattern(path) && S_ISDIR(info.st_mode)) {
        path = join_path(path, "*");
    } else if (!is_pattern(path)) {
        if (!S_ISREG(info.st_mode)) {
            problem = path + " is not a regular file or a folder";
            return std::nullopt;
        }
        if (!hidden && last_component(path).front() == '.') {
            problem = path + " is hidden (its name starts with \".\"); --hidden merges it";
            return std::nullopt;
        }
    }
    return QueueEntry{std::move(path), recursive ? "r" : "c"};
}

bool entries_after_first_operand(const ParsedCommand& command, Queue& entries) {
    bool first = true;
    for (const Argument& argument : command.arguments) {
        const bool operand = argument.option.empty();
        if (operand && first) {
            first = false;
        } else if (operand || argument.option == "recursive") {
            std::string problem;
            const std::optional<QueueEntry> entry =
                queue_entry(argument.value, !operand, command.has("hidden"), problem);
            if (!entry) {
                report_error(problem);
                return false;
            }
            entries.push_back(*entry);
        }
    }
    return true;
}

bool MergeUi::answer(const Question& question) {
    if (question.kind == QuestionKind::seal_without_admin_slot)
        return true;
    return TerminalUi::answer(question);
}

bool report_merge_warnings(const MergeOutcome& outcome, const std::string& container,
                           bool rewritten) {
    // Both are stored; an extraction keeps the first.
    for (const NameStoredTwice& twice : outcome.names_stored_twice)
        warn(twice.path + " is stored under the same name as " + twice.first_path + " (" +
             twice.stored_name + "); an extraction keeps the first");
    // Hidden files left behind count as left out: they were not packed.
    const std::string hidden = hidden_notice(outcome.hidden_left_out);
    if (!hidden.empty())
        report_error(escape_for_terminal(hidden) +
                     (rewritten ? " (--hidden adds them)" : " (--hidden packs them)"));
    if (!outcome.without_admin_slot.empty())
        report_error(container + (rewritten ? " has no admin slot now: " : " has no admin slot: ") +
                     outcome.without_admin_slot);
    return !outcome.left_out.empty() || !hidden.empty() || !outcome.without_admin_slot.empty();
}

} // namespace rux::cli

#pragma once
// One rule set for the options of every command, by getopt_long: "--opt=value" and
// "--opt value", "-r value" and "-rvalue", "--" ends the options, "-" is an operand, and a
// long option may be shortened while it stays unambiguous. An option with a value is given
// once, unless it is a list, whose values add up. -h/--help, -v/--verbose and -q/--quiet
// belong to every command.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rux::cli {

/// What a command accepts besides the common options.
struct OptionSpec {
    const char* long_name;       ///< without the leading "--"
    char short_name = 0;         ///< 0: none
    const char* value = nullptr; ///< the value's name in the help ("FILE"); nullptr: a flag
    const char* help = "";
    bool list = false; ///< may be given again, each value adding to the earlier ones
};

struct CommandSpec {
    const char* name;     ///< "merge"
    const char* operands; ///< "OUTPUT.rux [-r] ENTRY..."
    const char* summary;  ///< one line for the help
    std::vector<OptionSpec> options;
    std::size_t min_operands = 0;
    std::size_t max_operands = 0; ///< SIZE_MAX: no limit
    const char* details = "";     ///< more lines after the options in the help
};

enum class Verbosity { quiet, normal, verbose };

/// One option given, or one operand (option empty), in the order of the command line.
struct Argument {
    std::string option; ///< the long name
    std::string value;  ///< an option's value or the operand
};

struct ParsedCommand {
    std::vector<Argument> arguments;
    Verbosity verbosity = Verbosity::normal;

    bool has(const std::string& option) const;
    /// The value given for the option.
    std::optional<std::string> value(const std::string& option) const;
    /// Every value given for a list option, in order.
    std::vector<std::string> values(const std::string& option) const;
    std::vector<std::string> operands() const;
};

/// The command's arguments, or the exit status when parsing ended the command: the help was
/// printed (exit_ok), or a usage problem was reported (exit_usage).
struct ParseResult {
    std::optional<ParsedCommand> command;
    int exit_status = 0;
};
ParseResult parse_command_line(const CommandSpec& spec, std::span<char*> args);

/// Reports a usage problem the parser cannot see (two options that contradict) and gives
/// exit_usage.
int usage_problem(const CommandSpec& spec, const std::string& problem);

/// The help of a command, as --help prints it: lines of at most 80 columns.
std::string help_text(const CommandSpec& spec);

} // namespace rux::cli

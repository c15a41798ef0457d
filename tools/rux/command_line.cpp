#include "command_line.h"

#include "commands.h"
#include "output.h"

#include <algorithm>
#include <cstdint>
#include <getopt.h>

namespace rux::cli {
namespace {

// Long options without a short one get codes above every character.
constexpr int first_long_code = 256;
// What getopt_long gives for an operand when the option string starts with "-".
constexpr int operand_code = 1;

const std::vector<OptionSpec>& common_options() {
    static const std::vector<OptionSpec> options{
        {"help", 'h', nullptr, "show this help and exit"},
        {"verbose", 'v', nullptr, "print the status lines as the job goes"},
        {"quiet", 'q', nullptr, "print errors only"},
    };
    return options;
}

std::vector<OptionSpec> all_options(const CommandSpec& spec) {
    std::vector<OptionSpec> options = spec.options;
    options.insert(options.end(), common_options().begin(), common_options().end());
    return options;
}

int code_of(const std::vector<OptionSpec>& options, std::size_t index) {
    return options[index].short_name != 0 ? options[index].short_name
                                          : first_long_code + static_cast<int>(index);
}

const OptionSpec* option_with_code(const std::vector<OptionSpec>& options, int code) {
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (code_of(options, i) == code)
            return &options[i];
    }
    return nullptr;
}

// What getopt_long refused, in words: it names neither the option nor the reason itself.
// code is its optopt: 0 for a long option it does not know (or cannot tell from another),
// the option's own code for a missing or an unwanted value, the character of a short option
// it does not know. given is the argument that held a long option.
std::string refusal(const std::vector<OptionSpec>& options, int code, const std::string& given,
                    bool missing_value) {
    const OptionSpec* known = option_with_code(options, code);
    if (known != nullptr && missing_value)
        return "option --" + std::string(known->long_name) + " needs a value (" + known->value +
               ")";
    if (known != nullptr)
        return "option --" + std::string(known->long_name) + " takes no value";
    if (code != 0)
        return "unknown option '-" + std::string(1, static_cast<char>(code)) + "'";
    const std::string name = given.substr(2, given.find('=') - 2);
    std::string candidates;
    for (const OptionSpec& option : options) {
        if (std::string_view(option.long_name).starts_with(name))
            candidates += std::string(candidates.empty() ? "" : ", ") + "--" + option.long_name;
    }
    if (candidates.find(',') != std::string::npos)
        return "option '--" + name + "' is ambiguous: " + candidates;
    return "unknown option '--" + name + "'";
}

// The words of text in lines of at most width columns (ASCII: one byte a column).
std::vector<std::string> wrapped(const std::string& text, std::size_t width) {
    std::vector<std::string> lines(1);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const std::string word = text.substr(start, end - start);
        if (!lines.back().empty() && lines.back().size() + 1 + word.size() > width)
            lines.emplace_back();
        lines.back() += (lines.back().empty() ? "" : " ") + word;
        start = end + 1;
    }
    return lines;
}

// Prose in lines of at most width columns: its line breaks are spaces, and an empty line
// stays between paragraphs.
std::string reflowed(const std::string& prose, std::size_t width) {
    std::string text;
    std::size_t start = 0;
    while (start < prose.size()) {
        const std::size_t end = std::min(prose.find("\n\n", start), prose.size());
        std::string paragraph = prose.substr(start, end - start);
        std::replace(paragraph.begin(), paragraph.end(), '\n', ' ');
        while (!paragraph.empty() && paragraph.back() == ' ')
            paragraph.pop_back();
        text += text.empty() ? "" : "\n";
        for (const std::string& line : wrapped(paragraph, width))
            text += line + "\n";
        start = end + 2;
    }
    return text;
}

std::string usage_line(const CommandSpec& spec) {
    return std::string("rux ") + spec.name + " [OPTION]..." + (*spec.operands != '\0' ? " " : "") +
           spec.operands;
}

} // namespace

bool ParsedCommand::has(const std::string& option) const {
    return std::any_of(arguments.begin(), arguments.end(),
                       [&](const Argument& argument) { return argument.option == option; });
}

std::optional<std::string> ParsedCommand::value(const std::string& option) const {
    std::optional<std::string> found;
    for (const Argument& argument : arguments) {
        if (argument.option == option)
            found = argument.value;
    }
    return found;
}

std::vector<std::string> ParsedCommand::values(const std::string& option) const {
    std::vector<std::string> found;
    for (const Argument& argument : arguments) {
        if (argument.option == option)
            found.push_back(argument.value);
    }
    return found;
}

std::vector<std::string> ParsedCommand::operands() const {
    std::vector<std::string> found;
    for (const Argument& argument : arguments) {
        if (argument.option.empty())
            found.push_back(argument.value);
    }
    return found;
}

int usage_problem(const CommandSpec& spec, const std::string& problem) {
    report_error(problem + "; 'rux " + spec.name + " --help' shows the usage");
    return exit_usage;
}

std::string help_text(const CommandSpec& spec) {
    // Every line fits a terminal of 80 columns; each option's help starts in one column.
    constexpr std::size_t line_width = 79;
    constexpr std::size_t column = 30;
    std::string text =
        "Usage: " + usage_line(spec) + "\n" + reflowed(spec.summary, line_width) + "\nOptions:\n";
    for (const OptionSpec& option : all_options(spec)) {
        std::string left = option.short_name != 0 ? std::string("  -") + option.short_name + ", "
                                                  : std::string("      ");
        left += std::string("--") + option.long_name;
        if (option.value != nullptr)
            left += std::string(" ") + option.value;
        left.resize(std::max(column, left.size() + 2), ' ');
        for (const std::string& line : wrapped(option.help, line_width - left.size())) {
            text += left + line + "\n";
            left.assign(column, ' ');
        }
    }
    if (*spec.details != '\0')
        text += "\n" + reflowed(spec.details, line_width);
    return text;
}

ParseResult parse_command_line(const CommandSpec& spec, std::span<char*> args) {
    const std::vector<OptionSpec> options = all_options(spec);
    // "-": operands come back in their place among the options; ":": a missing value is told
    // apart from an unknown option.
    std::string short_options = "-:";
    std::vector<option> long_options;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const bool takes_value = options[i].value != nullptr;
        if (options[i].short_name != 0) {
            short_options += options[i].short_name;
            if (takes_value)
                short_options += ':';
        }
        long_options.push_back({options[i].long_name, takes_value ? required_argument : no_argument,
                                nullptr, code_of(options, i)});
    }
    long_options.push_back({nullptr, 0, nullptr, 0});

    // getopt_long reads argv from index 1, and may reorder nothing here ("-" mode).
    std::vector<char*> argv;
    std::string name = std::string("rux ") + spec.name;
    argv.push_back(name.data());
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size() - 1);

    ParsedCommand command;
    bool quiet = false;
    bool verbose = false;
    opterr = 0;
    optind = 0; // 0: start afresh, as for a new argv
    for (;;) {
        const int code =
            getopt_long(argc, argv.data(), short_options.c_str(), long_options.data(), nullptr);
        if (code == -1)
            break;
        if (code == operand_code) {
            command.arguments.push_back({"", optarg});
            continue;
        }
        if (code == '?' || code == ':') {
            // A long option always takes its whole argument, so it is the one just passed.
            const std::string given = argv[static_cast<std::size_t>(optind) - 1];
            return {std::nullopt,
                    usage_problem(spec, refusal(options, optopt, given, code == ':'))};
        }
        const OptionSpec* option = option_with_code(options, code);
        const std::string long_name = option->long_name;
        if (long_name == "help") {
            return {std::nullopt, print_result(help_text(spec))};
        }
        // A second value would silently take the first one's place.
        if (option->value != nullptr && !option->list && command.has(long_name))
            return {std::nullopt, usage_problem(spec, "--" + long_name + " given twice")};
        quiet |= long_name == "quiet";
        verbose |= long_name == "verbose";
        command.arguments.push_back({long_name, optarg != nullptr ? optarg : ""});
    }
    // After "--" every argument is an operand.
    for (int i = optind; i < argc; ++i)
        command.arguments.push_back({"", argv[static_cast<std::size_t>(i)]});

    if (quiet && verbose)
        return {std::nullopt, usage_problem(spec, "--quiet and --verbose contradict each other")};
    command.verbosity = quiet ? Verbosity::quiet : verbose ? Verbosity::verbose : Verbosity::normal;
    const std::size_t count = command.operands().size();
    if (count < spec.min_operands)
        return {std::nullopt, usage_problem(spec, "missing operand: " + usage_line(spec))};
    if (count > spec.max_operands)
        return {std::nullopt, usage_problem(spec, "too many operands: " + usage_line(spec))};
    return {std::move(command), exit_ok};
}

} // namespace rux::cli

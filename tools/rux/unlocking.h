#pragma once
// What every command that opens a container with its password shares: the password options,
// the unlock (the container's password, or admin mode) and the exit status of a refusal.

#include "command_line.h"
#include "passwords.h"
#include "rux/open_container.h"

#include <memory>
#include <optional>
#include <string>

namespace rux::cli {

extern const OptionSpec admin_option;
extern const OptionSpec password_stdin_option;
extern const OptionSpec password_file_option;

/// The checks every command with a password shares; the problem's exit status, or nothing.
/// container is the operand naming the container, when the command has one.
std::optional<int> password_option_problem(const CommandSpec& spec, const ParsedCommand& command,
                                           const std::string* container);

/// Admin mode needs a sound admin configuration; false with the reason told.
bool admin_configured();

/// The exit status of a failed step, with its message told.
int refused(const ContainerFailure& failure);

/// The container opened with its password (or by the admin), its listing read, its body next:
/// a pipe is read once. Nothing, with status set, when any step says no. A command that writes
/// the container again passes typed to keep the password it was opened with.
std::unique_ptr<UnlockedContainer> open_container(const std::string& operand,
                                                  const ParsedCommand& command, int& status,
                                                  Secret* typed = nullptr);

} // namespace rux::cli

#pragma once
// The commands of `rux`. Each takes the arguments after its own name and gives the exit
// status.

#include <span>
#include <string>

namespace rux::cli {

inline constexpr int exit_ok = 0;
inline constexpr int exit_usage = 1;
/// Failed: nothing was written (an extract keeps the files it had completed).
inline constexpr int exit_failure = 2;
inline constexpr int exit_wrong_password = 3;
/// Done, with files left out: each was named on standard error.
inline constexpr int exit_left_out = 4;
/// Not an exit status: a stop signal ended the command, and main ends the process by it.
inline constexpr int exit_stopped = -1;

int run_merge(std::span<char*> args);
int run_add(std::span<char*> args);
int run_remove(std::span<char*> args);
int run_info(std::span<char*> args);
int run_list(std::span<char*> args);
int run_extract(std::span<char*> args);
int run_cat(std::span<char*> args);
int run_test(std::span<char*> args);
int run_mount(std::span<char*> args);
int run_set_admin_password(std::span<char*> args);

/// After a stop signal: says what was left and gives exit_stopped.
int stopped(const std::string& what_is_left);

} // namespace rux::cli

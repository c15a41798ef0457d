#pragma once
// The subcommands of `rux`. Each takes the arguments after its own name.

#include <span>
#include <string_view>

namespace rux::cli {

inline constexpr int exit_ok = 0;
inline constexpr int exit_usage = 1;
inline constexpr int exit_failure = 2;
inline constexpr int exit_wrong_password = 3;

int run_merge(std::span<char*> args);
int run_info(std::span<char*> args);
int run_list(std::span<char*> args);
int run_extract(std::span<char*> args);
int run_set_admin_password(std::span<char*> args);

} // namespace rux::cli

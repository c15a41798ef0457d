#include "commands.h"

namespace rux::cli {

int run_info(std::span<char*>) { return exit_failure; }
int run_list(std::span<char*>) { return exit_failure; }
int run_extract(std::span<char*>) { return exit_failure; }
int run_set_admin_password(std::span<char*>) { return exit_failure; }

} // namespace rux::cli

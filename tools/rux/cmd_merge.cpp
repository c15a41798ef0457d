#include "commands.h"

namespace rux::cli {

int run_merge(std::span<char*>) { return exit_failure; }

} // namespace rux::cli

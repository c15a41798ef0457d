// rux: merge, inspect and extract .rux containers from a terminal.

#include "commands.h"
#include "terminal.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>

namespace {

constexpr const char* usage_text =
    "usage:\n"
    "  rux merge [--name NAME] [--hide LIST] [--overwrite] [--password-stdin] OUTPUT.rux "
    "[-r] ENTRY...\n"
    "  rux info CONTAINER\n"
    "  rux list [--admin] [--password-stdin] CONTAINER\n"
    "  rux extract [--admin] [--password-stdin] [--overwrite | --skip-existing] CONTAINER "
    "FOLDER\n"
    "  rux set-admin-password\n";

int run(int argc, char** argv) {
    using namespace rux::cli;
    // Written to a file or a pipe, status lines go out in blocks: an export of 100,000 files
    // says "Exporting ..." 100,000 times.
    if (!stderr_is_terminal()) {
        std::setvbuf(stderr, nullptr, _IOFBF, 1 << 16);
        std::cerr.unsetf(std::ios_base::unitbuf);
    }
    if (argc < 2) {
        std::cerr << usage_text;
        return exit_usage;
    }
    const std::string_view command = argv[1];
    std::span<char*> args(argv + 2, static_cast<std::size_t>(argc - 2));
    if (command == "merge")
        return run_merge(args);
    if (command == "info")
        return run_info(args);
    if (command == "list")
        return run_list(args);
    if (command == "extract")
        return run_extract(args);
    if (command == "set-admin-password")
        return run_set_admin_password(args);
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << usage_text;
        return exit_ok;
    }
    std::cerr << "rux: unknown command '" << command << "'\n" << usage_text;
    return exit_usage;
}

} // namespace

// The readers report running out of memory themselves; this is the net for everything else.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::cerr << "rux: not enough memory.\n";
        return rux::cli::exit_failure;
    }
}

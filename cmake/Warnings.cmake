# Every target of ours gets the same warnings; rux_warnings is linked privately.
add_library(rux_warnings INTERFACE)
target_compile_options(rux_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)

# Hardened code for every build, as Debian builds its packages: position-independent
# executables, stack protector, read-only relocations bound at start-up, and checked libc
# calls where the compiler knows a buffer's size.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
add_compile_options(-fstack-protector-strong)
add_link_options(-Wl,-z,relro -Wl,-z,now)
# _FORTIFY_SOURCE needs the optimiser (glibc warns without it); the sanitizer builds leave it
# out because its checked variants of memcpy and friends would bypass their interceptors,
# which check more.
if(NOT RUX_SANITIZE)
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()

#pragma once
// Process-wide settings both programs make first thing in main(), before any thread starts:
// no core dumps, whose file would hold a typed password in the clear, and no death by
// SIGXFSZ, so that a write past the file-size limit (`ulimit -f`) fails with EFBIG and the
// job can remove what it began.

namespace rux {

/// Turns core dumps off (the process is no longer dumpable, and its core size limit is 0)
/// and ignores SIGXFSZ. Needs no Qt; safe to call more than once.
void guard_process();

/// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed (`2>&-`), so that no file
/// the program opens later becomes its standard input, output or error, and takes what is
/// written there. Needs no Qt; call it first in main().
void open_closed_standard_streams();

} // namespace rux

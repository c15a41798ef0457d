// The information pane's reader: any input gives the pane's text or its one message.

#include "rux/readers.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    rux::MemorySource source(std::span<const std::uint8_t>(data, size));
    const rux::PaneResult result = rux::pane_text(source, "\n");
    // A valid container with every flag set shows nothing; a rejected one always says why.
    if (!result.valid && result.text.empty())
        std::abort();
    return 0;
}

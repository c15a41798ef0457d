// The Unlock command's peek at the first bytes: any input gives a password or a message.

#include "rux/container.h"
#include "rux/cp1252.h"
#include "rux/readers.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    rux::MemorySource source(std::span<const std::uint8_t>(data, size));
    const rux::PeekResult result = rux::peek_password(source);
    if (result.status == rux::PeekResult::Status::ok) {
        // The delimiter lies within the first 11 bytes, so at most 10 characters precede it.
        if (rux::utf8_length(result.password) > rux::max_password_length ||
            result.password.find(rux::delimiter) != std::string::npos)
            std::abort();
    } else if (result.message.empty()) {
        std::abort();
    }
    return 0;
}

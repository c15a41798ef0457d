// The unlock dialog's header reader: any input gives a consistent listing or a message.

#include "rux/container.h"
#include "rux/readers.h"

#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

// A size text that fails to parse, differs from file_size(i) or is negative makes the listing
// inconsistent, while a listing with no files passes.
bool listing_is_consistent(const rux::ContainerListing& listing) {
    for (std::size_t i = 0; i < listing.file_count(); ++i) {
        const std::optional<std::int32_t> size = rux::parse_stored_size(listing.size_text(i));
        if (!size || *size != listing.file_size(i) || *size < 0)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    rux::MemorySource source(std::span<const std::uint8_t>(data, size));
    const rux::ContainerListing listing = rux::read_listing(source);
    if (listing.status == rux::ContainerListing::Status::ok) {
        // An abort is what the fuzzer records as a finding, whereas returning 0 lets it go on to
        // the next input.
        if (!listing_is_consistent(listing))
            std::abort();
    } else if (listing.message.empty()) {
        std::abort();
    }
    return 0;
}

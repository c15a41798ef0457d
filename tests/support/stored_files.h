#pragma once
// Containers built in a test from the files they are to hold.

#include "rux/container.h"
#include "rux/functions.h"
#include "rux/readers.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rux::test {

struct StoredFile {
    std::string name; // as stored, "\" between folders
    std::string contents;
};

/// The stored form of a container's logical bytes: every byte with its halves exchanged.
inline std::string scrambled(std::string logical) {
    swap_nibbles(reinterpret_cast<std::uint8_t*>(logical.data()), logical.size());
    return logical;
}

inline std::string scrambled_container(const std::string& password, const std::string& name,
                                       const std::vector<StoredFile>& files) {
    std::string bytes;
    append_header_start(bytes, password, 0, name);
    for (const StoredFile& file : files)
        append_record(bytes, file.name, static_cast<std::int64_t>(file.contents.size()));
    append_end_marker(bytes);
    for (const StoredFile& file : files)
        bytes += file.contents;
    return scrambled(std::move(bytes));
}

// What the unlock dialog would list for a container of these files.
inline ContainerListing listing_of(const std::vector<StoredFile>& files) {
    const std::string bytes = scrambled_container({}, {}, files);
    MemorySource source(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return read_listing(source);
}

// Bytes that differ from chunk to chunk, so a misplaced chunk shows.
inline std::string patterned(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>((i * 13 + i / 251) % 256);
    return text;
}

} // namespace rux::test

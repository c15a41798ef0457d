#include "container_body.h"

#include "rux/container.h"
#include "rux/functions.h"

#include <algorithm>
#include <cstring>

namespace rux {

ScrambledBody::ScrambledBody(ByteSource& source, std::string container_path)
    : source_(source), container_path_(std::move(container_path)) {}

ScrambledBody::HeaderEnd ScrambledBody::skip_header() {
    // Read in blocks, one byte at a time as far as the rule goes: what follows the end marker
    // is kept for the body, since a source read from a pipe cannot go back.
    std::uint8_t block[4096];
    EndMarkerSearch search;
    std::size_t read_so_far = 0;
    while (read_so_far < max_header_length) {
        const std::size_t wanted = std::min(sizeof block, max_header_length - read_so_far);
        const std::size_t got = source_.read(block, wanted);
        if (got == 0)
            break;
        read_so_far += got;
        swap_nibbles(block, got);
        for (std::size_t i = 0; i < got; ++i) {
            if (search.found_at(block[i])) {
                ahead_.assign(block + i + 1, block + got);
                return HeaderEnd::found;
            }
        }
    }
    return source_.error() ? HeaderEnd::failed : HeaderEnd::not_found;
}

Failure ScrambledBody::read_failure() const {
    return Failure::system("Cannot read " + container_path_, source_.error().value());
}

BodyRead ScrambledBody::cut_or_failed() {
    // The source stops giving bytes both at its end and on an error; only error() tells the two
    // apart.
    if (source_.error())
        return {BodyRead::Status::failed, read_failure()};
    return {BodyRead::Status::cut_short, {}};
}

BodyRead ScrambledBody::read(std::span<std::uint8_t> bytes) {
    std::size_t filled = std::min(bytes.size(), ahead_.size() - ahead_taken_);
    std::memcpy(bytes.data(), ahead_.data() + ahead_taken_, filled);
    ahead_taken_ += filled;
    const std::size_t first_from_source = filled;
    while (filled < bytes.size()) {
        const std::size_t got = source_.read(bytes.data() + filled, bytes.size() - filled);
        if (got == 0)
            break;
        filled += got;
    }
    swap_nibbles(bytes.data() + first_from_source, filled - first_from_source);
    if (filled == bytes.size())
        return {};
    std::memset(bytes.data() + filled, 0, bytes.size() - filled);
    return cut_or_failed();
}

BodyRead ScrambledBody::skip(std::int64_t count) {
    if (count <= 0)
        return {};
    const auto from_ahead = static_cast<std::size_t>(
        std::min<std::int64_t>(count, static_cast<std::int64_t>(ahead_.size() - ahead_taken_)));
    ahead_taken_ += from_ahead;
    const std::int64_t rest = count - static_cast<std::int64_t>(from_ahead);
    if (rest == 0 || source_.skip(rest) == rest)
        return {};
    return cut_or_failed();
}

} // namespace rux

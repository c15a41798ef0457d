#pragma once
// A file's contents as a 32-byte BLAKE2b hash (crypto_generichash), taken piece by piece:
// what the merge keeps of each source it packs, to check the container it wrote against.

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace rux::sealed {

using ContentDigest = std::array<std::uint8_t, 32>;

class ContentHash {
public:
    ContentHash();
    ~ContentHash();
    ContentHash(const ContentHash&) = delete;
    ContentHash& operator=(const ContentHash&) = delete;

    void add(std::span<const std::uint8_t> bytes);
    /// The hash of everything added; the hash starts again empty.
    ContentDigest finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace rux::sealed

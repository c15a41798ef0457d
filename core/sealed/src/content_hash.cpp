/*
 * Hashes contents added in chunks into one unkeyed BLAKE2b digest; how the bytes are split between
 * calls does not change it.
 */
#include "rux/sealed/content_hash.h"

#include "rux/sealed/secrets.h"

#include <new>
#include <sodium.h>

namespace rux::sealed {

struct ContentHash::State {
    crypto_generichash_state hash;
};

ContentHash::ContentHash() : state_(std::make_unique<State>()) {
    if (!sodium_ready())
        throw std::bad_alloc();
    crypto_generichash_init(&state_->hash, nullptr, 0, ContentDigest{}.size());
}

ContentHash::~ContentHash() = default;

void ContentHash::add(std::span<const std::uint8_t> bytes) {
    crypto_generichash_update(&state_->hash, bytes.data(), bytes.size());
}

ContentDigest ContentHash::finish() {
    ContentDigest digest{};
    crypto_generichash_final(&state_->hash, digest.data(), digest.size());
    // A finalised state must not be updated again, so a new hash is started and the object can
    // take the next contents.
    crypto_generichash_init(&state_->hash, nullptr, 0, digest.size());
    return digest;
}

} // namespace rux::sealed

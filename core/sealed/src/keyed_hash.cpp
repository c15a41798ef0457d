/*
 * Hashes text with libsodium's short keyed hash under a random key drawn at construction, so
 * separately constructed objects give different values for the same text.
 */
#include "rux/sealed/keyed_hash.h"

#include "rux/sealed/secrets.h"

#include <cstring>
#include <new>
#include <sodium.h>

namespace rux::sealed {

KeyedHash::KeyedHash() {
    static_assert(sizeof key_ == crypto_shorthash_KEYBYTES);
    if (!sodium_ready())
        throw std::bad_alloc();
    crypto_shorthash_keygen(key_.data());
}

std::uint64_t KeyedHash::operator()(std::string_view text) const {
    unsigned char out[crypto_shorthash_BYTES];
    crypto_shorthash(out, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                     key_.data());
    std::uint64_t value = 0;
    // Copied in the machine's own byte order.
    std::memcpy(&value, out, sizeof value);
    return value;
}

} // namespace rux::sealed

/*
 * Owns secret bytes in libsodium's guarded heap and wipes them when they are given up. The
 * constructor allocates, a move hands the block over and leaves its source empty, and reset(),
 * shared by the destructor and move assignment, frees it.
 */
#include "rux/sealed/secrets.h"

#include <new>
#include <sodium.h>
#include <utility>

namespace rux::sealed {

bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

SecretBytes::SecretBytes(std::size_t size) : size_(size) {
    if (size == 0)
        return;
    if (!sodium_ready())
        throw std::bad_alloc();
    data_ = static_cast<std::uint8_t*>(sodium_malloc(size));
    if (!data_)
        throw std::bad_alloc();
}

SecretBytes SecretBytes::copy_of(std::span<const std::uint8_t> bytes) {
    SecretBytes copy(bytes.size());
    if (!bytes.empty())
        std::copy(bytes.begin(), bytes.end(), copy.data_);
    return copy;
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        reset();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

SecretBytes::~SecretBytes() {
    reset();
}

// Wipes the dropped tail but keeps the block: going from 10 bytes to 4 zeroes the last 6. A larger
// size changes nothing.
void SecretBytes::shrink_to(std::size_t size) {
    if (size >= size_)
        return;
    sodium_memzero(data_ + size, size_ - size);
    size_ = size;
}

void SecretBytes::reset() {
    // sodium_free wipes the whole allocation before giving it back.
    if (data_)
        sodium_free(data_);
    data_ = nullptr;
    size_ = 0;
}

bool equal_secrets(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    // sodium_memcmp takes one length for both sides, so the sizes must match first; its time does
    // not show where the bytes differ.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace rux::sealed

#pragma once
// Memory for secrets (passwords, keys, stream states): libsodium's guarded, locked pages,
// wiped when given back.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace rux::sealed {

/// sodium_init() once for the whole process, its result kept: every sealed path checks it
/// first and refuses to run without it.
bool sodium_ready();

/// Bytes in sodium_malloc memory: guarded, locked where the system allows, wiped by
/// sodium_free. Moves, never copies. An allocation that fails throws std::bad_alloc.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size);
    /// A copy of bytes; wiping the original is the caller's part.
    static SecretBytes copy_of(std::span<const std::uint8_t> bytes);
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    ~SecretBytes();

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    /// Drops trailing bytes (wiped); the allocation stays as it is.
    void shrink_to(std::size_t size);
    /// Wipes and gives the memory back now.
    void reset();

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

/// Constant-time comparison (sodium_memcmp) of two secrets of the same length.
bool equal_secrets(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

} // namespace rux::sealed

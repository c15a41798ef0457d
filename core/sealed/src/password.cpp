#include "kdf.h"
#include "rux/sealed/format.h"

#include <cstdlib>
#include <sodium.h>
#include <uninorm.h>
#include <unistr.h>

namespace rux::sealed {
namespace {

// Argon2id (libsodium 1.0.18) can leave a copy of its output, and of its inputs, in stack
// memory it leaves behind. Called right after it at the same depth, this overwrites that
// memory; noinline keeps the array in a frame of its own.
[[gnu::noinline]] void scrub_stack() {
    unsigned char area[16 * 1024];
    sodium_memzero(area, sizeof area);
    // The compiler must assume the wiped bytes are read.
    __asm__ __volatile__("" : : "r"(area) : "memory");
}

SealedFailure too_long() {
    return {Problem::request_refused, "The password is longer than " +
                                          std::to_string(max_password_characters) + " characters."};
}

} // namespace

bool limits_allowed(const KdfLimits& limits) {
    return limits.opslimit >= kdf_floor.opslimit && limits.opslimit <= kdf_ceiling.opslimit &&
           limits.memlimit_kib >= kdf_floor.memlimit_kib &&
           limits.memlimit_kib <= kdf_ceiling.memlimit_kib;
}

SealedFailure normalise_password(std::string_view typed, SecretBytes& normalised) {
    const auto* text = reinterpret_cast<const std::uint8_t*>(typed.data());
    if (typed.empty())
        return {Problem::request_refused, "A sealed container needs a password."};
    // NFC joins at most three characters into one of at least three bytes, so a text this
    // long stays too long: refused before any buffer is sized by it.
    if (typed.size() > 64 * max_password_characters)
        return too_long();
    if (u8_check(text, typed.size()) != nullptr)
        return {Problem::request_refused, "The password is not valid UTF-8 text."};
    // NFC grows a UTF-8 text by at most three times; the result goes straight into secret
    // memory, so no copy of the password is left in ordinary memory.
    SecretBytes out(3 * typed.size());
    std::size_t length = out.size();
    std::uint8_t* result = u8_normalize(UNINORM_NFC, text, typed.size(), out.data(), &length);
    if (result == nullptr)
        throw std::bad_alloc();
    if (result != out.data()) {
        out = SecretBytes::copy_of({result, length});
        sodium_memzero(result, length);
        std::free(result);
    }
    out.shrink_to(length);
    if (u8_mbsnlen(out.data(), out.size()) > max_password_characters)
        return too_long();
    normalised = std::move(out);
    return {};
}

namespace detail {

SealedFailure derive_key(const SecretBytes& password, const std::array<std::uint8_t, 16>& salt,
                         const KdfLimits& limits, SecretBytes& key) {
    if (!sodium_ready())
        return {Problem::no_crypto, "The encryption library cannot be started."};
    if (!limits_allowed(limits))
        return {Problem::limits_out_of_range, "The key derivation limits are out of range (" +
                                                  std::to_string(limits.opslimit) + " passes, " +
                                                  std::to_string(limits.memlimit_kib) + " KiB)."};
    SecretBytes derived(crypto_secretbox_KEYBYTES);
    const int result = crypto_pwhash(
        derived.data(), derived.size(), reinterpret_cast<const char*>(password.data()),
        password.size(), salt.data(), limits.opslimit, std::size_t{limits.memlimit_kib} * 1024,
        crypto_pwhash_ALG_ARGON2ID13);
    scrub_stack();
    if (result != 0)
        return {Problem::out_of_memory, "Not enough memory to derive the key from the password."};
    key = std::move(derived);
    return {};
}

bool is_clean_utf8(std::string_view text) {
    return text.find('\0') == std::string_view::npos &&
           u8_check(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()) == nullptr;
}

} // namespace detail

bool is_sealed_text(std::string_view text) {
    return detail::is_clean_utf8(text);
}

} // namespace rux::sealed

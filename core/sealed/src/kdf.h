#pragma once
// The one key derivation of the format: Argon2id v1.3 into a 32-byte key.

#include "rux/sealed/format.h"

#include <array>
#include <cstdint>

namespace rux::sealed::detail {

inline constexpr std::size_t salt_size = 16;
inline constexpr std::uint8_t kdf_argon2id13 = 2;

/// limits_out_of_range without running anything when the limits are not allowed;
/// out_of_memory when Argon2id could not allocate (its output is then not used).
SealedFailure derive_key(const SecretBytes& password, const std::array<std::uint8_t, 16>& salt,
                         const KdfLimits& limits, SecretBytes& key);

/// True when text is valid UTF-8 without a zero byte.
bool is_clean_utf8(std::string_view text);

} // namespace rux::sealed::detail

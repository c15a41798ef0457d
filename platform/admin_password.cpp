#include "admin_password.h"

#include "rux/application.h"
#include "system_configuration.h"

#include <array>
#include <filesystem>
#include <sodium.h>
#include <string_view>

namespace rux::admin_password {
namespace {

constexpr std::string_view hash_group = "admin";
constexpr std::string_view hash_key = "password_hash";

bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::filesystem::path configuration_file() {
    return system_configuration::file_path(application_title, application_title);
}

// The configured hash, or nothing when there is none that libsodium would accept.
std::optional<std::string> configured_hash() {
    const auto hash = system_configuration::read_string(configuration_file(), hash_group, hash_key);
    if (!hash || hash->empty() || hash->size() >= crypto_pwhash_STRBYTES || !sodium_ready())
        return std::nullopt;
    // Also tells a hash from any other text: -1 for what is not a hash at all.
    if (crypto_pwhash_str_needs_rehash(hash->c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                       crypto_pwhash_MEMLIMIT_INTERACTIVE) < 0)
        return std::nullopt;
    return hash;
}

std::optional<std::string> hash_of(const std::string& password) {
    std::array<char, crypto_pwhash_STRBYTES> hash{};
    if (crypto_pwhash_str(hash.data(), password.data(), password.size(),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return std::nullopt;
    return std::string(hash.data());
}

} // namespace

bool is_configured() {
    return configured_hash().has_value();
}

bool verify(const std::string& typed) {
    if (typed.empty())
        return false;
    const auto hash = configured_hash();
    return hash && crypto_pwhash_str_verify(hash->c_str(), typed.data(), typed.size()) == 0;
}

std::optional<std::string> set(const std::string& new_password) {
    if (new_password.empty())
        return "the admin password must not be empty";
    if (!sodium_ready())
        return "the password hashing library cannot be started";
    const auto hash = hash_of(new_password);
    if (!hash)
        return "not enough memory to hash the password";
    // Every user's program checks logins against the hash, so the file is readable by all
    // whatever the umask of whoever set it.
    const std::filesystem::path file = configuration_file();
    if (const std::error_code error =
            system_configuration::write_string(file, hash_group, hash_key, *hash))
        return "cannot write the system configuration " + file.string() + ": " + error.message();
    return std::nullopt;
}

void wipe(std::string& typed) {
    sodium_memzero(typed.data(), typed.size());
    typed.clear();
}

} // namespace rux::admin_password

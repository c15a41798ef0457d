/*
 * Reads and writes one small text file holding a password hash and a wrapped key pair. Reading
 * goes from the opened descriptor through ownership and size checks to a parser, which fills one
 * struct; every query reads the file anew, so nothing is cached between calls. Setting a password
 * hashes it, makes or unlocks the key pair, wraps that under the new password, and only then
 * touches the disk, where a rename swaps the whole file. Reader and writer share one line format,
 * so a key added to one must be added to the other.
 */
#include "admin_password.h"

#include "rux/posix_file.h"
#include "rux/sealed/admin_key.h"
#include "rux/unique_fd.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <filesystem>
#include <sodium.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace rux::admin_password {
namespace {

namespace fs = std::filesystem;
using sealed::AdminPublicKey;
using sealed::KdfLimits;
using sealed::WrappedAdminKey;

// In bytes. It bounds what a read allocates, and is checked against the reported size and again
// against the bytes really read.
constexpr std::size_t max_file_size = 64 * 1024;

// What the file holds once read and checked.
struct Stored {
    std::string hash;
    // Empty when the file holds a hash alone; secret_key then keeps its default and means nothing.
    std::optional<AdminPublicKey> public_key;
    WrappedAdminKey secret_key;
};

Failure refused(const std::string& why) {
    return Failure("The admin password file " + file_path() + " is refused: " + why + ".");
}

// Owned by root and writable by nobody else, or group and others could set their own hash.
bool is_safe(const struct stat& status) {
    // Mode 0644 passes, as 0644 & 0022 is 0; 0664 leaves 0020 and fails. Read bits do not matter
    // here.
    return status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Accepts exactly two digits for each byte: the length is compared first, and sodium_hex2bin, told
// to ignore no characters, fails on anything that is not hex. On failure bytes may be partly
// written.
template <std::size_t size>
bool from_hex(std::string_view hex, std::array<std::uint8_t, size>& bytes) {
    std::size_t length = 0;
    return hex.size() == 2 * size &&
           sodium_hex2bin(bytes.data(), size, hex.data(), hex.size(), nullptr, &length, nullptr) ==
               0 &&
           length == size;
}

template <std::size_t size> std::string to_hex(const std::array<std::uint8_t, size>& bytes) {
    // One more than the digits, for the terminating zero sodium_bin2hex writes; the string
    // returned leaves it out.
    std::array<char, 2 * size + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), size);
    return std::string(hex.data(), 2 * size);
}

// The whole text must be a decimal number that fits: from_chars takes no sign or leading space,
// reports 4294967296 as out of range, and stops early on "12x", which the end comparison catches.
bool to_number(std::string_view text, std::uint32_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && !text.empty();
}

// The limits an Argon2id hash of libsodium's form claims ("$argon2id$v=19$m=65536,t=2,p=1$").
std::optional<KdfLimits> limits_of_hash(std::string_view hash) {
    constexpr std::string_view start = "$argon2id$v=19$m=";
    if (!hash.starts_with(start))
        return std::nullopt;
    hash.remove_prefix(start.size());
    // For the form above, what is left is "65536,t=2,p=1$...": memory_end is 5 and passes_end is
    // 9, so the passes are the 9 - 5 - 3 = 1 character from position 8, "2". The order test below
    // keeps that subtraction from wrapping.
    const auto memory_end = hash.find(",t=");
    const auto passes_end = hash.find(",p=1$");
    KdfLimits limits;
    if (memory_end == std::string_view::npos || passes_end == std::string_view::npos ||
        passes_end < memory_end || !to_number(hash.substr(0, memory_end), limits.memlimit_kib) ||
        !to_number(hash.substr(memory_end + 3, passes_end - memory_end - 3), limits.opslimit))
        return std::nullopt;
    return limits;
}

// The file is a few "key=value" lines; every key once, none unknown.
Failure parse(std::string_view text, Stored& stored) {
    // These are views into text, so what must outlive it is copied or decoded into stored. An
    // optional already set marks a key as seen, even when its value is empty.
    std::optional<std::string_view> hash, public_key, opslimit, memlimit, salt, nonce, secret;
    const std::pair<std::string_view, std::optional<std::string_view>*> keys[] = {
        {"password_hash", &hash},
        {"public_key", &public_key},
        {"secret_key_opslimit", &opslimit},
        {"secret_key_memlimit_kib", &memlimit},
        {"secret_key_salt", &salt},
        {"secret_key_nonce", &nonce},
        {"secret_key", &secret},
    };
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // The last line may lack its newline; text then becomes empty and ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.starts_with('#'))
            continue;
        // Only the first "=" splits the line, because the hash has more of them in its value.
        const auto equals = line.find('=');
        const std::string_view key = line.substr(0, equals);
        const auto known = std::find_if(std::begin(keys), std::end(keys),
                                        [&](const auto& entry) { return entry.first == key; });
        // The order matters: known is dereferenced only once it is not the end. A value already
        // there means the key came twice.
        if (equals == std::string_view::npos || known == std::end(keys) || *known->second)
            return refused("it holds a line that is not one of its own");
        *known->second = line.substr(equals + 1);
    }
    if (!hash)
        return refused("it holds no password hash");
    const std::optional<KdfLimits> hash_limits = limits_of_hash(*hash);
    // crypto_pwhash_STRBYTES counts the terminating zero, so a hash must be shorter than that.
    if (hash->size() >= crypto_pwhash_STRBYTES || !hash_limits)
        return refused("its password hash is not an Argon2id hash");
    // Checking a password costs the memory and passes the hash itself states, so these are bounded
    // before the hash is accepted.
    if (!sealed::limits_allowed(*hash_limits))
        return refused("its password hash's limits are out of range");
    stored.hash = *hash;
    // A file with only a hash is complete: logins can be checked and there is no admin key. One
    // key field present makes all six required.
    const bool any_key = public_key || opslimit || memlimit || salt || nonce || secret;
    if (!any_key)
        return {};
    AdminPublicKey key{};
    // Filled in place, so a failure below leaves it half written; read_stored hands over its
    // result only after success.
    WrappedAdminKey& wrapped = stored.secret_key;
    if (!public_key || !opslimit || !memlimit || !salt || !nonce || !secret ||
        !from_hex(*public_key, key) || !to_number(*opslimit, wrapped.limits.opslimit) ||
        !to_number(*memlimit, wrapped.limits.memlimit_kib) || !from_hex(*salt, wrapped.salt) ||
        !from_hex(*nonce, wrapped.nonce) || !from_hex(*secret, wrapped.sealed_key))
        return refused("its admin key is incomplete or damaged");
    if (!sealed::limits_allowed(wrapped.limits))
        return refused("its admin key's limits are out of range");
    stored.public_key = key;
    return {};
}

// Reads and checks the file; nothing stored (and no failure) when there is no file.
Failure read_stored(std::optional<Stored>& stored) {
    stored.reset();
    if (!sealed::sodium_ready())
        return Failure("The encryption library cannot be started.");
    const std::string path = file_path();
    // O_NOFOLLOW refuses a link as the last part of the path, and O_NONBLOCK keeps a FIFO there
    // from blocking the open before its type is checked. The checks on the file use the
    // descriptor, so they concern the very file that is read.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    // Only a missing file counts as not configured; any other error, such as a denied permission,
    // is a refusal.
    if (!fd)
        return errno == ENOENT ? Failure() : refused(system_reason(errno));
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        return refused(system_reason(errno));
    if (!S_ISREG(status.st_mode))
        return refused("it is not a regular file");
    if (!is_safe(status))
        return refused("it must be owned by root and writable by nobody else");
    // Whoever can write to the folder can put another file under this name, whatever the mode of
    // the file itself.
    struct stat folder {};
    if (::stat(fs::path(path).parent_path().c_str(), &folder) != 0 || !is_safe(folder))
        return refused("its folder must be owned by root and writable by nobody else");
    if (status.st_size > static_cast<off_t>(max_file_size))
        return refused("it is too long");
    // One byte more than the reported size. A file of 65536 bytes that grows before it is read can
    // thus fill 65537, which the check after the loop refuses.
    std::string text(static_cast<std::size_t>(status.st_size) + 1, '\0');
    std::size_t filled = 0;
    while (filled < text.size()) {
        const ssize_t got = ::read(fd.get(), text.data() + filled, text.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return refused(system_reason(errno));
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > max_file_size)
        return refused("it is too long");
    text.resize(filled);
    // Parsed apart from the result, so that stored stays empty on every failure.
    Stored parsed;
    if (Failure failure = parse(text, parsed))
        return failure;
    stored = std::move(parsed);
    return {};
}

// Treats a refused file like a missing one; refusal() is what tells them apart.
std::optional<Stored> stored_or_nothing() {
    std::optional<Stored> stored;
    if (read_stored(stored))
        return std::nullopt;
    return stored;
}

// The typed text as hashed and derived from: NFC, in secret memory.
std::optional<sealed::SecretBytes> normalised(const std::string& typed) {
    // Setting and checking both pass through here, so a password typed with composed or decomposed
    // accents gives the same bytes.
    sealed::SecretBytes password;
    if (sealed::normalise_password(typed, password))
        return std::nullopt;
    return password;
}

std::optional<std::string> hash_of(const sealed::SecretBytes& password) {
    // crypto_pwhash_str picks a random salt and writes it, with the limits, into the string. Two
    // hashes of one password therefore differ and can't be compared as text. It fails mostly when
    // the memory cannot be had.
    std::array<char, crypto_pwhash_STRBYTES> hash{};
    if (crypto_pwhash_str(hash.data(), reinterpret_cast<const char*>(password.data()),
                          password.size(), sealed::admin_kdf_limits.opslimit,
                          std::size_t{sealed::admin_kdf_limits.memlimit_kib} * 1024) != 0)
        return std::nullopt;
    return std::string(hash.data());
}

// Makes the folder and any missing above it, each 0755 whatever the umask: every user's
// program reads the file through it. Folders already there keep their mode.
std::optional<std::string> make_folders(const fs::path& folder) {
    // Collected from the deepest up and made in reverse: with only /a there, /a/b/c gives {/a/b/c,
    // /a/b}, and /a/b is made first. The root is its own parent, hence the break.
    std::vector<fs::path> missing;
    struct stat status {};
    for (fs::path at = folder; !at.empty() && ::stat(at.c_str(), &status) != 0;
         at = at.parent_path()) {
        if (errno != ENOENT)
            return "cannot read the folder " + at.string() + ": " + system_reason(errno);
        missing.push_back(at);
        if (at == at.parent_path())
            break;
    }
    for (auto made = missing.rbegin(); made != missing.rend(); ++made) {
        // EEXIST means another process made it in between; its mode is then left alone, and
        // prepare_folder judges the last folder afterwards.
        const bool made_here = ::mkdir(made->c_str(), 0755) == 0;
        if ((!made_here && errno != EEXIST) || (made_here && ::chmod(made->c_str(), 0755) != 0))
            return "cannot make the folder " + made->string() + ": " + system_reason(errno);
    }
    return std::nullopt;
}

// The folder, made when missing; refused when another user could change what is in it.
std::optional<std::string> prepare_folder(const fs::path& folder) {
    if (auto problem = make_folders(folder))
        return problem;
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0)
        return "cannot read the folder " + folder.string() + ": " + system_reason(errno);
    if (!is_safe(status))
        return "the folder " + folder.string() +
               " must be owned by root and writable by nobody else";
    return std::nullopt;
}

// Writes the text beside the file and renames it over it: the file is whole or as it was.
std::optional<std::string> replace_file(const std::string& text) {
    const fs::path path = file_path();
    // In the same folder, since a rename is atomic only within one file system. mkostemp replaces
    // the X's in this string, so it afterwards names the real file for rename and unlink.
    std::string temporary =
        (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd)
        return "cannot write " + path.string() + ": " + system_reason(errno);
    // Every user's program checks logins against the hash, so it is readable by all.
    Failure failure = ::fchmod(fd.get(), 0644) == 0 ? Failure() : Failure::errno_value(errno);
    if (!failure)
        failure =
            write_fully(fd.get(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    // Flushed before the rename, or a crash could leave the final name on a file whose contents
    // never reached the disk.
    if (!failure && ::fsync(fd.get()) != 0)
        failure = Failure::errno_value(errno);
    // The close runs in any case, but its failure counts only when nothing failed earlier, so the
    // first reason is the one reported.
    if (Failure closed = fd.close(); !failure)
        failure = std::move(closed);
    if (!failure && ::rename(temporary.c_str(), path.c_str()) != 0)
        failure = Failure::errno_value(errno);
    if (failure) {
        ::unlink(temporary.c_str());
        return failure.about("cannot write " + path.string()).message();
    }
    // The rename is in place already; a folder that cannot be flushed does not undo it.
    const UniqueFd folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Flushing the folder makes the rename itself last through a crash.
    if (folder)
        ::fsync(folder.get());
    return std::nullopt;
}

} // namespace

std::string file_path() {
    return RUX_ADMIN_PASSWORD_FILE;
}

Failure refusal() {
    std::optional<Stored> stored;
    return read_stored(stored);
}

bool is_configured() {
    return stored_or_nothing().has_value();
}

// The limits and salt come from the stored hash, so one made with other limits still verifies. A
// refused or missing file gives false, like a wrong password.
bool verify(const std::string& typed) {
    const std::optional<Stored> stored = stored_or_nothing();
    const std::optional<sealed::SecretBytes> password = normalised(typed);
    return stored && password &&
           crypto_pwhash_str_verify(stored->hash.c_str(),
                                    reinterpret_cast<const char*>(password->data()),
                                    password->size()) == 0;
}

Failure set_refusal() {
    if (!sealed::sodium_ready())
        return Failure("the encryption library cannot be started");
    if (::geteuid() != 0)
        return Failure("only root can set it, as the file must be root's (run it with sudo)");
    return {};
}

// Until the rename in replace_file, each failure leaves the configured file as it was. set_refusal
// comes before any hashing, as it also starts the encryption library.
Failure set(const std::string& new_password, const std::string* current_password) {
    if (new_password.empty())
        return Failure("the admin password must not be empty");
    if (Failure refusal = set_refusal())
        return refusal;
    const std::optional<sealed::SecretBytes> password = normalised(new_password);
    if (!password)
        return Failure("the admin password must be UTF-8 text of at most " +
                       std::to_string(sealed::max_password_characters) + " characters");
    const std::optional<std::string> hash = hash_of(*password);
    if (!hash)
        return Failure("not enough memory to hash the password");
    sealed::AdminSecretKey key;
    // With the current password the old pair is read from the file about to be replaced, so this
    // must come before the writing; a wrong one ends here.
    if (current_password == nullptr) {
        key = sealed::make_admin_key_pair();
    } else if (Failure failure = unlock_secret_key(*current_password, key)) {
        return failure;
    }
    WrappedAdminKey wrapped;
    if (const sealed::SealedFailure failure = sealed::wrap_admin_key(
            key, {reinterpret_cast<const char*>(password->data()), password->size()}, wrapped))
        return Failure("cannot encrypt the admin key: " + failure.message());
    if (const auto problem = prepare_folder(fs::path(file_path()).parent_path()))
        return Failure(*problem);
    // parse refuses unknown and repeated keys, so these names must match its table. The first line
    // is skipped there for its "#", and only the encrypted form of the secret key is written.
    const std::string text =
        "# The admin password of Rux Files Merger, written by rux set-admin-password.\n"
        "password_hash=" +
        *hash + "\npublic_key=" + to_hex(key.public_key()) +
        "\nsecret_key_opslimit=" + std::to_string(wrapped.limits.opslimit) +
        "\nsecret_key_memlimit_kib=" + std::to_string(wrapped.limits.memlimit_kib) +
        "\nsecret_key_salt=" + to_hex(wrapped.salt) +
        "\nsecret_key_nonce=" + to_hex(wrapped.nonce) +
        "\nsecret_key=" + to_hex(wrapped.sealed_key) + "\n";
    if (const auto problem = replace_file(text))
        return Failure(*problem);
    return {};
}

// Nothing when the file is missing, refused or holds only a hash.
std::optional<sealed::AdminPublicKey> public_key() {
    const std::optional<Stored> stored = stored_or_nothing();
    return stored ? stored->public_key : std::nullopt;
}

// The stored hash is not consulted: whether the typed password is right shows in the unwrapping.
// Unlike the queries above, this passes on why a file was refused.
Failure unlock_secret_key(const std::string& typed, sealed::AdminSecretKey& key) {
    std::optional<Stored> stored;
    if (Failure failure = read_stored(stored))
        return failure;
    if (!stored || !stored->public_key)
        return Failure("No admin key is configured: rux set-admin-password makes one.");
    if (const sealed::SealedFailure failure =
            sealed::unwrap_admin_key(stored->secret_key, *stored->public_key, typed, key))
        return std::move(static_cast<const Failure&>(failure));
    return {};
}

} // namespace rux::admin_password

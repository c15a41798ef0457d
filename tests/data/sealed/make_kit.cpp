// Makes the hostile test kit of sealed containers (README.md beside it lists each file and
// the failure it must give), in both versions of the format. Written from
// docs/sealed-format.md with libsodium alone, not with the program's own writer, so the kit
// also checks that the document is enough.
//
//   sealed_make_kit FOLDER     (built with the tests; the files are committed)

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sodium.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Key = std::array<std::uint8_t, 32>;

const std::string kit_password = "kit-password";
constexpr std::size_t piece_size = 65536;
const std::string payload_context = "rux sealed v2 payload key";
const std::string commitment_context = "rux sealed v2 commitment key";

// Writes the lowest byte first whatever the machine's own order: 65536 as a 32-bit value becomes
// 00 00 01 00.
template <typename Unsigned> void put(Bytes& out, Unsigned value) {
    for (std::size_t i = 0; i < sizeof(Unsigned); ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_text(Bytes& out, const std::string& text) {
    // The length field has 16 bits, so a text must stay below 65536 bytes or its length would
    // wrap. The 1025-byte name in the kit fits and is written as 01 04.
    put<std::uint16_t>(out, static_cast<std::uint16_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

void put_bytes(Bytes& out, const std::uint8_t* bytes, std::size_t size) {
    out.insert(out.end(), bytes, bytes + size);
}

struct File {
    std::string name;
    std::string contents;
};

// One piece as written: its plain bytes and, by version, its tag (1) or the index and final
// flag of its nonce (2).
struct Piece {
    Bytes plain;
    std::uint8_t tag = 0;
    std::uint64_t index = 0;
    std::uint8_t flag = 0;
};

// Which key the key commitment (version 2) is made with.
enum class Commit { file_key, neither };

// One container, with every field a hostile writer might change.
struct Kit {
    int layout = 2;                           // the version whose layout is written
    std::optional<std::uint8_t> version = {}; // the version byte, when it says otherwise
    std::uint8_t hide_flags = 0;
    std::uint8_t kdf = 2;
    std::uint32_t opslimit = 2;
    std::uint32_t memlimit_kib = 65536;
    std::string password = kit_password;
    std::string display_name = "kit";
    std::vector<File> files = {{"a.txt", "alpha\n"}, {"dir\\b.txt", "bravo\n"}};
    std::optional<std::vector<std::uint8_t>> admin_public_key = {};
    std::uint8_t extra_slot_bits = 0;
    // The public listing as written; by default the private one.
    std::function<void(Bytes&)> public_listing = {};
    // The plain stream (listing and contents) before it is cut into pieces.
    std::function<void(Bytes&)> edit_plain = {};
    std::function<void(std::vector<Piece>&)> edit_pieces = {};
    // The whole file once written.
    std::function<void(Bytes&)> edit_file = {};
    // Version 2: the admin slot holds a key of its own instead of the file key, and the final
    // piece is made to verify under the payload keys of both.
    bool two_keys = false;
    Commit commit = Commit::file_key;
};

// The admin key pair of the kit: fixed, so the test can derive the same secret key.
void kit_admin_keys(std::uint8_t secret[32], std::uint8_t public_key[32]) {
    const std::string seed = "rux sealed kit admin key";
    // A 32-byte hash of the seed serves as the secret key. crypto_scalarmult_base adjusts the bits
    // that the curve needs fixed, so any 32 bytes will do, and the result is the public key that
    // crypto_box_seal expects.
    crypto_generichash(secret, 32, reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size(),
                       nullptr, 0);
    crypto_scalarmult_base(public_key, secret);
}

// Takes no notice of hide_flags: the encrypted listing has the name and all entries even when the
// public one leaves them out.
Bytes private_listing(const Kit& kit) {
    Bytes listing;
    put_text(listing, kit.display_name);
    put<std::uint32_t>(listing, static_cast<std::uint32_t>(kit.files.size()));
    for (const File& file : kit.files) {
        put_text(listing, file.name);
        put<std::uint64_t>(listing, file.contents.size());
    }
    return listing;
}

Bytes default_public_listing(const Kit& kit) {
    Bytes listing;
    // Bit 1 drops the name, 4 the file names and 8 the sizes. The count goes when 2, 4 and 8 are
    // all set, since entries cannot be read without it: flags 2 still write it, 12 leave the name
    // and the count, and 14 leave the name alone.
    const int flags = kit.hide_flags;
    if (!(flags & 1))
        put_text(listing, kit.display_name);
    if ((flags & 14) != 14)
        put<std::uint32_t>(listing, static_cast<std::uint32_t>(kit.files.size()));
    if ((flags & 12) != 12)
        for (const File& file : kit.files) {
            if (!(flags & 4))
                put_text(listing, file.name);
            if (!(flags & 8))
                put<std::uint64_t>(listing, file.contents.size());
        }
    return listing;
}

// Keyed BLAKE2b-256 of a context string and more bytes.
Key keyed_hash(const Key& key, const std::string& context, const std::uint8_t* more = nullptr,
               std::size_t more_size = 0) {
    Bytes input(context.begin(), context.end());
    if (more)
        put_bytes(input, more, more_size);
    Key out{};
    crypto_generichash(out.data(), out.size(), input.data(), input.size(), key.data(), key.size());
    return out;
}

std::array<std::uint8_t, 12> nonce(std::uint64_t index, std::uint8_t flag) {
    std::array<std::uint8_t, 12> bytes{};
    for (std::size_t i = 0; i < 8; ++i)
        bytes[i] = static_cast<std::uint8_t>(index >> (8 * i));
    bytes[11] = flag;
    return bytes;
}

// Arithmetic modulo p = 2^130 - 5, on numbers of up to 384 bits (six 64-bit words, least
// significant first): enough for Poly1305 and no more.
__extension__ typedef unsigned __int128 u128;
struct Big {
    std::uint64_t w[6] = {0, 0, 0, 0, 0, 0};
};
const Big prime = {{0xFFFF'FFFF'FFFF'FFFBull, 0xFFFF'FFFF'FFFF'FFFFull, 3, 0, 0, 0}};

bool less(const Big& a, const Big& b) {
    for (int i = 5; i >= 0; --i)
        if (a.w[i] != b.w[i])
            return a.w[i] < b.w[i];
    return false;
}
Big add(const Big& a, const Big& b) {
    Big r;
    u128 carry = 0;
    for (int i = 0; i < 6; ++i) {
        carry += u128{a.w[i]} + b.w[i];
        r.w[i] = static_cast<std::uint64_t>(carry);
        carry >>= 64;
    }
    return r;
}
Big subtract(const Big& a, const Big& b) { // a >= b
    Big r;
    std::uint64_t borrow = 0;
    for (int i = 0; i < 6; ++i) {
        const u128 wide = u128{a.w[i]} - b.w[i] - borrow;
        r.w[i] = static_cast<std::uint64_t>(wide);
        borrow = (wide >> 64) != 0 ? 1 : 0;
    }
    return r;
}
Big multiply(const Big& a, const Big& b) { // both below 2^192
    Big r;
    for (int i = 0; i < 3; ++i) {
        u128 carry = 0;
        for (int j = 0; j < 3; ++j) {
            carry += u128{a.w[i]} * b.w[j] + r.w[i + j];
            r.w[i + j] = static_cast<std::uint64_t>(carry);
            carry >>= 64;
        }
        r.w[i + 3] = static_cast<std::uint64_t>(carry);
    }
    return r;
}
Big reduce(Big x) {
    // x = low + 2^130 high ≡ low + 5 high.
    while (x.w[2] >= 4 || x.w[3] || x.w[4] || x.w[5]) {
        Big high;
        for (int i = 0; i < 4; ++i)
            high.w[i] = (x.w[i + 2] >> 2) | (i + 3 < 6 ? x.w[i + 3] << 62 : 0);
        Big low = x;
        low.w[2] &= 3;
        low.w[3] = low.w[4] = low.w[5] = 0;
        x = add(low, multiply(high, Big{{5, 0, 0, 0, 0, 0}}));
    }
    if (!less(x, prime))
        x = subtract(x, prime);
    return x;
}
Big mod_add(const Big& a, const Big& b) {
    return reduce(add(a, b));
}
Big mod_subtract(const Big& a, const Big& b) {
    return reduce(add(a, subtract(prime, b)));
}
Big mod_multiply(const Big& a, const Big& b) {
    return reduce(multiply(a, b));
}
Big mod_inverse(const Big& a) {
    const Big exponent = subtract(prime, Big{{2, 0, 0, 0, 0, 0}});
    Big result{{1, 0, 0, 0, 0, 0}};
    Big base = a;
    for (int bit = 0; bit < 130; ++bit) {
        if ((exponent.w[bit / 64] >> (bit % 64)) & 1)
            result = mod_multiply(result, base);
        base = mod_multiply(base, base);
    }
    return result;
}
Big from_le(const std::uint8_t* bytes, std::size_t size) {
    Big r;
    for (std::size_t i = 0; i < size; ++i)
        r.w[i / 8] |= std::uint64_t{bytes[i]} << (8 * (i % 8));
    return r;
}

// Poly1305 of ChaCha20-Poly1305 (IETF): h over the padded additional data, the ciphertext
// and the two lengths, each 16-byte block with 2^128 added; the tag is h + s modulo 2^128.
struct PolyKey {
    Big r, s;
};
PolyKey poly_key(const Key& key, const std::array<std::uint8_t, 12>& npub) {
    std::uint8_t block0[64];
    crypto_stream_chacha20_ietf(block0, sizeof block0, npub.data(), key.data());
    std::uint8_t r[16];
    std::copy_n(block0, 16, r);
    for (const int i : {3, 7, 11, 15})
        r[i] &= 15;
    for (const int i : {4, 8, 12})
        r[i] &= 252;
    return {from_le(r, 16), from_le(block0 + 16, 16)};
}
Bytes mac_input(const Bytes& ad, const Bytes& ciphertext) {
    Bytes input = ad;
    input.resize((input.size() + 15) / 16 * 16, 0);
    put_bytes(input, ciphertext.data(), ciphertext.size());
    input.resize((input.size() + 15) / 16 * 16, 0);
    put<std::uint64_t>(input, ad.size());
    put<std::uint64_t>(input, ciphertext.size());
    return input;
}
Big poly_h(const PolyKey& key, const Bytes& input) {
    Big h;
    for (std::size_t at = 0; at < input.size(); at += 16) {
        Big block = from_le(input.data() + at, 16);
        block.w[2] |= 1;
        h = mod_multiply(mod_add(h, block), key.r);
    }
    return h;
}
Big power(const Big& base, std::size_t exponent) {
    Big result{{1, 0, 0, 0, 0, 0}};
    for (std::size_t i = 0; i < exponent; ++i)
        result = mod_multiply(result, base);
    return result;
}
Big low128(const Big& x) {
    return Big{{x.w[0], x.w[1], 0, 0, 0, 0}};
}

// Changes the 16 ciphertext bytes at block_at (a multiple of 16) so that the same tag
// verifies under both keys; false when this ciphertext admits no such block (try another).
bool make_two_key_piece(const Key& key1, const Key& key2, const std::array<std::uint8_t, 12>& npub,
                        const Bytes& ad, Bytes& ciphertext, std::size_t block_at,
                        std::uint8_t tag[16]) {
    const PolyKey k1 = poly_key(key1, npub);
    const PolyKey k2 = poly_key(key2, npub);
    std::fill_n(ciphertext.begin() + static_cast<long>(block_at), 16, 0);
    const Bytes input = mac_input(ad, ciphertext);
    const std::size_t blocks = input.size() / 16;
    const std::size_t block = (ad.size() + 15) / 16 + block_at / 16;
    // h_k(x) = h_k(0) + x r_k^(blocks - block): the free block's value enters linearly.
    const Big c1 = power(k1.r, blocks - block);
    const Big c2 = power(k2.r, blocks - block);
    const Big h1 = poly_h(k1, input);
    const Big h2 = poly_h(k2, input);
    // Wanted: h1(x) = h2(x) + d with d = s2 - s1 modulo 2^128, so both tags are equal.
    const Big two128{{0, 0, 1, 0, 0, 0}};
    const Big d = low128(add(k2.s, subtract(two128, k1.s)));
    const Big x = mod_multiply(mod_subtract(mod_add(d, h2), h1), mod_inverse(mod_subtract(c1, c2)));
    if (x.w[2] != 0)
        return false; // does not fit 16 bytes
    for (std::size_t i = 0; i < 16; ++i)
        ciphertext[block_at + i] = static_cast<std::uint8_t>(x.w[i / 8] >> (8 * (i % 8)));
    const Bytes final_input = mac_input(ad, ciphertext);
    const Big t1 = low128(add(poly_h(k1, final_input), k1.s));
    const Big t2 = low128(add(poly_h(k2, final_input), k2.s));
    if (less(t1, t2) || less(t2, t1))
        return false;
    for (std::size_t i = 0; i < 16; ++i)
        tag[i] = static_cast<std::uint8_t>(t1.w[i / 8] >> (8 * (i % 8)));
    return true;
}

// The pieces of the plain stream, as a writer of the layout cuts them: 65 536 bytes each,
// the last holding the rest, which one is final marked by tag or by nonce.
std::vector<Piece> cut(const Bytes& plain, int layout) {
    std::vector<Piece> pieces;
    for (std::size_t at = 0; at < plain.size(); at += piece_size) {
        const std::size_t end = std::min(plain.size(), at + piece_size);
        Piece piece;
        piece.plain.assign(plain.begin() + static_cast<long>(at),
                           plain.begin() + static_cast<long>(end));
        piece.tag = crypto_secretstream_xchacha20poly1305_TAG_MESSAGE;
        piece.index = pieces.size();
        pieces.push_back(std::move(piece));
    }
    if (layout == 1)
        pieces.back().tag = crypto_secretstream_xchacha20poly1305_TAG_FINAL;
    else
        pieces.back().flag = 1;
    return pieces;
}

Bytes make(const Kit& kit) {
    std::uint8_t salt[16];
    randombytes_buf(salt, sizeof salt);
    Key file_key{};
    randombytes_buf(file_key.data(), file_key.size());
    // The admin slot's own key, for the two-keys file.
    Key admin_slot_key = file_key;
    if (kit.two_keys)
        randombytes_buf(admin_slot_key.data(), admin_slot_key.size());
    // Limits outside the format's bounds are written as they are but derived with the
    // defaults: a reader must refuse them before deriving anything.
    const bool sane = kit.opslimit >= 2 && kit.opslimit <= 4 && kit.memlimit_kib >= 65536 &&
                      kit.memlimit_kib <= 262144;
    std::uint8_t password_key[32];
    if (crypto_pwhash(password_key, sizeof password_key, kit.password.data(), kit.password.size(),
                      salt, sane ? kit.opslimit : 2,
                      std::size_t{sane ? kit.memlimit_kib : 65536} * 1024,
                      crypto_pwhash_ALG_ARGON2ID13) != 0)
        std::abort();
    std::uint8_t slot[24 + 48];
    randombytes_buf(slot, 24);
    crypto_secretbox_easy(slot + 24, file_key.data(), file_key.size(), slot, password_key);
    std::uint8_t admin_slot[crypto_box_SEALBYTES + 32];
    if (kit.admin_public_key)
        crypto_box_seal(admin_slot, admin_slot_key.data(), admin_slot_key.size(),
                        kit.admin_public_key->data());
    Bytes public_listing = default_public_listing(kit);
    if (kit.public_listing)
        kit.public_listing(public_listing);
    Bytes plain = private_listing(kit);
    for (const File& file : kit.files)
        plain.insert(plain.end(), file.contents.begin(), file.contents.end());
    if (kit.edit_plain)
        kit.edit_plain(plain);
    std::vector<Piece> pieces = cut(plain, kit.layout);
    if (kit.edit_pieces)
        kit.edit_pieces(pieces);

    // A two-keys piece is not always possible: a fresh payload salt gives other keys.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        Bytes header = {0x89, 'R', 'U', 'X',  '-',  'S',  'E', 'A',
                        'L',  'E', 'D', '\r', '\n', 0x1A, '\n'};
        header.push_back(kit.version.value_or(static_cast<std::uint8_t>(kit.layout)));
        header.push_back(kit.hide_flags);
        header.push_back(
            static_cast<std::uint8_t>((kit.admin_public_key ? 1 : 0) | kit.extra_slot_bits));
        header.push_back(kit.kdf);
        put<std::uint32_t>(header, kit.opslimit);
        put<std::uint32_t>(header, kit.memlimit_kib);
        put_bytes(header, salt, sizeof salt);
        put_bytes(header, slot, sizeof slot);
        std::uint8_t payload_salt[32];
        randombytes_buf(payload_salt, sizeof payload_salt);
        if (kit.layout == 2)
            put_bytes(header, payload_salt, sizeof payload_salt);
        if (kit.admin_public_key)
            put_bytes(header, admin_slot, sizeof admin_slot);
        put_bytes(header, public_listing.data(), public_listing.size());
        std::uint8_t checksum[32];
        crypto_generichash(checksum, sizeof checksum, header.data(), header.size(), nullptr, 0);
        put_bytes(header, checksum, sizeof checksum);

        Bytes out = header;
        if (kit.layout == 1) {
            crypto_secretstream_xchacha20poly1305_state state;
            std::uint8_t stream_header[crypto_secretstream_xchacha20poly1305_HEADERBYTES];
            crypto_secretstream_xchacha20poly1305_init_push(&state, stream_header, file_key.data());
            put_bytes(out, stream_header, sizeof stream_header);
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                Bytes sealed(pieces[i].plain.size() + crypto_secretstream_xchacha20poly1305_ABYTES);
                crypto_secretstream_xchacha20poly1305_push(
                    &state, sealed.data(), nullptr, pieces[i].plain.data(), pieces[i].plain.size(),
                    i == 0 ? header.data() : nullptr, i == 0 ? header.size() : 0, pieces[i].tag);
                out.insert(out.end(), sealed.begin(), sealed.end());
            }
            if (kit.edit_file)
                kit.edit_file(out);
            return out;
        }

        Key commit_with = file_key;
        if (kit.commit == Commit::neither)
            randombytes_buf(commit_with.data(), commit_with.size());
        const Key commitment_key = keyed_hash(commit_with, commitment_context);
        std::uint8_t commitment[32];
        crypto_generichash(commitment, sizeof commitment, header.data(), header.size(),
                           commitment_key.data(), commitment_key.size());
        put_bytes(out, commitment, sizeof commitment);
        const Key payload_key = keyed_hash(file_key, payload_context, payload_salt, 32);
        Bytes ad(32);
        crypto_generichash(ad.data(), ad.size(), header.data(), header.size(), nullptr, 0);
        bool made = true;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const Piece& piece = pieces[i];
            const auto npub = nonce(piece.index, piece.flag);
            Bytes sealed(piece.plain.size() + 16);
            crypto_aead_chacha20poly1305_ietf_encrypt(sealed.data(), nullptr, piece.plain.data(),
                                                      piece.plain.size(), ad.data(), ad.size(),
                                                      nullptr, npub.data(), payload_key.data());
            if (kit.two_keys && i + 1 == pieces.size()) {
                // The last record's bytes are free: a block of them makes the tag verify
                // under the admin slot's key too.
                const std::size_t free_start =
                    plain.size() - kit.files.back().contents.size() - piece.index * piece_size;
                const std::size_t block_at = (free_start + 15) / 16 * 16;
                Bytes ciphertext(sealed.begin(), sealed.end() - 16);
                const Key other = keyed_hash(admin_slot_key, payload_context, payload_salt, 32);
                made = make_two_key_piece(payload_key, other, npub, ad, ciphertext, block_at,
                                          sealed.data() + ciphertext.size());
                std::copy(ciphertext.begin(), ciphertext.end(), sealed.begin());
                Bytes opened(ciphertext.size());
                if (made && (crypto_aead_chacha20poly1305_ietf_decrypt(
                                 opened.data(), nullptr, nullptr, sealed.data(), sealed.size(),
                                 ad.data(), ad.size(), npub.data(), payload_key.data()) != 0 ||
                             crypto_aead_chacha20poly1305_ietf_decrypt(
                                 opened.data(), nullptr, nullptr, sealed.data(), sealed.size(),
                                 ad.data(), ad.size(), npub.data(), other.data()) != 0))
                    std::abort(); // the arithmetic above is wrong
            }
            out.insert(out.end(), sealed.begin(), sealed.end());
        }
        if (!made)
            continue;
        if (kit.edit_file)
            kit.edit_file(out);
        return out;
    }
    std::abort();
}

// The header's length, for edits that keep the checksum matching.
std::size_t header_length(const Kit& kit) {
    return (kit.layout == 1 ? 115 : 147) + (kit.admin_public_key ? 80 : 0) +
           default_public_listing(kit).size() + 32;
}

void fix_checksum(Bytes& file, std::size_t length) {
    // length includes the checksum itself: for 190 the first 158 bytes are hashed and the result
    // replaces the last 32.
    crypto_generichash(file.data() + length - 32, 32, file.data(), length - 32, nullptr, 0);
}

void set_u32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The cases both versions have, for the given layout.
std::vector<std::pair<std::string, Kit>> common_kits(int layout,
                                                     const std::vector<std::uint8_t>& admin_key,
                                                     const std::vector<std::uint8_t>& other_key) {
    const Kit plain{.layout = layout};
    const std::size_t header = header_length(plain);
    // The first byte of the stream's first piece.
    const std::size_t first_piece = header + (layout == 1 ? 24 : 32);
    const std::size_t fixed = layout == 1 ? 115 : 147;
    return {
        {"good.rux", {.layout = layout}},
        {"admin-good.rux", {.layout = layout, .admin_public_key = admin_key}},
        {"admin-other-key.rux", {.layout = layout, .admin_public_key = other_key}},
        {"header-not-sealed.rux", {.layout = layout, .edit_file = [](Bytes& f) { f[1] = 'r'; }}},
        {"header-unknown-hide-flag.rux", {.layout = layout, .hide_flags = 0x10}},
        {"header-unknown-key-slot.rux", {.layout = layout, .extra_slot_bits = 2}},
        {"header-argon2i.rux", {.layout = layout, .kdf = 1}},
        {"header-opslimit-a-million.rux", {.layout = layout, .opslimit = 1'000'000}},
        {"header-memlimit-4-gib.rux", {.layout = layout, .memlimit_kib = 4u << 20}},
        {"header-limits-below-floor.rux", {.layout = layout, .opslimit = 1, .memlimit_kib = 8192}},
        {"header-checksum.rux",
         {.layout = layout, .edit_file = [header](Bytes& f) { f[header - 1] ^= 1; }}},
        {"header-cut.rux", {.layout = layout, .edit_file = [](Bytes& f) { f.resize(100); }}},
        {"header-name-too-long.rux", {.layout = layout, .display_name = std::string(1025, 'n')}},
        {"header-name-not-utf8.rux", {.layout = layout, .display_name = "kit\xC0\xAF"}},
        {"header-too-many-files.rux",
         {.layout = layout,
          .hide_flags = 12,
          .public_listing = [](Bytes& l) { set_u32(l, l.size() - 4, 0xFFFF'FFFF); }}},
        {"header-changed-public-name.rux",
         {.layout = layout,
          .edit_file =
              [fixed, header](Bytes& f) {
                  f[fixed + 2] = 'K';
                  fix_checksum(f, header);
              }}},
        {"wrong-password.rux", {.layout = layout, .password = "another-password"}},
        {"piece-flipped.rux",
         {.layout = layout, .edit_file = [first_piece](Bytes& f) { f[first_piece + 30] ^= 4; }}},
        {"piece-cut.rux",
         {.layout = layout, .edit_file = [](Bytes& f) { f.erase(f.end() - 5, f.end()); }}},
        {"bytes-after-final-piece.rux",
         {.layout = layout, .edit_file = [](Bytes& f) { f.push_back(0); }}},
        {"contents-longer-than-listed.rux",
         {.layout = layout,
          .edit_plain =
              [](Bytes& p) {
                  p.insert(p.end(), {'x', 'y', 'z'});
              }}},
        {"contents-shorter-than-listed.rux",
         {.layout = layout, .edit_plain = [](Bytes& p) { p.erase(p.end() - 3, p.end()); }}},
        {"public-size-disagrees.rux",
         {.layout = layout, .public_listing = [](Bytes& l) { l[9 + 7] = 7; }}},
    };
}

constexpr std::uint8_t tag_message = crypto_secretstream_xchacha20poly1305_TAG_MESSAGE;
constexpr std::uint8_t tag_final = crypto_secretstream_xchacha20poly1305_TAG_FINAL;

std::vector<std::pair<std::string, Kit>> v1_kits() {
    return {
        // Version 1's layout with the version byte 2: read as version 2, it does not check.
        {"header-says-version-2.rux", {.layout = 1, .version = 2}},
        {"no-final-piece.rux",
         {.layout = 1, .edit_pieces = [](std::vector<Piece>& p) { p.back().tag = tag_message; }}},
        {"final-piece-first.rux",
         {.layout = 1,
          .files = {{"big.bin", std::string(70'000, 'b')}},
          .edit_pieces = [](std::vector<Piece>& p) { p.front().tag = tag_final; }}},
        {"unknown-tag.rux",
         {.layout = 1,
          .edit_pieces =
              [](std::vector<Piece>& p) {
                  p.back().tag = crypto_secretstream_xchacha20poly1305_TAG_PUSH;
              }}},
        {"empty-final-piece.rux",
         {.layout = 1,
          .edit_pieces =
              [](std::vector<Piece>& p) {
                  p.back().tag = tag_message;
                  p.push_back({{}, tag_final, 0, 0});
              }}},
    };
}

// One record of 200 000 bytes after a 26-byte listing: four pieces, the last one short.
const std::vector<File> four_pieces = {{"big.bin", std::string(200'000, 'b')}};

std::vector<std::pair<std::string, Kit>> v2_kits(const std::vector<std::uint8_t>& admin_key) {
    const std::size_t header = header_length(Kit{});
    return {
        {"header-version-3.rux", {.version = 3}},
        // Version 2's layout with the version byte 1: read as version 1, it does not check.
        {"header-says-version-1.rux", {.version = 1}},
        {"commitment-flipped.rux", {.edit_file = [header](Bytes& f) { f[header + 7] ^= 0x20; }}},
        {"commitment-missing.rux", {.edit_file = [header](Bytes& f) { f.resize(header); }}},
        // Password slot: the file key; admin slot: another key; the final piece verifies
        // under the payload keys of both; the commitment is made with neither.
        {"two-keys.rux",
         {.files = {{"a.txt", "alpha\n"},
                    {"dir\\b.txt", "bravo\n"},
                    {"junk.bin", std::string(32, 'j')}},
          .admin_public_key = admin_key,
          .two_keys = true,
          .commit = Commit::neither}},
        // The same, committed to the password slot's key: it opens with the password only.
        {"two-keys-committed-to-password.rux",
         {.files = {{"a.txt", "alpha\n"},
                    {"dir\\b.txt", "bravo\n"},
                    {"junk.bin", std::string(32, 'j')}},
          .admin_public_key = admin_key,
          .two_keys = true}},
        {"no-final-piece.rux", {.edit_pieces = [](std::vector<Piece>& p) { p.back().flag = 0; }}},
        {"final-flag-2.rux", {.edit_pieces = [](std::vector<Piece>& p) { p.back().flag = 2; }}},
        {"final-piece-first.rux",
         {.files = {{"big.bin", std::string(70'000, 'b')}},
          .edit_pieces = [](std::vector<Piece>& p) { p.front().flag = 1; }}},
        {"final-flag-moved.rux",
         {.files = four_pieces,
          .edit_pieces =
              [](std::vector<Piece>& p) {
                  p[1].flag = 1;
                  p.back().flag = 0;
              }}},
        {"pieces-swapped.rux",
         {.files = four_pieces,
          .edit_pieces = [](std::vector<Piece>& p) { std::swap(p[1], p[2]); }}},
        {"piece-repeated.rux",
         {.files = four_pieces,
          .edit_pieces = [](std::vector<Piece>& p) { p.insert(p.begin() + 2, p[1]); }}},
        {"piece-dropped.rux",
         {.files = four_pieces,
          .edit_pieces = [](std::vector<Piece>& p) { p.erase(p.begin() + 1); }}},
        // A listing and contents of exactly one piece, sealed as not final, then an empty
        // final piece.
        {"empty-final-piece.rux",
         {.files = {{"big.bin", std::string(piece_size - 26, 'b')}},
          .edit_pieces =
              [](std::vector<Piece>& p) {
                  p.back().flag = 0;
                  p.push_back({{}, 0, 1, 1});
              }}},
        {"listing-too-many-files.rux",
         {.hide_flags = 14, .edit_plain = [](Bytes& p) { set_u32(p, 5, 0xFFFF'FFFF); }}},
    };
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || sodium_init() < 0) {
        std::fprintf(stderr, "usage: sealed_make_kit FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::uint8_t admin_secret[32];
    std::uint8_t admin_public[32];
    kit_admin_keys(admin_secret, admin_public);
    const std::vector<std::uint8_t> admin_key(admin_public, admin_public + 32);
    std::uint8_t other_secret[32];
    std::vector<std::uint8_t> other_key(32);
    crypto_box_keypair(other_key.data(), other_secret);

    std::vector<std::pair<std::string, Kit>> kits;
    for (auto& [name, kit] : common_kits(2, admin_key, other_key))
        kits.emplace_back(name, kit);
    for (auto& [name, kit] : v2_kits(admin_key))
        kits.emplace_back(name, kit);
    for (auto& [name, kit] : common_kits(1, admin_key, other_key))
        kits.emplace_back("v1-" + name, kit);
    for (auto& [name, kit] : v1_kits())
        kits.emplace_back("v1-" + name, kit);
    for (const auto& [name, kit] : kits) {
        const Bytes bytes = make(kit);
        std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s/%s\n", folder.c_str(), name.c_str());
            return 1;
        }
    }
    return 0;
}

// Makes the hostile test kit of sealed containers (README.md beside it lists each file and
// the failure it must give). Written from docs/sealed-format.md with libsodium alone, not
// with the program's own writer, so the kit also checks that the document is enough.
//
//   sealed_make_kit FOLDER     (built with the tests; the files are committed)

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sodium.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kit_password = "kit-password";
constexpr std::size_t piece_size = 65536;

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

struct File {
    std::string name;
    std::string contents;
};

struct Piece {
    Bytes plain;
    std::uint8_t tag;
};

// One container, with every field a hostile writer might change.
struct Kit {
    std::uint8_t version = 1;
    std::uint8_t hide_flags = 0;
    std::uint8_t kdf = 2;
    std::uint32_t opslimit = 2;
    // In KiB, as the header stores it. make multiplies it by 1024 because crypto_pwhash takes
    // bytes, so 65536 becomes 67108864.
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
    // Runs after tagging and before encryption, so a changed tag or an added piece is still
    // correctly authenticated, and a reader has to notice it by looking at the tags.
    std::function<void(std::vector<Piece>&)> edit_pieces = {};
    // The whole file once written.
    std::function<void(Bytes&)> edit_file = {};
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

Bytes make(const Kit& kit) {
    std::uint8_t salt[16];
    // Salt, file key and nonces are random, so a new run gives files with different bytes that
    // fail in the same way.
    randombytes_buf(salt, sizeof salt);
    std::uint8_t file_key[32];
    crypto_secretstream_xchacha20poly1305_keygen(file_key);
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

    Bytes header = {0x89, 'R', 'U', 'X', '-', 'S', 'E', 'A', 'L', 'E', 'D', '\r', '\n', 0x1A, '\n'};
    header.push_back(kit.version);
    header.push_back(kit.hide_flags);
    // extra_slot_bits announces a slot without writing any bytes for it, while the admin bit comes
    // with 80 bytes further down.
    header.push_back(
        static_cast<std::uint8_t>((kit.admin_public_key ? 1 : 0) | kit.extra_slot_bits));
    header.push_back(kit.kdf);
    put<std::uint32_t>(header, kit.opslimit);
    put<std::uint32_t>(header, kit.memlimit_kib);
    header.insert(header.end(), salt, salt + sizeof salt);
    // A 24-byte nonce, then the 32-byte file key encrypted under the password key with its 16-byte
    // authentication tag.
    std::uint8_t slot[24 + 48];
    randombytes_buf(slot, 24);
    crypto_secretbox_easy(slot + 24, file_key, sizeof file_key, slot, password_key);
    header.insert(header.end(), slot, slot + sizeof slot);
    if (kit.admin_public_key) {
        std::uint8_t admin_slot[crypto_box_SEALBYTES + 32];
        crypto_box_seal(admin_slot, file_key, sizeof file_key, kit.admin_public_key->data());
        header.insert(header.end(), admin_slot, admin_slot + sizeof admin_slot);
    }
    // The edit comes before the checksum is computed, so a changed public listing still has a
    // matching one and is not refused for that reason.
    Bytes listing = default_public_listing(kit);
    if (kit.public_listing)
        kit.public_listing(listing);
    header.insert(header.end(), listing.begin(), listing.end());
    std::uint8_t checksum[32];
    crypto_generichash(checksum, sizeof checksum, header.data(), header.size(), nullptr, 0);
    header.insert(header.end(), checksum, checksum + sizeof checksum);

    Bytes plain = private_listing(kit);
    for (const File& file : kit.files)
        plain.insert(plain.end(), file.contents.begin(), file.contents.end());
    if (kit.edit_plain)
        kit.edit_plain(plain);
    std::vector<Piece> pieces;
    for (std::size_t at = 0; at < plain.size(); at += piece_size) {
        const std::size_t end = std::min(plain.size(), at + piece_size);
        pieces.push_back(
            {Bytes(plain.begin() + static_cast<long>(at), plain.begin() + static_cast<long>(end)),
             crypto_secretstream_xchacha20poly1305_TAG_MESSAGE});
    }
    // There is a last piece to tag because the private listing alone has at least 6 bytes, a name
    // length and a count. An edit_plain that emptied the stream would break this.
    pieces.back().tag = crypto_secretstream_xchacha20poly1305_TAG_FINAL;
    if (kit.edit_pieces)
        kit.edit_pieces(pieces);

    Bytes out = header;
    crypto_secretstream_xchacha20poly1305_state state;
    std::uint8_t stream_header[crypto_secretstream_xchacha20poly1305_HEADERBYTES];
    crypto_secretstream_xchacha20poly1305_init_push(&state, stream_header, file_key);
    out.insert(out.end(), stream_header, stream_header + sizeof stream_header);
    // The whole header, checksum included, is authenticated together with the first piece. A
    // header changed afterwards makes that piece fail to open even if its checksum was put right.
    // Later pieces need no such data, as the stream chains each one to those before it.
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

// The header's length, for edits that keep the checksum matching.
std::size_t header_length(const Kit& kit) {
    // The fixed fields take 15 + 4 + 8 + 16 + 72 = 115 bytes. The default kit has a public listing
    // of 43, so its header is 115 + 43 + 32 = 190 bytes long. Only the default listing is
    // measured, so a public_listing edit that changes the length would make this wrong.
    return 115 + (kit.admin_public_key ? 80 : 0) + default_public_listing(kit).size() + 32;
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

} // namespace

int main(int argc, char** argv) {
    // sodium_init must come before the random and key functions below. It returns 1 when the
    // library is already set up, so only a negative value is a failure.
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
    // The secret half is not used again, so the admin slot made with this key cannot be opened,
    // while the password slot of that file still works.
    crypto_box_keypair(other_key.data(), other_secret);

    // Most entries change one thing in a good container, so that a reader's failure has one cause.
    // Offsets follow from the layout: in the public listing the name takes 5 bytes, the count 4
    // and "a.txt" 7, so index 9 + 7 is the low byte of the first size, changed from 6 to 7. In the
    // flipped piece, 24 passes the stream header and 30 lands in the encrypted bytes of the first
    // piece.
    const std::vector<std::pair<std::string, Kit>> kits = {
        {"good.rux", {}},
        {"admin-good.rux", {.admin_public_key = admin_key}},
        {"admin-other-key.rux", {.admin_public_key = other_key}},
        {"header-not-sealed.rux", {.edit_file = [](Bytes& f) { f[1] = 'r'; }}},
        {"header-version-2.rux", {.version = 2}},
        {"header-unknown-hide-flag.rux", {.hide_flags = 0x10}},
        {"header-unknown-key-slot.rux", {.extra_slot_bits = 2}},
        {"header-argon2i.rux", {.kdf = 1}},
        {"header-opslimit-a-million.rux", {.opslimit = 1'000'000}},
        {"header-memlimit-4-gib.rux", {.memlimit_kib = 4u << 20}},
        {"header-limits-below-floor.rux", {.opslimit = 1, .memlimit_kib = 8192}},
        {"header-checksum.rux", {.edit_file = [](Bytes& f) { f[header_length({}) - 1] ^= 1; }}},
        {"header-cut.rux", {.edit_file = [](Bytes& f) { f.resize(100); }}},
        {"header-name-too-long.rux", {.display_name = std::string(1025, 'n')}},
        {"header-name-not-utf8.rux", {.display_name = "kit\xC0\xAF"}},
        {"header-too-many-files.rux",
         {.hide_flags = 12,
          .public_listing = [](Bytes& l) { set_u32(l, l.size() - 4, 0xFFFF'FFFF); }}},
        {"header-changed-public-name.rux",
         {.edit_file =
              [](Bytes& f) {
                  // Index 115 starts the public listing and 2 passes the length of the name, so
                  // "kit" becomes "Kit" while the encrypted listing keeps "kit".
                  f[115 + 2] = 'K';
                  fix_checksum(f, header_length({}));
              }}},
        {"wrong-password.rux", {.password = "another-password"}},
        {"piece-flipped.rux", {.edit_file = [](Bytes& f) { f[header_length({}) + 24 + 30] ^= 4; }}},
        {"piece-cut.rux", {.edit_file = [](Bytes& f) { f.erase(f.end() - 5, f.end()); }}},
        {"no-final-piece.rux",
         {.edit_pieces =
              [](std::vector<Piece>& p) {
                  p.back().tag = crypto_secretstream_xchacha20poly1305_TAG_MESSAGE;
              }}},
        {"final-piece-first.rux",
         {.files = {{"big.bin", std::string(70'000, 'b')}},
          .edit_pieces =
              [](std::vector<Piece>& p) {
                  // The stream has 26 bytes of listing and 70000 of contents, which makes pieces
                  // of 65536 and 4490 bytes. Both then carry the final tag, and data follows the
                  // first.
                  p.front().tag = crypto_secretstream_xchacha20poly1305_TAG_FINAL;
              }}},
        {"unknown-tag.rux",
         {.edit_pieces =
              [](std::vector<Piece>& p) {
                  // A tag that libsodium itself knows, so decryption succeeds and the value has to
                  // be refused afterwards.
                  p.back().tag = crypto_secretstream_xchacha20poly1305_TAG_PUSH;
              }}},
        {"empty-final-piece.rux",
         {.edit_pieces =
              [](std::vector<Piece>& p) {
                  p.back().tag = crypto_secretstream_xchacha20poly1305_TAG_MESSAGE;
                  // With no plain bytes the sealed piece is just the 17 bytes that the stream adds
                  // to each piece.
                  p.push_back({{}, crypto_secretstream_xchacha20poly1305_TAG_FINAL});
              }}},
        {"bytes-after-final-piece.rux", {.edit_file = [](Bytes& f) { f.push_back(0); }}},
        {"contents-longer-than-listed.rux",
         {.edit_plain =
              [](Bytes& p) {
                  // The sizes in both listings come from kit.files and stay as they were, so the
                  // stream ends 3 bytes after the last listed file.
                  p.insert(p.end(), {'x', 'y', 'z'});
              }}},
        {"contents-shorter-than-listed.rux",
         {.edit_plain = [](Bytes& p) { p.erase(p.end() - 3, p.end()); }}},
        {"public-size-disagrees.rux", {.public_listing = [](Bytes& l) { l[9 + 7] = 7; }}},
    };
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

/*
 * Builds sealed containers in memory, reads them back, and takes them apart piece by piece so that
 * tests can alter and reseal them. Version 2 containers come from SealedWriter, while version 1
 * ones are put together here from libsodium calls. The open_pieces and with_pieces pairs work
 * directly on the stream: they need the public header's length and the file key, which key_of
 * obtains by unlocking the container once. Opened pieces can be reordered, dropped or edited
 * before they are sealed again under the same key. A header byte changed by hand also needs
 * fix_checksum, and has to be changed before pieces are resealed, since the header is
 * authenticated with them.
 */
#include "sealed_support.h"

#include "rux/container.h"

#include <gtest/gtest.h>
#include <sodium.h>

namespace rux::test {

using namespace rux::sealed;

namespace {

// Appends the value with its lowest byte first, whatever the machine's byte order. The width comes
// from the template argument, so callers name it: put<std::uint16_t> of 0x0102 appends 02 01.
template <typename Unsigned> void put(Bytes& out, Unsigned value) {
    for (std::size_t i = 0; i < sizeof(Unsigned); ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A 16-bit byte count, then the text without a terminator: "box" becomes 03 00 62 6f 78. The text
// has to stay within 65535 bytes for the count to match what follows it.
void put_text(Bytes& out, const std::string& text) {
    put<std::uint16_t>(out, static_cast<std::uint16_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// The public listing as the hide flags let it through.
Bytes public_listing(const std::vector<PlainFile>& files, const SealOptions& options) {
    Bytes listing;
    const int flags = options.hide_flags;
    if (!(flags & hide_name))
        put_text(listing, options.display_name);
    // The count goes out unless all three flags are set, because a reader needs it to know how
    // many names or sizes follow. With hide_count and hide_names set but not hide_sizes, the count
    // is still written, followed by one size for each file.
    if ((flags & (hide_count | hide_names | hide_sizes)) != (hide_count | hide_names | hide_sizes))
        put<std::uint32_t>(listing, static_cast<std::uint32_t>(files.size()));
    if ((flags & (hide_names | hide_sizes)) != (hide_names | hide_sizes))
        for (const PlainFile& file : files) {
            if (!(flags & hide_names))
                put_text(listing, file.stored_name);
            if (!(flags & hide_sizes))
                put<std::uint64_t>(listing, file.contents.size());
        }
    return listing;
}

// Offset of the 32 header bytes that payload_key_v2 mixes into the payload key, so a container
// given to it must hold at least 147 bytes.
constexpr std::size_t v2_payload_salt_at = 115;

// Bytes 0 to 7 hold the index with its lowest byte first, bytes 8 to 10 stay zero and byte 11 is
// the flag. Index 258 with flag 1 gives 02 01, then nine zeros, then 01. Distinct index and flag
// pairs therefore give distinct nonces under one payload key.
std::array<std::uint8_t, 12> nonce_v2(std::uint64_t index, std::uint8_t flag) {
    std::array<std::uint8_t, 12> nonce{};
    for (std::size_t i = 0; i < 8; ++i)
        nonce[i] = static_cast<std::uint8_t>(index >> (8 * i));
    nonce[11] = flag;
    return nonce;
}

// An unkeyed BLAKE2b hash of the public header alone, without the commitment after it. Both
// version 2 piece functions pass it as associated data, so a piece opens only behind the very
// header it was sealed with.
std::array<std::uint8_t, 32> header_hash(const Bytes& container, std::size_t header_length) {
    std::array<std::uint8_t, 32> hash{};
    crypto_generichash(hash.data(), hash.size(), container.data(), header_length, nullptr, 0);
    return hash;
}

} // namespace

Bytes seal(const std::vector<PlainFile>& files, const SealOptions& options) {
    if (options.version == 1)
        return seal_v1(files, options);
    // The request holds a pointer to this listing, and the writer's callback a reference to out,
    // so both are declared before the writer and outlive it.
    Listing listing;
    listing.display_name = options.display_name;
    for (const PlainFile& file : files)
        listing.records.push_back({file.stored_name, file.contents.size()});
    Bytes out;
    SealedWriter writer([&](std::span<const std::uint8_t> bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
        return Failure();
    });
    const SealRequest request{options.password, options.hide_flags, &listing, options.admin_key,
                              options.threads};
    // The first failure is kept: each later step runs only while there is none, so the message
    // reported at the end is that of the step that went wrong.
    SealedFailure failure = writer.begin(request);
    for (const PlainFile& file : files) {
        // In two calls, so a record arrives as the merge job gives it: in chunks.
        const Bytes bytes = bytes_of(file.contents);
        // Five bytes go in as two and three. An empty file makes two empty appends and still gets
        // its end_record, which keeps the writer's records in step with the listing.
        const std::size_t half = bytes.size() / 2;
        if (!failure)
            failure = writer.append({bytes.data(), half});
        if (!failure)
            failure = writer.append({bytes.data() + half, bytes.size() - half});
        if (!failure)
            failure = writer.end_record();
    }
    if (!failure)
        failure = writer.finish();
    EXPECT_FALSE(failure) << failure.message();
    EXPECT_EQ(out.size(), writer.total_size());
    return out;
}

// The writer gets the full listing, so the header and sizes describe the whole container, but it
// is fed at most piece_size zeros and finish is not called. With records of 10 bytes and 4 GiB,
// the first is filled and ended, then the second gets piece_size - 10 bytes.
Bytes seal_start(const std::vector<Record>& records, const SealOptions& options) {
    const Listing listing{options.display_name, records};
    Bytes out;
    SealedWriter writer([&](std::span<const std::uint8_t> bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
        return Failure();
    });
    const SealRequest request{options.password, options.hide_flags, &listing, options.admin_key, 0};
    SealedFailure failure = writer.begin(request);
    // Zeros until the first full piece went out, records ended as they fill.
    const Bytes zeros(piece_size, 0);
    for (std::uint64_t left = piece_size; !failure && left > 0;) {
        // When the records together hold less than one piece, the loop ends here, before
        // record_left is asked about a record that does not exist.
        if (writer.current_record() >= records.size())
            break;
        // The minimum is taken in 64 bits because a record may be larger than size_t can hold on
        // some platforms; the result is at most piece_size, so the cast loses nothing.
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, writer.record_left()));
        failure = writer.append({zeros.data(), count});
        left -= count;
        if (!failure && writer.record_left() == 0)
            failure = writer.end_record();
    }
    EXPECT_FALSE(failure) << failure.message();
    return out;
}

// A random file key encrypts the contents, and the header carries that key wrapped under the
// password and, if asked, for the admin key. The order of the header's fields is the format: the
// checksum covers all fields before it, and the finished header, checksum included, is
// authenticated with the first piece of the stream.
Bytes seal_v1(const std::vector<PlainFile>& files, const SealOptions& options) {
    std::uint8_t salt[16];
    randombytes_buf(salt, sizeof salt);
    std::uint8_t file_key[crypto_secretstream_xchacha20poly1305_KEYBYTES];
    crypto_secretstream_xchacha20poly1305_keygen(file_key);
    std::uint8_t password_key[32];
    // The limits used here are the ones written into the header below, since a reader has to
    // repeat the derivation with the same values. The KiB figure is widened to size_t before it is
    // multiplied into bytes.
    EXPECT_EQ(crypto_pwhash(password_key, sizeof password_key, options.password.data(),
                            options.password.size(), salt, default_kdf_limits.opslimit,
                            std::size_t{default_kdf_limits.memlimit_kib} * 1024,
                            crypto_pwhash_ALG_ARGON2ID13),
              0);
    Bytes header(magic.begin(), magic.end());
    header.push_back(1);
    header.push_back(static_cast<std::uint8_t>(options.hide_flags));
    header.push_back(options.admin_key ? 1 : 0);
    header.push_back(2);
    put<std::uint32_t>(header, default_kdf_limits.opslimit);
    put<std::uint32_t>(header, default_kdf_limits.memlimit_kib);
    header.insert(header.end(), salt, salt + sizeof salt);
    // A 24-byte nonce followed by the 32-byte file key sealed with its 16-byte authenticator, 48
    // bytes together.
    std::uint8_t slot[24 + 48];
    randombytes_buf(slot, 24);
    crypto_secretbox_easy(slot + 24, file_key, sizeof file_key, slot, password_key);
    header.insert(header.end(), slot, slot + sizeof slot);
    // This slot is present only when the flag byte pushed above is 1. Sealing needs just the
    // admin's public key; opening it takes the secret one.
    if (options.admin_key) {
        std::uint8_t admin_slot[crypto_box_SEALBYTES + 32];
        crypto_box_seal(admin_slot, file_key, sizeof file_key, options.admin_key->data());
        header.insert(header.end(), admin_slot, admin_slot + sizeof admin_slot);
    }
    const Bytes listing = public_listing(files, options);
    header.insert(header.end(), listing.begin(), listing.end());
    std::uint8_t checksum[32];
    crypto_generichash(checksum, sizeof checksum, header.data(), header.size(), nullptr, 0);
    header.insert(header.end(), checksum, checksum + sizeof checksum);

    // The encrypted part begins with the complete listing, whatever the hide flags are, so that
    // someone who unlocks the container gets the names and sizes the public listing leaves out.
    // The contents follow back to back, separated only by those sizes.
    Bytes plain;
    put_text(plain, options.display_name);
    put<std::uint32_t>(plain, static_cast<std::uint32_t>(files.size()));
    for (const PlainFile& file : files) {
        put_text(plain, file.stored_name);
        put<std::uint64_t>(plain, file.contents.size());
    }
    for (const PlainFile& file : files)
        plain.insert(plain.end(), file.contents.begin(), file.contents.end());

    Bytes out = header;
    // Makes room after the header for the 24-byte stream header, which init_push fills in while it
    // sets up the state.
    out.resize(header.size() + crypto_secretstream_xchacha20poly1305_HEADERBYTES);
    crypto_secretstream_xchacha20poly1305_state state;
    crypto_secretstream_xchacha20poly1305_init_push(&state, out.data() + header.size(), file_key);
    // The text is never empty, as it holds at least the name's length and the file count, so at
    // least one piece is written. The piece that reaches the end carries the final tag: with
    // exactly two piece_size of text the second one is final, and no empty piece follows.
    for (std::size_t at = 0; at < plain.size(); at += piece_size) {
        const std::size_t length = std::min(piece_size, plain.size() - at);
        const bool last = at + length == plain.size();
        Bytes sealed(length + crypto_secretstream_xchacha20poly1305_ABYTES);
        crypto_secretstream_xchacha20poly1305_push(
            &state, sealed.data(), nullptr, plain.data() + at, length,
            at == 0 ? header.data() : nullptr, at == 0 ? header.size() : 0,
            last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL
                 : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
        out.insert(out.end(), sealed.begin(), sealed.end());
    }
    sodium_memzero(file_key, sizeof file_key);
    sodium_memzero(password_key, sizeof password_key);
    return out;
}

// The password is copied into the function, which can therefore outlive the argument.
Unlock with_password(const std::string& password) {
    return [password](SealedReader& reader) { return reader.unlock(password); };
}

// Only a reference to the key is captured, so the key has to outlive the returned function.
Unlock with_key(const FileKey& key) {
    return [&key](SealedReader& reader) { return reader.unlock(key); };
}

// Follows the order of calls the reader is used in: header, unlock, listing, then parts until one
// is marked as the end. On a failure the Reading is returned with whatever was filled in before
// it, so a test can see how much a damaged container released.
Reading read_all(const Bytes& container, const Unlock& unlock, const ReadOptions& options) {
    MemorySource memory(container);
    PipeSource pipe(container);
    // Both sources exist, but only the chosen one is read. The cast gives the two branches a
    // common type.
    ByteSource& source = options.positioned ? static_cast<ByteSource&>(memory) : pipe;
    SealedReader reader(source);
    reader.set_threads(options.threads);
    Reading reading;
    reading.failure = reader.read_header();
    if (reading.failure)
        return reading;
    reading.header = reader.header();
    if ((reading.failure = unlock(reader)))
        return reading;
    if ((reading.failure = reader.read_listing()))
        return reading;
    reading.listing = reader.listing();
    reading.contents.resize(reading.listing.records.size());
    reading.whole.resize(reading.listing.records.size());
    for (;;) {
        ContentsPart part;
        if ((reading.failure = reader.next(part)))
            return reading;
        if (part.end)
            break;
        // The parts of a record must follow one another without gap or overlap: after four bytes
        // at offset 0, the next part of that record has to start at offset 4.
        EXPECT_EQ(part.offset, reading.contents[part.record].size());
        reading.contents[part.record].append(reinterpret_cast<const char*>(part.bytes.data()),
                                             part.bytes.size());
        reading.parts.emplace_back(part.record, part.offset, part.bytes.size());
        if (part.ends_record)
            reading.whole[part.record] = true;
    }
    reading.ended = true;
    return reading;
}

FileKey key_of(const Bytes& container, const std::string& password) {
    MemorySource source(container);
    SealedReader reader(source);
    EXPECT_FALSE(reader.read_header());
    EXPECT_FALSE(reader.unlock(password));
    // The key belongs to the local reader, so the caller gets a copy that outlives it.
    return reader.file_key().copy();
}

// Pieces have to be pulled in stream order, since each pull advances the state the next one
// depends on. The tags are handed back without being judged, so checking that the last is final is
// up to the caller.
std::vector<PlainPiece> open_pieces(const Bytes& container, std::size_t header_length,
                                    const FileKey& key) {
    crypto_secretstream_xchacha20poly1305_state state;
    crypto_secretstream_xchacha20poly1305_init_pull(&state, container.data() + header_length,
                                                    key.secret_bytes().data());
    std::vector<PlainPiece> pieces;
    for (std::size_t at = v1_stream_start(header_length); at < container.size();) {
        // Each sealed piece is 17 bytes longer than its text, and only the last may be shorter
        // than piece_size + 17. At least 17 bytes must be left, or the subtraction on the next
        // line wraps.
        const std::size_t length = std::min(piece_size + 17, container.size() - at);
        PlainPiece piece{Bytes(length - 17), 0};
        const bool first = pieces.empty();
        EXPECT_EQ(crypto_secretstream_xchacha20poly1305_pull(
                      &state, piece.plain.data(), nullptr, &piece.tag, container.data() + at,
                      length, first ? container.data() : nullptr, first ? header_length : 0),
                  0);
        pieces.push_back(std::move(piece));
        at += length;
    }
    return pieces;
}

Bytes with_pieces(const Bytes& container, std::size_t header_length, const FileKey& key,
                  const std::vector<PlainPiece>& pieces) {
    Bytes out(container.begin(),
              container.begin() + static_cast<long>(v1_stream_start(header_length)));
    crypto_secretstream_xchacha20poly1305_state state;
    // Overwrites the copied stream header with a newly generated one, so even unchanged pieces
    // come out as different bytes. The public header stays as it was and is bound to whichever
    // piece now comes first.
    crypto_secretstream_xchacha20poly1305_init_push(&state, out.data() + header_length,
                                                    key.secret_bytes().data());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        Bytes sealed(pieces[i].plain.size() + 17);
        crypto_secretstream_xchacha20poly1305_push(
            &state, sealed.data(), nullptr, pieces[i].plain.data(), pieces[i].plain.size(),
            i == 0 ? out.data() : nullptr, i == 0 ? header_length : 0, pieces[i].tag);
        out.insert(out.end(), sealed.begin(), sealed.end());
    }
    return out;
}

// A keyed BLAKE2b hash, with the file key as its key, over the 25 bytes of context and then the 32
// bytes from the header: 57 bytes of input in all. Changing either part gives an unrelated payload
// key.
Bytes payload_key_v2(const Bytes& container, const FileKey& key) {
    const std::string context = "rux sealed v2 payload key";
    Bytes input(context.begin(), context.end());
    input.insert(input.end(), container.begin() + v2_payload_salt_at,
                 container.begin() + v2_payload_salt_at + 32);
    Bytes payload_key(32);
    crypto_generichash(payload_key.data(), payload_key.size(), input.data(), input.size(),
                       key.secret_bytes().data(), key.secret_bytes().size());
    return payload_key;
}

std::vector<V2Piece> open_pieces_v2(const Bytes& container, std::size_t header_length,
                                    const FileKey& key) {
    const Bytes payload_key = payload_key_v2(container, key);
    const auto ad = header_hash(container, header_length);
    std::vector<V2Piece> pieces;
    for (std::size_t at = v2_stream_start(header_length); at < container.size();) {
        // The 16 extra bytes are the authenticator, and at least that many must be left. The flag
        // is not stored anywhere but inferred from the position: of three pieces, the nonces use
        // (0, 0), (1, 0) and (2, 1), and a wrong guess fails to decrypt.
        const std::size_t length = std::min(piece_size + 16, container.size() - at);
        const bool last = at + length == container.size();
        V2Piece piece{Bytes(length - 16), pieces.size(), static_cast<std::uint8_t>(last)};
        const auto nonce = nonce_v2(piece.index, piece.flag);
        EXPECT_EQ(crypto_aead_chacha20poly1305_ietf_decrypt(
                      piece.plain.data(), nullptr, nullptr, container.data() + at, length,
                      ad.data(), ad.size(), nonce.data(), payload_key.data()),
                  0)
            << "piece " << piece.index;
        pieces.push_back(std::move(piece));
        at += length;
    }
    return pieces;
}

Bytes with_pieces_v2(const Bytes& container, std::size_t header_length, const FileKey& key,
                     const std::vector<V2Piece>& pieces) {
    const Bytes payload_key = payload_key_v2(container, key);
    const auto ad = header_hash(container, header_length);
    Bytes out(container.begin(),
              container.begin() + static_cast<long>(v2_stream_start(header_length)));
    // The nonce comes from the piece's own index and flag, not from its place in the vector, so a
    // moved piece keeps its old number unless the test changes it. Nothing here is random:
    // unedited pieces give back the original bytes.
    for (const V2Piece& piece : pieces) {
        Bytes sealed(piece.plain.size() + 16);
        const auto nonce = nonce_v2(piece.index, piece.flag);
        crypto_aead_chacha20poly1305_ietf_encrypt(sealed.data(), nullptr, piece.plain.data(),
                                                  piece.plain.size(), ad.data(), ad.size(), nullptr,
                                                  nonce.data(), payload_key.data());
        out.insert(out.end(), sealed.begin(), sealed.end());
    }
    return out;
}

// The checksum takes the header's last 32 bytes and covers all that precede them, as in seal_v1.
// header_length must be at least 32.
void fix_checksum(Bytes& container, std::size_t header_length) {
    crypto_generichash(container.data() + header_length - 32, 32, container.data(),
                       header_length - 32, nullptr, 0);
}

// Overwrites four bytes in place without growing the vector, so at + 4 must not pass its end. The
// value 1000000 is stored as 40 42 0f 00.
void put_u32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A linear congruential generator in wrapping 32-bit arithmetic, so the same length and seed give
// the same text on every run. With seed 0 the state starts at 1 and the first letter is 'q':
// 1103527590 >> 16 is 16838, which leaves 16 modulo 26.
std::string patterned_text(std::size_t length, unsigned seed) {
    std::string text(length, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& c : text) {
        state = state * 1103515245u + 12345u;
        // Uses the upper half of the state, because the low bits of such a generator repeat after
        // short periods.
        c = static_cast<char>('a' + (state >> 16) % 26);
    }
    return text;
}

} // namespace rux::test

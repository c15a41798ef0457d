#include "sealed_support.h"

#include <gtest/gtest.h>
#include <sodium.h>

namespace rux::test {

using namespace rux::sealed;

Bytes seal(const std::vector<PlainFile>& files, const SealOptions& options) {
    Listing listing;
    listing.display_name = options.display_name;
    for (const PlainFile& file : files)
        listing.records.push_back({file.stored_name, file.contents.size()});
    Bytes out;
    SealedWriter writer([&](std::span<const std::uint8_t> bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
        return rux::Failure();
    });
    const SealRequest request{options.password, options.hide_flags, &listing, options.admin_key};
    SealedFailure failure = writer.begin(request);
    for (const PlainFile& file : files) {
        // In two calls, so a record arrives as the merge job gives it: in chunks.
        const Bytes bytes = bytes_of(file.contents);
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

Unlock with_password(const std::string& password) {
    return [password](SealedReader& reader) { return reader.unlock(password); };
}

Unlock with_key(const FileKey& key) {
    return [&key](SealedReader& reader) { return reader.unlock(key); };
}

Reading read_all(const Bytes& container, const Unlock& unlock) {
    MemorySource source(container);
    SealedReader reader(source);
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
        EXPECT_EQ(part.offset, reading.contents[part.record].size());
        reading.contents[part.record].append(reinterpret_cast<const char*>(part.bytes.data()),
                                             part.bytes.size());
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
    return reader.file_key().copy();
}

std::vector<PlainPiece> open_pieces(const Bytes& container, std::size_t header_length,
                                    const FileKey& key) {
    crypto_secretstream_xchacha20poly1305_state state;
    crypto_secretstream_xchacha20poly1305_init_pull(&state, container.data() + header_length,
                                                    key.secret_bytes().data());
    std::vector<PlainPiece> pieces;
    for (std::size_t at = header_length + 24; at < container.size();) {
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
    Bytes out(container.begin(), container.begin() + static_cast<long>(header_length + 24));
    crypto_secretstream_xchacha20poly1305_state state;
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

void fix_checksum(Bytes& container, std::size_t header_length) {
    crypto_generichash(container.data() + header_length - 32, 32, container.data(),
                       header_length - 32, nullptr, 0);
}

void put_u32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

std::string patterned_text(std::size_t length, unsigned seed) {
    std::string text(length, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& c : text) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>('a' + (state >> 16) % 26);
    }
    return text;
}

} // namespace rux::test

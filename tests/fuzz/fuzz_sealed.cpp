// The sealed reader on hostile bytes. The first input byte chooses what the rest is:
//   even: a whole file, read up to the end of its public header (no key derivation), and
//         the information pane's text made from it;
//   odd, bit 1 clear: a version 1 stream written with the key of a fixed container, as
//         pieces of [tag u8][plain length u16, 0xFFFF meaning 65 536][plain bytes,
//         zero-padded], behind that container's header, then read to its end;
//   odd, bit 1 set: a version 2 stream the same way, each piece's first byte the final flag
//         of its nonce (its index is its place), behind a fixed version 2 container's header
//         and commitment; read to its end in order, again on worker threads, and record by
//         record by offset: all three must agree.
// Past every authentication check, the streams reach the private listing, the final-piece
// and length rules and the release of contents.

#include "rux/sealed/pane.h"
#include "rux/sealed/reader.h"
#include "rux/sealed/writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sodium.h>
#include <span>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Sample {
    Bytes start; // every byte before the first piece
    std::size_t header_length = 0;
    rux::sealed::FileKey key;
    Bytes payload_key; // version 2
};

// Unlocks the container once with its password: the key for every run.
void unlock_sample(Sample& sample, const Bytes& container, std::size_t stream_offset) {
    rux::MemorySource source(container);
    rux::sealed::SealedReader reader(source);
    if (reader.read_header() || reader.unlock("fuzz"))
        std::abort();
    sample.header_length = reader.header().length;
    sample.start.assign(container.begin(),
                        container.begin() +
                            static_cast<long>(sample.header_length + stream_offset));
    sample.key = reader.file_key().copy();
}

// A version 2 container with every hide flag set, made by the program's writer.
const Sample& sample_v2() {
    static const Sample made = [] {
        Sample result;
        const rux::sealed::Listing listing{"fuzz", {}};
        Bytes container;
        rux::sealed::SealedWriter writer([&](std::span<const std::uint8_t> bytes) {
            container.insert(container.end(), bytes.begin(), bytes.end());
            return rux::Failure();
        });
        if (writer.begin({"fuzz", rux::sealed::all_hide_flags, &listing, std::nullopt}) ||
            writer.finish())
            std::abort();
        unlock_sample(result, container, 32);
        // The document's payload key: keyed BLAKE2b of its context and the payload salt.
        const std::string context = "rux sealed v2 payload key";
        Bytes input(context.begin(), context.end());
        input.insert(input.end(), container.begin() + 115, container.begin() + 147);
        result.payload_key.resize(32);
        crypto_generichash(result.payload_key.data(), 32, input.data(), input.size(),
                           result.key.secret_bytes().data(), result.key.secret_bytes().size());
        return result;
    }();
    return made;
}

// A version 1 container with every hide flag set, written from the document here: the
// program no longer writes version 1.
const Sample& sample_v1() {
    static const Sample made = [] {
        Sample result;
        std::uint8_t salt[16];
        randombytes_buf(salt, sizeof salt);
        std::uint8_t file_key[32];
        crypto_secretstream_xchacha20poly1305_keygen(file_key);
        std::uint8_t password_key[32];
        if (crypto_pwhash(password_key, 32, "fuzz", 4, salt, 2, std::size_t{64} << 20,
                          crypto_pwhash_ALG_ARGON2ID13) != 0)
            std::abort();
        Bytes header(rux::sealed::magic.begin(), rux::sealed::magic.end());
        header.insert(header.end(), {1, 15, 0, 2, 2, 0, 0, 0, 0, 0, 1, 0});
        header.insert(header.end(), salt, salt + 16);
        std::uint8_t slot[72];
        randombytes_buf(slot, 24);
        crypto_secretbox_easy(slot + 24, file_key, 32, slot, password_key);
        header.insert(header.end(), slot, slot + sizeof slot);
        std::uint8_t checksum[32];
        crypto_generichash(checksum, 32, header.data(), header.size(), nullptr, 0);
        header.insert(header.end(), checksum, checksum + 32);
        Bytes container = header;
        container.resize(header.size() + 24); // the stream header's room
        unlock_sample(result, container, 24);
        return result;
    }();
    return made;
}

// [first byte][plain length u16, 0xFFFF meaning 65 536][plain bytes, zero-padded], repeated.
template <typename Seal> void pieces_from_recipe(std::span<const std::uint8_t> recipe, Seal seal) {
    std::uint64_t index = 0;
    while (recipe.size() >= 3) {
        const std::uint8_t first = recipe[0];
        std::size_t length = recipe[1] | (std::size_t{recipe[2]} << 8);
        if (length == 0xFFFF)
            length = rux::sealed::piece_size;
        recipe = recipe.subspan(3);
        Bytes plain(length, 0);
        const std::size_t given = std::min(length, recipe.size());
        std::copy_n(recipe.begin(), given, plain.begin());
        recipe = recipe.subspan(given);
        seal(index++, first, plain);
    }
}

Bytes v1_stream(std::span<const std::uint8_t> recipe) {
    const Sample& base = sample_v1();
    Bytes file = base.start;
    crypto_secretstream_xchacha20poly1305_state state;
    crypto_secretstream_xchacha20poly1305_init_push(&state, file.data() + base.header_length,
                                                    base.key.secret_bytes().data());
    pieces_from_recipe(recipe, [&](std::uint64_t index, std::uint8_t tag, const Bytes& plain) {
        Bytes sealed(plain.size() + crypto_secretstream_xchacha20poly1305_ABYTES);
        const bool first = index == 0;
        crypto_secretstream_xchacha20poly1305_push(&state, sealed.data(), nullptr, plain.data(),
                                                   plain.size(), first ? file.data() : nullptr,
                                                   first ? base.header_length : 0, tag);
        file.insert(file.end(), sealed.begin(), sealed.end());
    });
    return file;
}

Bytes v2_stream(std::span<const std::uint8_t> recipe) {
    const Sample& base = sample_v2();
    Bytes file = base.start;
    std::uint8_t ad[32];
    crypto_generichash(ad, 32, file.data(), base.header_length, nullptr, 0);
    pieces_from_recipe(recipe, [&](std::uint64_t index, std::uint8_t flag, const Bytes& plain) {
        std::uint8_t nonce[12] = {};
        for (std::size_t i = 0; i < 8; ++i)
            nonce[i] = static_cast<std::uint8_t>(index >> (8 * i));
        nonce[11] = flag;
        Bytes sealed(plain.size() + 16);
        crypto_aead_chacha20poly1305_ietf_encrypt(sealed.data(), nullptr, plain.data(),
                                                  plain.size(), ad, 32, nullptr, nonce,
                                                  base.payload_key.data());
        file.insert(file.end(), sealed.begin(), sealed.end());
    });
    return file;
}

void read_header_only(const Bytes& file) {
    rux::MemorySource source(file);
    rux::sealed::SealedReader reader(source);
    const rux::sealed::SealedFailure failure = reader.read_header();
    if (failure) {
        if (failure.message().empty() || failure.problem() == rux::sealed::Problem::none)
            std::abort();
        return;
    }
    // The pane shows no more than the header holds: one line per listed name or size.
    const rux::sealed::PublicHeader& header = reader.header();
    const std::string text = rux::sealed::pane_text(header, "\n");
    const std::size_t listed = header.file_names   ? header.file_names->size()
                               : header.file_sizes ? header.file_sizes->size()
                                                   : 0;
    if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) < listed)
        std::abort();
}

// What a reading gave: per record, the bytes released, and whether it reached the end.
struct Released {
    bool listed = false;
    bool ended = false;
    std::vector<std::string> records;
};

Released read_in_order(const Bytes& file, const Sample& base, unsigned threads) {
    Released released;
    rux::MemorySource source(file);
    rux::sealed::SealedReader reader(source);
    reader.set_threads(threads);
    if (reader.read_header() || reader.unlock(base.key) || reader.read_listing())
        return released;
    released.listed = true;
    released.records.resize(reader.listing().records.size());
    std::uint64_t listed = 0;
    for (const auto& record : reader.listing().records)
        listed += record.size;
    std::uint64_t total = 0;
    for (;;) {
        rux::sealed::ContentsPart part;
        if (reader.next(part))
            return released;
        if (part.end)
            break;
        released.records[part.record].append(part.bytes.begin(), part.bytes.end());
        total += part.bytes.size();
    }
    // A stream read to its end gave exactly what its listing promised.
    if (total != listed)
        std::abort();
    released.ended = true;
    if (!threads)
        return released;
    // Every record read by offset gives the same bytes; a record of zeros cannot be large,
    // the recipe's pieces bound it.
    for (std::uint32_t i = 0; i < released.records.size(); ++i) {
        Bytes out(static_cast<std::size_t>(reader.listing().records[i].size) + 1);
        std::size_t got = 0;
        if (reader.read_record(i, 0, out, got) || got + 1 != out.size() ||
            std::string(out.begin(), out.end() - 1) != released.records[i])
            std::abort();
    }
    return released;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        read_header_only(Bytes(rest.begin(), rest.end()));
    } else if ((data[0] & 2) == 0) {
        read_in_order(v1_stream(rest), sample_v1(), 0);
    } else {
        const Bytes file = v2_stream(rest);
        const Released one = read_in_order(file, sample_v2(), 0);
        const Released many = read_in_order(file, sample_v2(), 2);
        // On one thread or several, the same verdict and the same bytes, up to a failure.
        if (one.ended != many.ended || one.listed != many.listed || one.records != many.records)
            std::abort();
    }
    return 0;
}

// The sealed reader on hostile bytes. The first input byte chooses what the rest is:
//   even: a whole file, read up to the end of its public header (no key derivation), and
//         the information pane's text made from it;
//   odd:  a stream written with the key of a fixed container, as pieces of
//         [tag u8][plain length u16, 0xFFFF meaning 65 536][plain bytes, zero-padded],
//         behind that container's header, then read to its end: the private listing, the
//         tag and length rules and the release of contents, past every authentication check.

#include "rux/sealed/pane.h"
#include "rux/sealed/reader.h"
#include "rux/sealed/writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sodium.h>
#include <span>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Sample {
    Bytes header; // the public header and the stream header's room
    std::size_t header_length = 0;
    rux::sealed::FileKey key;
};

// Made once: the only key derivations of the run.
const Sample& sample() {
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
        rux::MemorySource source(container);
        rux::sealed::SealedReader reader(source);
        if (reader.read_header() || reader.unlock("fuzz"))
            std::abort();
        result.header_length = reader.header().length;
        result.header.assign(container.begin(),
                             container.begin() + static_cast<long>(result.header_length + 24));
        result.key = reader.file_key().copy();
        return result;
    }();
    return made;
}

Bytes stream_from_recipe(std::span<const std::uint8_t> recipe) {
    const Sample& base = sample();
    Bytes file = base.header;
    crypto_secretstream_xchacha20poly1305_state state;
    crypto_secretstream_xchacha20poly1305_init_push(&state, file.data() + base.header_length,
                                                    base.key.secret_bytes().data());
    bool first = true;
    while (recipe.size() >= 3) {
        const std::uint8_t tag = recipe[0];
        std::size_t length = recipe[1] | (std::size_t{recipe[2]} << 8);
        if (length == 0xFFFF)
            length = rux::sealed::piece_size;
        recipe = recipe.subspan(3);
        Bytes plain(length, 0);
        const std::size_t given = std::min(length, recipe.size());
        std::copy_n(recipe.begin(), given, plain.begin());
        recipe = recipe.subspan(given);
        Bytes sealed(length + crypto_secretstream_xchacha20poly1305_ABYTES);
        crypto_secretstream_xchacha20poly1305_push(&state, sealed.data(), nullptr, plain.data(),
                                                   plain.size(), first ? file.data() : nullptr,
                                                   first ? base.header_length : 0, tag);
        file.insert(file.end(), sealed.begin(), sealed.end());
        first = false;
    }
    return file;
}

void read_to_end(const Bytes& file, bool with_key) {
    rux::MemorySource source(file);
    rux::sealed::SealedReader reader(source);
    rux::sealed::SealedFailure failure = reader.read_header();
    if (failure) {
        if (failure.message().empty() || failure.problem() == rux::sealed::Problem::none)
            std::abort();
        return;
    }
    if (!with_key) {
        // The pane shows no more than the header holds: one line per listed name or size.
        const rux::sealed::PublicHeader& header = reader.header();
        const std::string text = rux::sealed::pane_text(header, "\n");
        const std::size_t listed = header.file_names   ? header.file_names->size()
                                   : header.file_sizes ? header.file_sizes->size()
                                                       : 0;
        if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) < listed)
            std::abort();
        return;
    }
    if ((failure = reader.unlock(sample().key)) || (failure = reader.read_listing()))
        return;
    std::uint64_t released = 0;
    std::uint64_t listed = 0;
    for (const auto& record : reader.listing().records)
        listed += record.size;
    for (;;) {
        rux::sealed::ContentsPart part;
        if (reader.next(part))
            return;
        if (part.end)
            break;
        released += part.bytes.size();
    }
    // A stream read to its end gave exactly what its listing promised.
    if (released != listed)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (data[0] % 2 == 0)
        read_to_end(Bytes(rest.begin(), rest.end()), false);
    else
        read_to_end(stream_from_recipe(rest), true);
    return 0;
}

/*
 * Turns a container's public header into text for a preview pane. The result's flag tells whether
 * its text is that listing or the reason there is none.
 */
#include "rux/sealed/pane.h"

#include "rux/sealed/reader.h"

#include <array>
#include <new>

namespace rux::sealed {
namespace {

std::string cannot_read(const std::string& path, const std::string& reason) {
    return (path.empty() ? std::string("The file") : path) + " cannot be read: " + reason + ".";
}

} // namespace

bool starts_as_sealed(ByteSource& source) {
    std::array<std::uint8_t, magic.size()> first{};
    std::size_t got = 0;
    // A read may give fewer bytes than asked for, so it goes on until the magic's length is
    // reached, the source ends or it fails. A shorter file is never sealed.
    while (got < first.size() && !source.failure()) {
        const std::size_t read = source.read(first.data() + got, first.size() - got);
        if (read == 0)
            break;
        got += read;
    }
    return got == first.size() && starts_as_sealed(std::span<const std::uint8_t>(first));
}

std::string pane_text(const PublicHeader& header, const std::string& line_break) {
    std::string text;
    if (header.display_name)
        text += "Name: " + *header.display_name + line_break;
    if (header.file_count)
        text += "Number of files: " + std::to_string(*header.file_count) + line_break + line_break;
    // Null stands for a part the header does not show; with both null, the text ends before any
    // list.
    const auto* names = header.file_names ? &*header.file_names : nullptr;
    const auto* sizes = header.file_sizes ? &*header.file_sizes : nullptr;
    if (!names && !sizes)
        return text;
    text += names && sizes ? "File names and sizes in bytes: "
            : names        ? "File names: "
                           : "File sizes in bytes: ";
    text += line_break;
    // With both shown, a line reads "a.pdf (120)"; this relies on the two lists having the same
    // length.
    const std::size_t count = names ? names->size() : sizes->size();
    for (std::size_t i = 0; i < count; ++i) {
        if (names)
            text += (*names)[i];
        if (names && sizes)
            text += " (";
        if (sizes)
            text += std::to_string((*sizes)[i]);
        if (names && sizes)
            text += ")";
        text += line_break;
    }
    return text;
}

PaneResult read_pane(ByteSource& source, const std::string& line_break, const std::string& path) {
    try {
        SealedReader reader(source);
        const SealedFailure failure = reader.read_header();
        // The source knows why reading failed, so its own reason is shown instead of the reader's.
        if (failure.problem() == Problem::unreadable)
            return PaneResult{false, cannot_read(path, source.failure().message())};
        if (failure)
            return PaneResult{false, failure.message()};
        return PaneResult{true, pane_text(reader.header(), line_break)};
    } catch (const std::bad_alloc&) {
        // Running out of memory becomes a message, so this exception does not reach the caller.
        return PaneResult{false, cannot_read(path, "not enough memory to hold its header")};
    }
}

} // namespace rux::sealed

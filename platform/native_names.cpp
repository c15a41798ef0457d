/*
 * Carries file names between raw bytes and QString without loss, and lists folders with them. A
 * byte outside valid UTF-8 travels as a lone low surrogate, which from_native adds and to_native
 * takes out again. One test for such a unit serves both to_native and shown_text, so a change to
 * the encoding must reach both directions together.
 */
#include "native_names.h"

#include "rux/utf8.h"

#include <algorithm>
#include <vector>

namespace rux {
namespace {

// Byte 0xE9 becomes U+DCE9, and subtracting this base gives 0xE9 back.
constexpr char16_t stray_byte_base = 0xDC00;

// A low surrogate that no high one comes before: the second half of a pair is a character.
bool is_stray_byte(const QString& text, qsizetype index) {
    // U+1F480 is stored as D83D DC80: its second unit lies in the stray range, and only the high
    // surrogate before it tells the two apart.
    const char16_t unit = text[index].unicode();
    return unit >= stray_byte_base + 0x80 && unit <= stray_byte_base + 0xFF &&
           (index == 0 || !text[index - 1].isHighSurrogate());
}

} // namespace

QString from_native(std::string_view bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    // Valid characters gather in a run that is converted in one go. For the bytes 61 E9 62, "a" is
    // flushed, U+DCE9 is added and a new run starts at "b".
    std::size_t run_start = 0;
    std::size_t position = 0;
    const auto flush_run = [&] {
        if (position > run_start)
            text += QString::fromUtf8(bytes.data() + run_start,
                                      static_cast<qsizetype>(position - run_start));
    };
    while (position < bytes.size()) {
        const std::size_t length = detail::decode_utf8(bytes.substr(position)).length;
        if (length > 0) {
            position += length;
            continue;
        }
        flush_run();
        text += QChar(stray_byte_base + static_cast<unsigned char>(bytes[position]));
        run_start = ++position;
    }
    flush_run();
    return text;
}

std::string to_native(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    // Stray units are cut out before the conversion, because a lone surrogate has no UTF-8 form
    // and its byte would be lost.
    qsizetype run_start = 0;
    const auto flush_run = [&](qsizetype end) {
        if (end > run_start)
            bytes += text.mid(run_start, end - run_start).toStdString();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!is_stray_byte(text, i))
            continue;
        flush_run(i);
        bytes += static_cast<char>(text[i].unicode() - stray_byte_base);
        run_start = i + 1;
    }
    flush_run(text.size());
    return bytes;
}

QString shown_text(const QString& text) {
    // Each replacement is one unit for one, so indexes match in both strings. The result is for
    // display only: it no longer gives the bytes back.
    QString shown = text;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (is_stray_byte(text, i))
            shown[i] = QChar::ReplacementCharacter;
        // A line break in a name would show it as two rows: control characters are shown as
        // their pictures (U+2400 on), which take one character's place.
        else if (c < 0x20)
            shown[i] = QChar(static_cast<char16_t>(0x2400 + c));
        else if (c == 0x7F)
            shown[i] = QChar(static_cast<char16_t>(0x2421));
    }
    return shown;
}

NameListing list_visible_names(const QString& folder,
                               const std::function<bool(const std::filesystem::directory_entry&,
                                                        const std::string& name)>& keep) {
    namespace fs = std::filesystem;
    std::error_code code;
    fs::directory_iterator entries(to_native(folder), code);
    std::vector<std::string> names;
    for (; !code && entries != fs::directory_iterator(); entries.increment(code)) {
        std::string name = entries->path().filename().native();
        if (!name.empty() && name[0] != '.' && keep(*entries, name))
            names.push_back(std::move(name));
    }
    // Sorted as bytes, before the conversion: UTF-16 units can order differently.
    std::sort(names.begin(), names.end());
    NameListing listing;
    listing.names.reserve(static_cast<qsizetype>(names.size()));
    for (const std::string& name : names)
        listing.names.push_back(from_native(name));
    // An error partway ends the loop, but the names read before it stay in the listing.
    if (code)
        listing.failure = Failure::errno_value(code.value());
    return listing;
}

} // namespace rux

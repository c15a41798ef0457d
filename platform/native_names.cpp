#include "native_names.h"

namespace rux {
namespace {

constexpr char16_t stray_byte_base = 0xDC00;

// A low surrogate that no high one comes before: the second half of a pair is a character.
bool is_stray_byte(const QString& text, qsizetype index) {
    const char16_t unit = text[index].unicode();
    return unit >= stray_byte_base + 0x80 && unit <= stray_byte_base + 0xFF &&
           (index == 0 || !text[index - 1].isHighSurrogate());
}

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at the start of bytes, 0 when there is none
// (overlong forms, surrogates and values past U+10FFFF are not valid).
std::size_t utf8_sequence_length(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (bytes.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (!is_continuation(byte))
            return 0;
        value = (value << 6) | (byte & 0x3F);
    }
    const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    if (overlong || surrogate || value > 0x10FFFF)
        return 0;
    return length;
}

} // namespace

QString from_native(std::string_view bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t run_start = 0;
    std::size_t position = 0;
    const auto flush_run = [&] {
        if (position > run_start)
            text += QString::fromUtf8(bytes.data() + run_start,
                                      static_cast<qsizetype>(position - run_start));
    };
    while (position < bytes.size()) {
        const std::size_t length = utf8_sequence_length(bytes.substr(position));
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
    QString shown = text;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (is_stray_byte(text, i))
            shown[i] = QChar::ReplacementCharacter;
    }
    return shown;
}

} // namespace rux

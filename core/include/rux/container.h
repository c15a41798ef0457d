#pragma once
// The .rux container: a text header (password!flags!name!records!) and the files' contents,
// every byte with its halves exchanged. Header texts are Windows-1252 bytes in the file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rux {

inline constexpr char delimiter = '!';
inline constexpr std::int64_t max_stored_size = 2147483647;
inline constexpr std::size_t max_password_length = 10;
inline constexpr std::size_t max_name_length = 30;
// Readers give up looking for the end marker beyond this much header text, so a damaged
// file without one cannot make them hold all of it in memory.
inline constexpr std::size_t max_header_length = std::size_t{64} << 20;

// Hide flag bits.
inline constexpr int hide_name = 1;
inline constexpr int hide_count = 2;
inline constexpr int hide_names = 4;
inline constexpr int hide_sizes = 8;

// Header writer. Texts are already Windows-1252 bytes.
void append_header_start(std::string& out, std::string_view password, int flags,
                         std::string_view name);
void append_record(std::string& out, std::string_view stored_name, std::int64_t size);
void append_end_marker(std::string& out);

// Finds delimiters in a header text that grows piece by piece, looking only at new text.
// Once the end marker is found, later text is kept but not searched: it is the body.
class HeaderScanner {
public:
    void append(std::string_view text);
    const std::string& text() const { return text_; }
    std::size_t delimiter_count() const { return positions_.size(); }
    // Position in text() of delimiter i (0-based).
    std::size_t delimiter_at(std::size_t i) const { return positions_[i]; }
    // Index of the end marker among the delimiters once found: the first delimiter after the
    // 3rd that directly follows the one before it.
    std::optional<std::size_t> end_marker() const { return end_marker_; }
    // Text between delimiter i and delimiter i + 1.
    std::string_view field(std::size_t i) const;

private:
    std::string text_;
    // Headers are capped far below 4 GiB (max_header_length), so 32 bits hold a position and
    // a hostile header of nothing but delimiters costs four bytes a byte, not eight.
    std::vector<std::uint32_t> positions_;
    std::optional<std::size_t> end_marker_;
};

// The same end-marker rule for a reader that goes one plain byte at a time and keeps no
// header text (the export job's header skip). Zero bytes add nothing to a header's text, so
// they do not stand between two delimiters.
class EndMarkerSearch {
public:
    // True when this byte is the end marker.
    bool found_at(std::uint8_t plain) {
        if (plain == 0)
            return false;
        const bool is_delimiter = plain == static_cast<std::uint8_t>(delimiter);
        const bool end_marker = is_delimiter && previous_was_delimiter_ && delimiters_ >= 3;
        if (is_delimiter)
            ++delimiters_;
        previous_was_delimiter_ = is_delimiter;
        return end_marker;
    }

private:
    std::size_t delimiters_ = 0;
    bool previous_was_delimiter_ = false;
};

// Only plain decimal digits, no sign, value at most max_stored_size. Leading zeros are
// accepted on reading although the writer never makes them.
std::optional<std::int32_t> parse_stored_size(std::string_view text);

} // namespace rux

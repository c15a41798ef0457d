#pragma once
// The .rux container: a text header (password!flags!name!records!) and the files' contents,
// every byte with its halves exchanged. Header texts are Windows-1252 bytes in the file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rux {

inline constexpr char delimiter = '!';
inline constexpr std::int64_t max_stored_size = 2147483647;
inline constexpr std::size_t max_password_length = 10;
inline constexpr std::size_t max_name_length = 30;

// Every reader looks for the end marker in at most this many bytes from the container's first
// byte, counted as read, zero bytes included (they add no text, but reading them takes time).
// It is what a container of a million files needs: 45 bytes for password, flags and name, a
// million records of 64 bytes (a 52-byte stored name, "!", a 10-digit size, "!") and the end
// marker. Measured on real trees, stored names relative to the folder that was added, sizes
// as they are: a record takes 51 bytes for the files under /usr/share, 70 under /usr, 83 under
// /usr/lib; sizes average 4 digits, so 64 bytes hold a name of 52 to 58 bytes.
inline constexpr std::size_t max_header_bytes = 45 + 1'000'000 * (52 + 1 + 10 + 1) + 1;
static_assert(max_header_bytes < UINT32_MAX, "header positions are held in 32 bits");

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

// The bound every header reader keeps: bytes read while looking for the end marker.
class HeaderBound {
public:
    // How many of wanted bytes may still be read.
    std::size_t room(std::size_t wanted) const {
        return wanted < max_header_bytes - read_ ? wanted : max_header_bytes - read_;
    }
    void count(std::size_t bytes) { read_ += bytes; }
    bool reached() const { return read_ >= max_header_bytes; }
    std::size_t bytes_read() const { return read_; }

private:
    std::size_t read_ = 0;
};

// A header's plain bytes. Grown with realloc, which moves a large block by remapping its pages
// instead of copying it, so a growing header never stands in memory twice. Throws
// std::bad_alloc when memory runs out.
class HeaderText {
public:
    void append(std::span<const std::uint8_t> bytes);
    // Keeps the first size bytes.
    void truncate(std::size_t size);
    // Gives back what growing reserved beyond the text.
    void shrink_to_fit();
    std::string_view view() const { return {bytes_.get(), size_}; }

private:
    struct Free {
        void operator()(char* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<char, Free> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Finds the delimiters of a header that arrives piece by piece, looking only at new bytes, and
// keeps its plain bytes (Windows-1252, each piece up to its first zero byte) up to and
// including the end marker. It remembers where the first three delimiters and the last one
// stand; the records are found again in record_text(), so a header costs its own bytes only.
class HeaderScanner {
public:
    // How many bytes of a piece of this size may still be read within the bound.
    std::size_t room(std::size_t wanted) const { return bound_.room(wanted); }
    // One piece as read and unscrambled. It counts toward the bound in full, though only its
    // bytes before the first zero byte join the text.
    void append(std::span<const std::uint8_t> piece);
    void append(std::string_view piece);
    // True once the bound is reached without the end marker.
    bool exhausted() const { return !end_marker_ && bound_.reached(); }
    // The end marker is the first delimiter after the 3rd that directly follows the one
    // before it.
    bool has_end_marker() const { return end_marker_; }
    // Delimiters found, the end marker included.
    std::size_t delimiter_count() const { return delimiter_count_; }
    std::string_view text() const { return text_.view(); }

    // The fields before the records, once their closing delimiter is found.
    std::string_view password() const { return text().substr(0, first_[0]); }
    std::string_view flags() const { return between(first_[0], first_[1]); }
    std::string_view name() const { return between(first_[1], first_[2]); }
    // From the 3rd delimiter on: every field closed by a delimiter, up to the end marker
    // (or the last delimiter read), each field with its closing delimiter. A record is two
    // fields: stored name and size.
    std::string_view record_text() const;
    std::size_t record_field_count() const;

    // Gives back what growing the text reserved; views of it are then no longer valid.
    void shrink_to_fit() { text_.shrink_to_fit(); }
    HeaderText take_text() { return std::move(text_); }

private:
    std::string_view between(std::size_t open, std::size_t close) const {
        return text().substr(open + 1, close - open - 1);
    }

    HeaderBound bound_;
    HeaderText text_;
    std::size_t first_[3] = {};
    std::size_t last_ = 0; // the last delimiter before the end marker
    std::size_t delimiter_count_ = 0;
    bool end_marker_ = false;
};

// Only plain decimal digits, no sign, value at most max_stored_size. Leading zeros are
// accepted on reading although the writer never makes them.
std::optional<std::int32_t> parse_stored_size(std::string_view text);

} // namespace rux

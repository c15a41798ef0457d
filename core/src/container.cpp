/*
 * Builds the text header of a container and finds its parts again while it arrives in pieces. The
 * text is password, flags and name, then a name and a size per record, each closed by a delimiter,
 * with one more delimiter as the end marker. HeaderScanner keeps the text in HeaderText and its
 * delimiter offsets across calls, so a piece may end anywhere.
 */
#include "rux/container.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace rux {

void append_header_start(std::string& out, std::string_view password, int flags,
                         std::string_view name) {
    out.append(password);
    out.push_back(delimiter);
    out.append(std::to_string(flags));
    out.push_back(delimiter);
    out.append(name);
    out.push_back(delimiter);
}

// stored_name must not be empty: its delimiter would directly follow the one before and read as
// the end marker.
void append_record(std::string& out, std::string_view stored_name, std::int64_t size) {
    out.append(stored_name);
    out.push_back(delimiter);
    out.append(std::to_string(size));
    out.push_back(delimiter);
}

void append_end_marker(std::string& out) {
    out.push_back(delimiter);
}

namespace {

// realloc that throws like operator new.
char* resized(char* bytes, std::size_t size) {
    void* moved = std::realloc(bytes, size);
    if (!moved)
        throw std::bad_alloc();
    return static_cast<char*>(moved);
}

} // namespace

void HeaderText::append(std::span<const std::uint8_t> bytes) {
    if (bytes.empty())
        return;
    if (bytes.size() > capacity_ - size_) {
        // At least doubling keeps repeated appends cheap: with 4000 of 4096 bytes used, 200 more
        // raise the capacity to 8192.
        const std::size_t wanted =
            std::max(size_ + bytes.size(), std::max(capacity_ * 2, std::size_t{4096}));
        bytes_.reset(resized(bytes_.release(), wanted));
        capacity_ = wanted;
    }
    std::memcpy(bytes_.get() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
}

void HeaderText::shrink_to_fit() {
    // realloc to size 0 may return null, which resized() would take for lack of memory.
    if (size_ == capacity_ || size_ == 0)
        return;
    bytes_.reset(resized(bytes_.release(), size_));
    capacity_ = size_;
}

void HeaderText::truncate(std::size_t size) {
    size_ = std::min(size, size_);
}

void HeaderScanner::append(std::string_view piece) {
    append(std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()));
}

void HeaderScanner::append(std::span<const std::uint8_t> piece) {
    bound_.count(piece.size());
    // Past the end marker comes the body, whose "!" are not delimiters.
    if (end_marker_)
        return;
    const void* zero = std::memchr(piece.data(), 0, piece.size());
    if (zero)
        piece = piece.first(
            static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - piece.data()));
    const std::size_t old_size = text().size();
    text_.append(piece);
    const char* const begin = text().data();
    const char* const end = begin + text().size();
    const char* next = begin + old_size;
    while (next < end) {
        const void* found = std::memchr(next, delimiter, static_cast<std::size_t>(end - next));
        if (!found)
            return;
        // Offsets are kept, not pointers, because text_ may move when it grows.
        const auto position = static_cast<std::size_t>(static_cast<const char*>(found) - begin);
        const std::size_t index = delimiter_count_++;
        // The first three delimiters skip the adjacency test, so an empty password or name does
        // not end the header.
        if (index < 3) {
            first_[index] = position;
        } else if (last_ + 1 == position) {
            end_marker_ = true;
            text_.truncate(position + 1); // what follows is the body
            return;
        }
        last_ = position;
        next = begin + position + 1;
    }
}

std::string_view HeaderScanner::record_text() const {
    if (delimiter_count_ < 3)
        return {};
    // In "pw!0!box!a.txt!5!!" the third delimiter is at 8 and last_ is 16, which gives the 8
    // characters "a.txt!5!".
    return text().substr(first_[2] + 1, last_ - first_[2]);
}

std::size_t HeaderScanner::record_field_count() const {
    // The end marker closes no field: the same text has 6 delimiters, so 6 - 1 - 3 = 2 fields.
    const std::size_t closed = delimiter_count_ - (end_marker_ ? 1 : 0);
    return closed < 3 ? 0 : closed - 3;
}

std::optional<std::int32_t> parse_stored_size(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // Testing after each digit keeps a long run of digits from overflowing value.
        if (value > max_stored_size)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

} // namespace rux

#include "rux/container.h"

#include <cstring>
#include <limits>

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

void append_record(std::string& out, std::string_view stored_name, std::int64_t size) {
    out.append(stored_name);
    out.push_back(delimiter);
    out.append(std::to_string(size));
    out.push_back(delimiter);
}

void append_end_marker(std::string& out) {
    out.push_back(delimiter);
}

void HeaderScanner::append(std::string_view text) {
    const std::size_t old_size = text_.size();
    text_.append(text);
    // Past the end marker comes the body, whose "!" are not delimiters.
    if (end_marker_)
        return;
    if (text_.size() > std::numeric_limits<std::uint32_t>::max())
        return;
    const char* const begin = text_.data();
    const char* const end = begin + text_.size();
    const char* next = begin + old_size;
    while (next < end) {
        const void* found = std::memchr(next, delimiter, static_cast<std::size_t>(end - next));
        if (!found)
            return;
        const auto position = static_cast<std::size_t>(static_cast<const char*>(found) - begin);
        positions_.push_back(static_cast<std::uint32_t>(position));
        const std::size_t index = positions_.size() - 1;
        if (index >= 3 && positions_[index - 1] + 1 == position) {
            end_marker_ = index;
            return;
        }
        next = begin + position + 1;
    }
}

std::string_view HeaderScanner::field(std::size_t i) const {
    const std::size_t begin = positions_[i] + 1;
    return std::string_view(text_).substr(begin, positions_[i + 1] - begin);
}

std::optional<std::int32_t> parse_stored_size(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > max_stored_size)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

} // namespace rux

#include "rux/readers.h"

#include "rux/container.h"
#include "rux/functions.h"

#include <array>

namespace rux {

namespace {

constexpr std::size_t peek_piece = 11;
constexpr std::size_t pane_first_piece = 14;
constexpr std::size_t pane_second_piece = 31;
constexpr std::size_t list_piece = 101;

enum class Stop { end_marker, end_of_file, too_long, read_error };

// Reads pieces from the start of a container into a header text. Bytes beyond the end of the
// file count as zero, so a short piece adds only what the file still held.
class PieceReader {
public:
    explicit PieceReader(ByteSource& source) : source_(source) {}

    void read(HeaderScanner& header, std::size_t size) {
        std::array<std::uint8_t, list_piece> piece{};
        const std::size_t count = source_.read(piece.data(), size);
        if (count < size)
            at_end_ = true;
        swap_nibbles(piece.data(), count);
        header.append(bytes_to_text(std::span(piece.data(), count)));
    }

    Stop read_to_end_marker(HeaderScanner& header) {
        for (;;) {
            if (failed())
                return Stop::read_error;
            if (header.end_marker())
                return Stop::end_marker;
            if (at_end_)
                return Stop::end_of_file;
            if (header.text().size() >= max_header_length)
                return Stop::too_long;
            read(header, list_piece);
        }
    }

    bool failed() const { return static_cast<bool>(source_.error()); }
    std::string reason() const { return source_.error().message(); }

private:
    ByteSource& source_;
    bool at_end_ = false;
};

// Number of fields between the 3rd delimiter and the end marker, or the last delimiter read
// when there is no end marker.
std::size_t record_field_count(const HeaderScanner& header) {
    const std::size_t last = header.end_marker().value_or(header.delimiter_count());
    return last - 3;
}

std::string_view record_name(const HeaderScanner& header, std::size_t record) {
    return header.field(2 + 2 * record);
}

std::string_view record_size(const HeaderScanner& header, std::size_t record) {
    return header.field(3 + 2 * record);
}

std::string cannot_read(const std::string& reason) {
    return "The file cannot be read: " + reason + ".";
}

std::string cannot_read(const std::string& path, const std::string& reason) {
    return path + " cannot be read: " + reason + ".";
}

PeekResult peek_unreadable(const std::string& message) {
    PeekResult result;
    result.status = PeekResult::Status::unreadable;
    result.message = message;
    return result;
}

std::string pane_list(const HeaderScanner& header, int flags, const std::string& line_break) {
    const bool names = (flags & hide_names) == 0;
    const bool sizes = (flags & hide_sizes) == 0;
    if (!names && !sizes)
        return {};
    std::string list = names && sizes ? "File names and sizes in bytes: "
                       : names        ? "File names: "
                                      : "File sizes in bytes: ";
    list += line_break;
    const std::size_t records = record_field_count(header) / 2;
    for (std::size_t i = 0; i < records; ++i) {
        if (names)
            list += record_name(header, i);
        if (names && sizes)
            list += " (";
        if (sizes)
            list += record_size(header, i);
        if (names && sizes)
            list += ")";
        list += line_break;
    }
    return list;
}

std::string incomplete_note(Stop stop, const std::string& line_break) {
    if (stop == Stop::too_long)
        return "(The list is incomplete: the header is too long to show.)" + line_break;
    return "(The list is incomplete: the file ends before its end marker.)" + line_break;
}

PaneResult pane_message(std::string text) {
    return PaneResult{false, std::move(text)};
}

ContainerListing listing_failure(ContainerListing::Status status, std::string message) {
    ContainerListing listing;
    listing.status = status;
    listing.message = std::move(message);
    return listing;
}

ContainerListing listing_unreadable(const std::string& reason) {
    return listing_failure(ContainerListing::Status::unreadable, "cannot be read: " + reason + ".");
}

std::string bad_size_message(std::string_view name) {
    return "is not a valid .rux file: the size of " + std::string(name) +
           " is not a number of bytes up to 2147483647.";
}

} // namespace

PeekResult peek_password(ByteSource& source) {
    HeaderScanner header;
    PieceReader reader(source);
    reader.read(header, peek_piece);
    if (reader.failed())
        return peek_unreadable(cannot_read(reader.reason()));
    PeekResult result;
    if (header.delimiter_count() == 0) {
        result.status = PeekResult::Status::no_delimiter;
        result.message = "Invalid .rux file: no DELIMITER found in first " +
                         std::to_string(peek_piece - 1) + " bytes.";
        return result;
    }
    result.status = PeekResult::Status::ok;
    result.password = header.text().substr(0, header.delimiter_at(0));
    return result;
}

PeekResult peek_password(const std::string& path) {
    FileSource source;
    if (const std::error_code error = source.open(path))
        return peek_unreadable(cannot_read(path, error.message()));
    PeekResult result = peek_password(source);
    if (result.status == PeekResult::Status::unreadable)
        result.message = cannot_read(path, source.error().message());
    return result;
}

PaneResult pane_text(ByteSource& source, const std::string& line_break) {
    HeaderScanner header;
    PieceReader reader(source);
    reader.read(header, pane_first_piece);
    if (reader.failed())
        return pane_message(cannot_read(reader.reason()));
    if (header.delimiter_count() < 2)
        return pane_message("Invalid .rux file: 2 DELIMITERS not found in first " +
                            std::to_string(pane_first_piece) + " bytes.");
    const int flags = parse_stored_size(header.field(0)).value_or(0);
    reader.read(header, pane_second_piece);
    if (reader.failed())
        return pane_message(cannot_read(reader.reason()));
    if (header.delimiter_count() < 3)
        return pane_message("Invalid .rux file: cannot find 3rd DELIMITER.");

    const Stop stop = reader.read_to_end_marker(header);
    if (stop == Stop::read_error)
        return pane_message(cannot_read(reader.reason()));
    PaneResult result{true, {}};
    if ((flags & hide_name) == 0)
        result.text += "Name: " + std::string(header.field(1)) + line_break;
    if ((flags & hide_count) == 0)
        result.text += "Number of files: " + std::to_string(record_field_count(header) / 2) +
                       line_break + line_break;
    result.text += pane_list(header, flags, line_break);
    if (stop != Stop::end_marker)
        result.text += incomplete_note(stop, line_break);
    return result;
}

PaneResult pane_text(const std::string& path, const std::string& line_break) {
    FileSource source;
    if (const std::error_code error = source.open(path))
        return pane_message(cannot_read(path, error.message()));
    PaneResult result = pane_text(source, line_break);
    if (source.error())
        result.text = cannot_read(path, source.error().message());
    return result;
}

ContainerListing read_listing(ByteSource& source) {
    using Status = ContainerListing::Status;
    HeaderScanner header;
    PieceReader reader(source);
    const Stop stop = reader.read_to_end_marker(header);
    if (stop == Stop::read_error)
        return listing_unreadable(reader.reason());
    if (header.delimiter_count() < 3)
        return listing_failure(Status::missing_delimiters,
                               "impossible: pos2=0 or pos3=0 in unlock_form");
    if (stop == Stop::too_long)
        return listing_failure(Status::no_end_marker,
                               "is not a valid .rux file: no end marker in the first " +
                                   std::to_string(max_header_length) + " bytes of its header.");
    if (stop == Stop::end_of_file)
        return listing_failure(Status::no_end_marker,
                               "is not a valid .rux file: its header has no end marker.");

    const std::size_t fields = record_field_count(header);
    ContainerListing listing;
    listing.name = header.field(1);
    const std::size_t records = fields / 2;
    listing.file_names.reserve(records);
    listing.size_texts.reserve(records);
    listing.file_sizes.reserve(records);
    for (std::size_t i = 0; i < records; ++i) {
        const std::optional<std::int32_t> size = parse_stored_size(record_size(header, i));
        if (!size)
            return listing_failure(Status::bad_size, bad_size_message(record_name(header, i)));
        listing.file_names.emplace_back(record_name(header, i));
        listing.size_texts.emplace_back(record_size(header, i));
        listing.file_sizes.push_back(*size);
    }
    // An odd count leaves a name whose size field is the empty one before the end marker.
    if (fields % 2 != 0)
        return listing_failure(Status::bad_size, bad_size_message(record_name(header, records)));
    listing.status = Status::ok;
    return listing;
}

ContainerListing read_listing(const std::string& path) {
    FileSource source;
    if (const std::error_code error = source.open(path))
        return listing_unreadable(error.message());
    return read_listing(source);
}

} // namespace rux

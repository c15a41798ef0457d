#include "rux/readers.h"

#include "rux/container.h"
#include "rux/cp1252.h"
#include "rux/functions.h"

#include <array>
#include <new>
#include <vector>

namespace rux {

namespace {

constexpr std::size_t peek_piece = 11;
constexpr std::size_t pane_first_piece = 14;
constexpr std::size_t pane_second_piece = 31;
// Also the size of the buffer in PieceReader::read, so no other piece may be larger.
constexpr std::size_t list_piece = 101;

constexpr const char* out_of_memory_reason = "not enough memory to hold its header";

// Why reading ended: too_long means that the header's bound was reached without an end marker,
// stopped that the stop token asked for it.
enum class Stop { end_marker, end_of_file, too_long, read_error, stopped };

// Reads pieces from the start of a container into a header, within the header's bound. Bytes
// beyond the end of the file count as zero, so a short piece adds only what the file still
// held.
class PieceReader {
public:
    explicit PieceReader(ByteSource& source) : source_(source) {}

    void read(HeaderScanner& header, std::size_t size) {
        size = header.room(size);
        std::array<std::uint8_t, list_piece> piece{};
        const std::size_t count = source_.read(piece.data(), size);
        // size is already cut to the header's bound, so a full header alone does not pass for the
        // end of the file.
        if (count < size)
            at_end_ = true;
        // Has to come before append, since the scanner looks for delimiters in the swapped text.
        swap_nibbles(piece.data(), count);
        header.append(std::span(piece.data(), count));
    }

    // Ends with the text's spare room given back.
    Stop read_to_end_marker(HeaderScanner& header, const std::stop_token& stop = {}) {
        const Stop reason = read_until_stop(header, stop);
        header.shrink_to_fit();
        return reason;
    }

    bool failed() const { return static_cast<bool>(source_.failure()); }
    std::string reason() const { return source_.failure().message(); }

private:
    // The order of the tests decides the result. An error comes first, since it may also have
    // given a short piece; the marker comes before the end of the file, since the last piece may
    // hold it. Pieces read before this call count too, so nothing more is read when the marker is
    // already in.
    Stop read_until_stop(HeaderScanner& header, const std::stop_token& stop) {
        for (;;) {
            if (failed())
                return Stop::read_error;
            if (header.has_end_marker())
                return Stop::end_marker;
            if (at_end_)
                return Stop::end_of_file;
            if (header.exhausted())
                return Stop::too_long;
            if (stop.stop_requested())
                return Stop::stopped;
            read(header, list_piece);
        }
    }

    ByteSource& source_;
    bool at_end_ = false;
};

// The records of a header's record text, in order: stored name, "!", size, "!".
class RecordWalk {
public:
    explicit RecordWalk(std::string_view text) : rest_(text) {}

    // The next record whose two fields are closed; false when none is left.
    bool next(std::string_view& name, std::string_view& size) {
        // From "a!5!b!" the first call takes "a" and "5"; the second returns false, leaves name
        // and size as they were and keeps "b!" for rest().
        const std::size_t name_end = rest_.find(delimiter);
        if (name_end == std::string_view::npos)
            return false;
        const std::size_t size_end = rest_.find(delimiter, name_end + 1);
        if (size_end == std::string_view::npos)
            return false;
        name = rest_.substr(0, name_end);
        size = rest_.substr(name_end + 1, size_end - name_end - 1);
        rest_.remove_prefix(size_end + 1);
        return true;
    }

    // After the last record: a name whose size field is missing, with its delimiter, or nothing.
    std::string_view rest() const { return rest_; }

private:
    std::string_view rest_;
};

// path is empty when the reader was given a source rather than a file.
std::string cannot_read(const std::string& path, const std::string& reason) {
    return (path.empty() ? std::string("The file") : path) + " cannot be read: " + reason + ".";
}

PeekResult peek_unreadable(const std::string& message) {
    PeekResult result;
    result.status = PeekResult::Status::unreadable;
    result.message = message;
    return result;
}

PeekResult read_peek(ByteSource& source, const std::string& path) {
    HeaderScanner header;
    PieceReader reader(source);
    reader.read(header, peek_piece);
    if (reader.failed())
        return peek_unreadable(cannot_read(path, reader.reason()));
    PeekResult result;
    if (header.delimiter_count() == 0) {
        result.status = PeekResult::Status::no_delimiter;
        result.message = "Invalid .rux file: no DELIMITER found in first " +
                         std::to_string(peek_piece - 1) + " bytes.";
        return result;
    }
    result.status = PeekResult::Status::ok;
    result.password = cp1252_to_utf8(header.password());
    return result;
}

// Reserves room for what follows the list, room_after bytes, too.
void append_pane_list(std::string& list, const HeaderScanner& header, int flags,
                      const std::string& line_break, std::size_t room_after) {
    const bool names = (flags & hide_names) == 0;
    const bool sizes = (flags & hide_sizes) == 0;
    if (!names && !sizes)
        return;
    list += names && sizes ? "File names and sizes in bytes: "
            : names        ? "File names: "
                           : "File sizes in bytes: ";
    list += line_break;
    // The list gets its room in one go: with names, sizes and a one-character break, "a!5!" counts
    // as 4 + 1 + 1 = 6 bytes, the length of "a (5)" and its break.
    const std::string_view records = header.record_text();
    // Exact for names in ASCII: each record's two delimiters become " ()" and a line break.
    list.reserve(list.size() + records.size() +
                 header.record_field_count() / 2 * (line_break.size() + 1) + room_after);
    RecordWalk walk(records);
    std::string_view name;
    std::string_view size;
    // A record cut off by the end of the file is left out, since next() wants both delimiters.
    while (walk.next(name, size)) {
        if (names)
            list += cp1252_to_utf8(name);
        if (names && sizes)
            list += " (";
        if (sizes)
            list += size;
        if (names && sizes)
            list += ")";
        list += line_break;
    }
}

std::string incomplete_note(Stop stop, const std::string& line_break) {
    // Meant for a header cut short: read_pane has dealt with read_error and stopped before, and
    // asks for no note after an end marker.
    if (stop == Stop::too_long)
        return "(The list is incomplete: the header is too long to show.)" + line_break;
    return "(The list is incomplete: the file ends before its end marker.)" + line_break;
}

PaneResult pane_message(std::string text) {
    return PaneResult{false, std::move(text)};
}

// Goes in three steps, so that a file without the first delimiters is refused after at most 14 or
// 45 bytes instead of being read up to the header's bound. Each step tests for a read error first,
// since missing bytes would otherwise look like a bad format.
PaneResult read_pane(ByteSource& source, const std::string& line_break,
                     const std::stop_token& stop_token, const std::string& path) {
    HeaderScanner header;
    PieceReader reader(source);
    reader.read(header, pane_first_piece);
    if (reader.failed())
        return pane_message(cannot_read(path, reader.reason()));
    if (header.delimiter_count() < 2)
        return pane_message("Invalid .rux file: 2 DELIMITERS not found in first " +
                            std::to_string(pane_first_piece) + " bytes.");
    // Flags that do not parse count as 0, so nothing is hidden.
    const int flags = parse_stored_size(header.flags()).value_or(0);
    reader.read(header, pane_second_piece);
    if (reader.failed())
        return pane_message(cannot_read(path, reader.reason()));
    if (header.delimiter_count() < 3)
        return pane_message("Invalid .rux file: cannot find 3rd DELIMITER.");

    const Stop stop = reader.read_to_end_marker(header, stop_token);
    if (stop == Stop::read_error)
        return pane_message(cannot_read(path, reader.reason()));
    // The third field tells a read that was stopped from one that failed; there is no text to
    // show.
    if (stop == Stop::stopped)
        return PaneResult{false, {}, true};
    PaneResult result{true, {}};
    if ((flags & hide_name) == 0)
        result.text += "Name: " + cp1252_to_utf8(header.name()) + line_break;
    if ((flags & hide_count) == 0)
        result.text += "Number of files: " + std::to_string(header.record_field_count() / 2) +
                       line_break + line_break;
    const std::string note = stop == Stop::end_marker ? "" : incomplete_note(stop, line_break);
    append_pane_list(result.text, header, flags, line_break, note.size());
    result.text += note;
    return result;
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

ContainerListing bad_size(std::string_view stored_name) {
    return listing_failure(ContainerListing::Status::bad_size,
                           "is not a valid .rux file: the size of " + cp1252_to_utf8(stored_name) +
                               " is not a number of bytes up to 2147483647.");
}

// One offset per record into the header's bytes, which the listing keeps.
using RecordStarts = std::vector<std::uint32_t>;

} // namespace

struct ContainerListing::Records {
    HeaderText header;
    // Where each record begins in header, then where a next one would: record i is the
    // stored name, "!" and the size between starts[i] and starts[i + 1] - 1.
    RecordStarts starts;

    std::string_view record(std::size_t i) const {
        // With "a!5!b!7!" at offset 6, starts is {6, 10, 14}, and record 0 is the 10 - 1 - 6 = 3
        // bytes "a!5", without the closing delimiter.
        return header.view().substr(starts[i], starts[i + 1] - 1 - starts[i]);
    }
};

class ListingReader {
public:
    // Accepts a header whole or not at all: one size that does not parse fails the listing.
    // Delimiters are counted before a missing end marker is reported, so a file too short for
    // either gets missing_delimiters.
    static ContainerListing read(ByteSource& source) {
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
                                   "is not a valid .rux file: no end marker in its first " +
                                       std::to_string(max_header_bytes) + " bytes.");
        if (stop == Stop::end_of_file)
            return listing_failure(Status::no_end_marker,
                                   "is not a valid .rux file: its header has no end marker.");

        const std::string_view records = header.record_text();
        // Offsets count from the start of the whole header text, which the listing keeps, not from
        // the record text.
        const auto first = static_cast<std::size_t>(records.data() - header.text().data());
        RecordStarts starts;
        starts.reserve(header.record_field_count() / 2 + 1);
        starts.push_back(static_cast<std::uint32_t>(first));
        RecordWalk walk(records);
        std::string_view name;
        std::string_view size;
        while (walk.next(name, size)) {
            if (!parse_stored_size(size))
                return bad_size(name);
            // One past the delimiter that closes the size, which is where the next record begins.
            starts.push_back(
                static_cast<std::uint32_t>(size.data() + size.size() + 1 - header.text().data()));
        }
        // An odd count leaves a name whose size field is the empty one before the end marker.
        if (!walk.rest().empty())
            return bad_size(walk.rest().substr(0, walk.rest().size() - 1));

        ContainerListing listing;
        listing.status = Status::ok;
        // Has to be read before take_text takes the text from the scanner.
        listing.name = cp1252_to_utf8(header.name());
        auto kept = std::make_shared<ContainerListing::Records>();
        kept->header = header.take_text();
        kept->starts = std::move(starts);
        listing.records_ = std::move(kept);
        return listing;
    }
};

int ContainerListing::flags() const {
    if (!records_)
        return 0;
    const std::string_view header = records_->header.view();
    const std::size_t first = header.find(delimiter);
    const std::size_t second = header.find(delimiter, first + 1);
    return parse_stored_size(header.substr(first + 1, second - first - 1)).value_or(0);
}

std::string ContainerListing::password() const {
    if (!records_)
        return {};
    const std::string_view header = records_->header.view();
    return cp1252_to_utf8(header.substr(0, header.find(delimiter)));
}

std::size_t ContainerListing::file_count() const {
    // starts has one entry more than there are records; a listing that failed has no records_ and
    // counts 0.
    return records_ ? records_->starts.size() - 1 : 0;
}

// Needs i below file_count(), which is not checked here; the same holds for size_text and
// file_size. The name is converted anew on each call.
std::string ContainerListing::file_name(std::size_t i) const {
    const std::string_view record = records_->record(i);
    return cp1252_to_utf8(record.substr(0, record.find(delimiter)));
}

std::string_view ContainerListing::size_text(std::size_t i) const {
    const std::string_view record = records_->record(i);
    // A view into the kept header, valid only while something still holds records_.
    return record.substr(record.find(delimiter) + 1);
}

std::int32_t ContainerListing::file_size(std::size_t i) const {
    // The size already parsed when the listing was read, so the 0 is not expected.
    return parse_stored_size(size_text(i)).value_or(0);
}

PeekResult peek_password(ByteSource& source, const std::string& name) {
    return read_peek(source, name);
}

PeekResult peek_password(const std::string& path) {
    FileSource source;
    if (const Failure failure = source.open(path))
        return peek_unreadable(cannot_read(path, failure.message()));
    return read_peek(source, path);
}

PaneResult pane_text(ByteSource& source, const std::string& line_break, std::stop_token stop,
                     const std::string& name) {
    try {
        return read_pane(source, line_break, stop, name);
    } catch (const std::bad_alloc&) {
        return pane_message(cannot_read(name, out_of_memory_reason));
    }
}

PaneResult pane_text(const std::string& path, const std::string& line_break, std::stop_token stop) {
    try {
        FileSource source;
        if (const Failure failure = source.open(path))
            return pane_message(cannot_read(path, failure.message()));
        return read_pane(source, line_break, stop, path);
    } catch (const std::bad_alloc&) {
        return pane_message(cannot_read(path, out_of_memory_reason));
    }
}

ContainerListing read_listing(ByteSource& source) {
    try {
        return ListingReader::read(source);
    } catch (const std::bad_alloc&) {
        return listing_unreadable(out_of_memory_reason);
    }
}

ContainerListing read_listing(const std::string& path) {
    FileSource source;
    if (const Failure failure = source.open(path))
        return listing_unreadable(failure.message());
    return read_listing(source);
}

HeaderSkip skip_header(ByteSource& source, std::uint64_t* header_length) {
    HeaderBound bound;
    std::size_t delimiters = 0;
    bool previous_was_delimiter = false;
    std::uint8_t byte = 0;
    while (!bound.reached() && source.read(&byte, 1) == 1) {
        bound.count(1);
        swap_nibbles(&byte, 1);
        // A zero byte adds nothing to a header's text, so it does not stand between two
        // delimiters.
        if (byte == 0)
            continue;
        const bool is_delimiter = byte == static_cast<std::uint8_t>(delimiter);
        if (is_delimiter && previous_was_delimiter && delimiters >= 3) {
            if (header_length != nullptr)
                *header_length = bound.bytes_read();
            return HeaderSkip::body_next;
        }
        if (is_delimiter)
            ++delimiters;
        previous_was_delimiter = is_delimiter;
    }
    return source.failure() ? HeaderSkip::unreadable : HeaderSkip::no_end_marker;
}

} // namespace rux

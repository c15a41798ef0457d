#pragma once
// The container readers: each keeps its own piece sizes, windows and messages, and all keep
// the one bound on bytes read (max_header_bytes). They share nothing between calls, so any
// thread may run them. Running out of memory is reported as a message, never thrown.

#include "rux/byte_source.h"

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

namespace rux {

// The Unlock command's peek at bytes 1-11: the stored password. Every message is complete
// as it stands; the path versions name the file in the message of an unreadable one.
struct PeekResult {
    enum class Status { ok, no_delimiter, unreadable };
    Status status = Status::unreadable;
    std::string password; // UTF-8
    std::string message;  // what the user is shown when status is not ok
};
/// name names the file in the message of an unreadable one ("The file" when empty).
PeekResult peek_password(ByteSource& source, const std::string& name = {});
PeekResult peek_password(const std::string& path);

// The information pane's text, within the hide flags. While it is made the pane holds the
// header's bytes and the text. A header that ends (or reaches
// max_header_bytes) before its end marker is still valid: the entries read so far are
// listed, then a line saying that the list is incomplete. A stop requested through the token
// ends the reading between two pieces: the result is then not valid and its text empty.
struct PaneResult {
    bool valid = false; // false: text is the one message the pane shows
    std::string text;
    bool stopped = false;
};
PaneResult pane_text(ByteSource& source, const std::string& line_break = "\r\n",
                     std::stop_token stop = {}, const std::string& name = {});
PaneResult pane_text(const std::string& path, const std::string& line_break = "\r\n",
                     std::stop_token stop = {});

// The unlock dialog's reading of the whole header.
// Messages: missing_delimiters' message stands alone; every other one is meant to follow the
// container's path and a blank ("/a/b.rux is not a valid .rux file: ..."), also from the
// path version. A record whose size is not plain digits up to max_stored_size, or missing,
// is bad_size.
// The records stay in the header's own bytes, found through a 4-byte offset each, so a
// listing holds at most twice its header (records of 4 bytes, "a!1!", being the smallest).
// Copies of a listing share them and never change them: a copy costs nothing and may go to
// another thread.
class ContainerListing {
public:
    enum class Status { ok, missing_delimiters, no_end_marker, bad_size, unreadable };
    Status status = Status::unreadable;
    std::string message; // what the user is shown when status is not ok, see above
    std::string name;    // UTF-8

    /// The header's own fields: the hide flags (0 where they are not plain digits, as the pane
    /// reads them) and the stored password, UTF-8.
    int flags() const;
    std::string password() const;

    std::size_t file_count() const;
    // As stored, UTF-8, "\" between folders.
    std::string file_name(std::size_t i) const;
    // As stored: plain digits.
    std::string_view size_text(std::size_t i) const;
    std::int32_t file_size(std::size_t i) const;

    struct Records;

private:
    friend class ListingReader;
    std::shared_ptr<const Records> records_;
};
ContainerListing read_listing(ByteSource& source);
ContainerListing read_listing(const std::string& path);

// The export job's header skip: one byte at a time up to the end marker, within the bound.
// header_length, when given, gets the bytes read: where the body starts.
enum class HeaderSkip { body_next, no_end_marker, unreadable };
HeaderSkip skip_header(ByteSource& source, std::uint64_t* header_length = nullptr);

} // namespace rux

#pragma once
// The container readers: each keeps its own piece sizes, windows and messages.

#include "rux/byte_source.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rux {

// The Unlock command's peek at bytes 1-11: the stored password. Every message is complete
// as it stands; the path versions name the file in the message of an unreadable one.
struct PeekResult {
    enum class Status { ok, no_delimiter, unreadable };
    Status status = Status::unreadable;
    std::string password; // UTF-8
    std::string message;  // what the user is shown when status is not ok
};
PeekResult peek_password(ByteSource& source);
PeekResult peek_password(const std::string& path);

// The information pane's text, within the hide flags. A header that ends (or grows beyond
// max_header_length) before its end marker is still valid: the entries read so far are
// listed, then a line saying that the list is incomplete.
struct PaneResult {
    bool valid = false; // false: text is the one message the pane shows
    std::string text;
};
PaneResult pane_text(ByteSource& source, const std::string& line_break = "\r\n");
PaneResult pane_text(const std::string& path, const std::string& line_break = "\r\n");

// The unlock dialog's reading of the whole header.
// Messages: missing_delimiters' message stands alone; every other one is meant to follow the
// container's path and a blank ("/a/b.rux is not a valid .rux file: ..."), also from the
// path version. A record whose size is not plain digits up to max_stored_size, or missing,
// is bad_size.
struct ContainerListing {
    enum class Status { ok, missing_delimiters, no_end_marker, bad_size, unreadable };
    Status status = Status::unreadable;
    std::string message; // what the user is shown when status is not ok, see above
    std::string name;
    std::vector<std::string> file_names; // as stored, UTF-8, "\" between folders
    std::vector<std::string> size_texts; // as stored
    std::vector<std::int32_t> file_sizes;
};
ContainerListing read_listing(ByteSource& source);
ContainerListing read_listing(const std::string& path);

} // namespace rux

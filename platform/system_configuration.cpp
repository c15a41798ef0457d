/*
 * Reads and writes single string values in an INI file in the form QSettings uses. Reading and
 * writing share for_each_line, which splits the file into lines and tells which of them hold the
 * wanted key in the wanted group. A write copies the old file line by line into a temporary one
 * with the new value put in, then renames it over the old, so other lines and comments survive.
 * ini_value and string_of_ini_value are the two directions of the escaping.
 */
#include "system_configuration.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace rux::system_configuration {
namespace {

namespace fs = std::filesystem;

constexpr auto npos = std::string_view::npos;
// '\r' counts as a blank, so lines ending in CRLF parse like the others. '\n' is absent because
// LineReader has already taken it off.
constexpr std::string_view blanks = " \t\r\f\v";
constexpr std::size_t buffer_size = 64 * 1024;

// Call it right after the failure, before another call can change errno.
std::error_code last_error() {
    return {errno, std::generic_category()};
}

// The result is a view into the caller's text; text of blanks alone gives an empty one.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(blanks);
    if (first == npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned hex_digit_value(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    // Setting bit 0x20 turns an upper-case letter into its lower-case one: 'B' becomes 'b', which
    // gives 11. The caller has checked that c is a hex digit.
    return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

// Writes no leading zero: 1 becomes \x1 and 31 becomes \x1f.
std::string hex_escape(unsigned char c) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text = "\\x";
    if (c >= 16)
        text += digits[c / 16];
    text += digits[c % 16];
    return text;
}

// The letter QSettings writes after a backslash for this character, or 0.
char escape_letter(char c) {
    switch (c) {
    case '\a':
        return 'a';
    case '\b':
        return 'b';
    case '\f':
        return 'f';
    case '\n':
        return 'n';
    case '\r':
        return 'r';
    case '\t':
        return 't';
    case '\v':
        return 'v';
    case '"':
        return '"';
    case '\\':
        return '\\';
    default:
        return 0;
    }
}

// Accepts more than escape_letter produces: a single quote and a question mark may be escaped too.
// An unknown letter gives nothing, which makes the whole value unreadable.
std::optional<char> unescaped_letter(char letter) {
    switch (letter) {
    case 'a':
        return '\a';
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    case 'v':
        return '\v';
    case '"':
    case '\'':
    case '?':
    case '\\':
        return letter;
    default:
        return std::nullopt;
    }
}

// Position of the first of these characters that no backslash escapes.
std::size_t find_unescaped(std::string_view text, std::string_view wanted) {
    // A backslash takes the next character with it. In a\"b" the search for a quote passes the one
    // at 2 and returns 4.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (wanted.find(text[i]) != npos)
            return i;
    }
    return npos;
}

// "\x" and its hex digits from text[at], which follows the 'x'; QSettings reads the digits
// greedily. Only ASCII other than NUL, as that is all a plain string of ours is written with.
std::optional<char> hex_escaped(std::string_view text, std::size_t& at) {
    unsigned code = 0;
    const std::size_t first = at;
    while (at < text.size() && is_hex_digit(text[at])) {
        code = code * 16 + hex_digit_value(text[at++]);
        // Checked after each digit, so a long run of digits stops here before code can overflow.
        if (code >= 0x80)
            return std::nullopt;
    }
    if (at == first || code == 0)
        return std::nullopt;
    return static_cast<char>(code);
}

// Undoes the escapes from left to right. One bad escape rejects the whole value rather than
// returning part of it.
std::optional<std::string> unescaped(std::string_view body) {
    std::string text;
    text.reserve(body.size());
    std::size_t at = 0;
    while (at < body.size()) {
        if (body[at] != '\\') {
            text += body[at++];
            continue;
        }
        if (++at == body.size())
            return std::nullopt; // a line continued on the next one
        const char letter = body[at++];
        // hex_escaped moves the position past its digits itself; a letter escape has already been
        // consumed whole.
        const auto plain = letter == 'x' ? hex_escaped(body, at) : unescaped_letter(letter);
        if (!plain)
            return std::nullopt;
        text += *plain;
    }
    return text;
}

// The escaped text between the quotes, or before a comment; nothing for any other form.
std::optional<std::string_view> value_body(std::string_view text) {
    if (text.empty() || text.front() != '"') {
        // Outside quotes only a comment may end the text: a b ; note gives "a b", while a comma or
        // a stray quote means a form that is not handled as a plain string.
        const auto end = find_unescaped(text, ";\",");
        if (end != npos && text[end] != ';')
            return std::nullopt;
        return trimmed(text.substr(0, end));
    }
    const auto close = find_unescaped(text.substr(1), "\"");
    if (close == npos)
        return std::nullopt;
    // close is counted without the opening quote, so the closing one stands at close + 1 in text
    // and the rest starts at close + 2. For "ab" ;x close is 2, the body is ab and the rest is a
    // comment.
    const auto rest = trimmed(text.substr(close + 2));
    if (!rest.empty() && rest.front() != ';')
        return std::nullopt;
    return text.substr(1, close);
}

// name and value point into the line that was parsed, so they are valid only until the next line
// is read.
struct Line {
    enum class Kind { other, group, entry };
    Kind kind = Kind::other;
    std::string_view name;
    std::string_view value;
};

Line parsed(std::string_view line) {
    const std::string_view text = trimmed(line);
    if (text.empty() || text.front() == ';' || text.front() == '#')
        return {};
    if (text.front() == '[') {
        const auto end = text.find(']');
        // A header without its closing bracket takes the rest of the line as its name. With
        // [General] the bracket is at 8, which leaves 7 characters.
        return {Line::Kind::group, trimmed(text.substr(1, end == npos ? npos : end - 1)), {}};
    }
    const auto equals = text.find('=');
    if (equals == npos)
        return {};
    // The first '=' splits the entry, so a value may hold more of them. The value stays untrimmed
    // here; string_of_ini_value trims it.
    return {Line::Kind::entry, trimmed(text.substr(0, equals)), text.substr(equals + 1)};
}

// Owns one file descriptor and closes it at the end of its life; -1 stands for none. Copying is
// ruled out because two owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { close(); }
    int get() const { return fd_; }
    void reset(int fd) {
        close();
        fd_ = fd;
    }
    bool close() {
        // The number is given up before closing, so a second close or the destructor cannot hit a
        // descriptor that has since reused it.
        const int fd = std::exchange(fd_, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// The lines of a file, through a buffer; a line of any length, without its '\n'.
class LineReader {
public:
    // The descriptor is borrowed: the caller keeps it open while reading and closes it afterwards.
    // A negative one reads as an empty file.
    explicit LineReader(int fd) : fd_(fd) {}

    // False at the end of the file or on a read error (error() tells which).
    bool next(std::string& line, bool& ended_by_newline) {
        line.clear();
        while (true) {
            // A last line without a newline is still returned, with ended_by_newline false. A read
            // error in the middle of a line also returns the part already gathered, so the caller
            // checks error() after the loop.
            if (start_ == filled_ && !refill())
                return !line.empty();
            const std::string_view chunk(buffer_.data() + start_, filled_ - start_);
            const auto newline = chunk.find('\n');
            // Without a newline in the chunk, substr takes all of it and the loop reads on, which
            // joins a line that spans several buffers.
            line.append(chunk.substr(0, newline));
            if (newline != npos) {
                start_ += newline + 1;
                ended_by_newline = true;
                return true;
            }
            start_ = filled_;
            ended_by_newline = false;
        }
    }
    std::error_code error() const { return error_; }

private:
    bool refill() {
        start_ = filled_ = 0;
        // After an error no further read is tried, so the first error is the one reported.
        if (fd_ < 0 || error_)
            return false;
        ssize_t got = 0;
        do
            got = ::read(fd_, buffer_.data(), buffer_.size());
        while (got < 0 && errno == EINTR);
        if (got < 0)
            error_ = last_error();
        filled_ = got > 0 ? static_cast<std::size_t>(got) : 0;
        return filled_ > 0;
    }

    int fd_;
    std::vector<char> buffer_ = std::vector<char>(buffer_size);
    std::size_t start_ = 0;
    std::size_t filled_ = 0;
    std::error_code error_;
};

// Text gathered into a buffer and written to the file in large pieces.
class BufferedWriter {
public:
    // The descriptor is borrowed, and nothing is flushed on destruction: the caller has to finish
    // with flush().
    explicit BufferedWriter(int fd) : fd_(fd) { pending_.reserve(buffer_size); }

    void add(std::string_view text) {
        pending_.append(text);
        // Tracks the end of all text added so far, whether or not it has reached the file. Empty
        // text changes nothing.
        at_line_start_ = text.empty() ? at_line_start_ : text.back() == '\n';
        wrote_anything_ = wrote_anything_ || !text.empty();
        if (pending_.size() >= buffer_size)
            flush();
    }
    // Repeats until all is written, as write may take only part of the text. An interrupted call
    // is tried again, and a result of 0 counts as an error so the loop cannot spin. The first
    // error is kept and returned by later calls, which is why add can ignore it.
    std::error_code flush() {
        std::string_view rest = pending_;
        while (!rest.empty() && !error_) {
            const ssize_t put = ::write(fd_, rest.data(), rest.size());
            if (put == 0)
                error_ = std::make_error_code(std::errc::io_error);
            else if (put < 0 && errno != EINTR)
                error_ = last_error();
            if (put > 0)
                rest.remove_prefix(static_cast<std::size_t>(put));
        }
        pending_.clear();
        return error_;
    }
    bool at_line_start() const { return at_line_start_; }
    bool wrote_anything() const { return wrote_anything_; }

private:
    int fd_;
    std::string pending_;
    bool at_line_start_ = true;
    bool wrote_anything_ = false;
    std::error_code error_;
};

bool opens_group(const Line& line, std::string_view group) {
    return line.kind == Line::Kind::group && line.name == group;
}

// Walks the lines, telling for each whether it is key=... inside [group].
template <typename Visit>
std::error_code for_each_line(int fd, std::string_view group, std::string_view key, Visit visit) {
    LineReader reader(fd);
    std::string line;
    bool ended_by_newline = false;
    bool in_group = false;
    bool first = true;
    while (reader.next(line, ended_by_newline)) {
        std::string_view text = line;
        // QSettings skips a UTF-8 byte order mark.
        if (first && text.starts_with("\xEF\xBB\xBF"))
            text.remove_prefix(3);
        first = false;
        // Parsing sees the text without the byte order mark, but visit gets the line with it, so a
        // copy keeps the mark.
        const Line parts = parsed(text);
        if (parts.kind == Line::Kind::group)
            in_group = parts.name == group;
        // Group and key must match exactly, case included. A group whose header appears twice
        // counts both times, and entries before any header never match.
        const bool is_key = in_group && parts.kind == Line::Kind::entry && parts.name == key;
        visit(line, ended_by_newline, parts, is_key);
    }
    return reader.error();
}

// The file a write replaces: the target of a link, as QSettings writes through links.
fs::path file_to_replace(const fs::path& file) {
    std::error_code error;
    if (!fs::is_symlink(file, error))
        return file;
    // A link whose target cannot be resolved is itself taken as the file to replace.
    fs::path target = fs::canonical(file, error);
    return error ? file : target;
}

void open_to_everyone(const fs::path& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0)
        return;
    // Bits are only added: 0700 becomes 0755, while 0775 stays as it is. A failure here is ignored
    // and the write goes on.
    const mode_t wanted = (status.st_mode & 07777) | 0755;
    if ((status.st_mode & 07777) != wanted)
        ::chmod(folder.c_str(), wanted);
}

// The old file, or no descriptor when there is none yet.
std::error_code open_old(const fs::path& file, Descriptor& old) {
    old.reset(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (old.get() < 0)
        return errno == ENOENT ? std::error_code{} : last_error();
    // A file marked read-only stays as it is, as with QSettings.
    if (::access(file.c_str(), W_OK) != 0)
        return last_error();
    return {};
}

// Reads the file to its end and then rewinds it, because copy_with_value reads it a second time
// through the same descriptor. Without an old file the answer is false and no error is set.
bool holds_key(int old_fd, std::string_view group, std::string_view key, std::error_code& error) {
    bool found = false;
    if (old_fd < 0)
        return false;
    error =
        for_each_line(old_fd, group, key, [&](const std::string&, bool, const Line&, bool is_key) {
            found = found || is_key;
        });
    if (!error && ::lseek(old_fd, 0, SEEK_SET) < 0)
        error = last_error();
    return found;
}

std::error_code copy_with_value(int old_fd, BufferedWriter& out, std::string_view group,
                                std::string_view key, std::string_view value) {
    std::error_code error;
    // The first pass decides where the value goes: over the first copy of the key if there is one,
    // else right below the group's header, else in a new group at the end.
    const bool replace_in_place = holds_key(old_fd, group, key, error);
    if (error)
        return error;
    bool written = false;
    const auto add_entry = [&](bool crlf) {
        // A header that is the last line of the old file may lack its newline; the entry must not
        // run on behind it.
        if (!out.at_line_start())
            out.add("\n");
        out.add(std::string(key) + '=' + ini_value(value) + (crlf ? "\r\n" : "\n"));
        written = true;
    };
    if (old_fd >= 0) {
        error =
            for_each_line(old_fd, group, key,
                          [&](const std::string& line, bool ended, const Line& parts, bool is_key) {
                              // Only '\n' was taken off the line, so a '\r' still there shows a
                              // CRLF ending, which the new entry then copies.
                              const bool crlf = line.ends_with('\r');
                              if (is_key) {
                                  // Later copies of the key would hide the new value.
                                  if (replace_in_place && !written)
                                      add_entry(crlf);
                                  return;
                              }
                              out.add(line);
                              if (ended)
                                  out.add("\n");
                              if (!replace_in_place && !written && opens_group(parts, group))
                                  add_entry(crlf);
                          });
        if (error)
            return error;
    }
    if (!written) {
        // Leaves one blank line before the new group, first ending an unfinished last line if need
        // be. An empty file gets none.
        if (out.wrote_anything())
            out.add(out.at_line_start() ? "\n" : "\n\n");
        out.add("[" + std::string(group) + "]\n");
        add_entry(false);
    }
    return out.flush();
}

// Makes the rename last. The new file is in place already, so a folder that cannot be flushed
// (some file systems refuse) does not make the write a failure.
void sync_folder(const fs::path& folder) {
    const Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

// Writes the new content beside the old file and renames it over it.
std::error_code replace(const fs::path& file, int old_fd, std::string_view group,
                        std::string_view key, std::string_view value) {
    const fs::path folder = file.parent_path();
    // Being in the same folder keeps the rename within one file system, where it swaps the files
    // in one step. mkostemp replaces the X's in this string, so the later rename and unlink use
    // the real name.
    std::string temporary = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return last_error();
    BufferedWriter out(fd.get());
    std::error_code error = copy_with_value(old_fd, out, group, key, value);
    // mkostemp creates the file for its owner alone; 0644 lets every user read it. fsync comes
    // before the rename, so the final name does not come to stand for content that has not reached
    // the disk.
    if (!error && (::fchmod(fd.get(), 0644) != 0 || ::fsync(fd.get()) != 0))
        error = last_error();
    // close comes first in the condition, so it runs even after an error, but its own failure
    // never hides an earlier one.
    if (!fd.close() && !error)
        error = last_error();
    if (!error && ::rename(temporary.c_str(), file.c_str()) != 0)
        error = last_error();
    if (error) {
        ::unlink(temporary.c_str());
        return error;
    }
    sync_folder(folder);
    return {};
}

// Takes the first absolute entry of the list: etc:/a/xdg:/b gives /a/xdg. An unset or empty
// variable, or one with relative entries only, gives the default.
fs::path configuration_root() {
    const char* listed = std::getenv("XDG_CONFIG_DIRS");
    std::string_view rest = listed ? listed : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        // Relative entries do not count on a desktop that follows the XDG rules.
        if (entry.starts_with('/'))
            return fs::path(entry).lexically_normal();
        rest = colon == npos ? std::string_view{} : rest.substr(colon + 1);
    }
    return "/etc/xdg";
}

} // namespace

// With the default root, "Org" and "app" give /etc/xdg/Org/app.ini. Nothing is created or checked
// here.
fs::path file_path(std::string_view organization, std::string_view application) {
    return configuration_root() / organization / (std::string(application) + ".ini");
}

// Escapes text so that string_of_ini_value can read it back. "@a" is written as @@a, and bytes
// from 0x80 up are written unchanged.
std::string ini_value(std::string_view text) {
    // A leading '@' marks a typed value, so a plain one gets a second.
    const std::string plain = text.starts_with('@') ? "@" + std::string(text) : std::string(text);
    std::string written;
    written.reserve(plain.size() + 2);
    bool needs_quotes = false;
    bool escape_hex_digit = false;
    for (const char c : plain) {
        needs_quotes = needs_quotes || c == ';' || c == ',' || c == '=';
        const auto byte = static_cast<unsigned char>(c);
        // A digit after "\x.." would be read as part of that escape.
        if (escape_hex_digit && is_hex_digit(c)) {
            // The flag stays set, as this escape would swallow a following digit too. The byte
            // 0x01 followed by "a" is written as \x1\x61.
            written += hex_escape(byte);
            continue;
        }
        escape_hex_digit = false;
        if (const char letter = escape_letter(c)) {
            written += '\\';
            written += letter;
        } else if (byte < 0x20) {
            written += hex_escape(byte);
            escape_hex_digit = true;
        } else {
            written += c;
        }
    }
    // Unquoted, a ';' would start a comment, a ',' would make a list, and outer spaces would be
    // trimmed away. Tabs need no check, being written as escapes by now.
    if (needs_quotes || written.starts_with(' ') || written.ends_with(' '))
        return '"' + written + '"';
    return written;
}

// An empty value gives an empty string, while a list, a bad escape or a typed value gives nothing.
// A doubled '@' loses its first one: @@a is read as "@a".
std::optional<std::string> string_of_ini_value(std::string_view raw) {
    const auto body = value_body(trimmed(raw));
    if (!body)
        return std::nullopt;
    auto text = unescaped(*body);
    if (!text || !text->starts_with('@'))
        return text;
    if (!text->starts_with("@@"))
        return std::nullopt; // a typed value, not a string
    return text->substr(1);
}

std::optional<std::string> read_string(const fs::path& file, std::string_view group,
                                       std::string_view key) {
    const Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    std::optional<std::string> value;
    const std::error_code error = for_each_line(
        fd.get(), group, key, [&](const std::string&, bool, const Line& parts, bool is_key) {
            // No early stop: the last copy of the key wins, and if that one is not a plain string
            // the result is nothing, whatever an earlier copy held.
            if (is_key)
                value = string_of_ini_value(parts.value);
        });
    if (error)
        return std::nullopt;
    return value;
}

// Prepares the folder, settles which file a link stands for, opens the old content and leaves the
// rest to replace. The first step that fails returns its error, with the old file still in place.
std::error_code write_string(const fs::path& file, std::string_view group, std::string_view key,
                             std::string_view value) {
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error)
        return error;
    // Every user's program reads the system configuration.
    open_to_everyone(file.parent_path());
    const fs::path target = file_to_replace(file);
    Descriptor old;
    // A missing file is no error: old then holds no descriptor, and replace writes a file with
    // just this group and entry.
    if ((error = open_old(target, old)))
        return error;
    return replace(target, old.get(), group, key, value);
}

} // namespace rux::system_configuration

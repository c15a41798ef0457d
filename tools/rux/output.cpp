#include "output.h"

#include "commands.h"
#include "rux/posix_file.h"

#include <cerrno>
#include <unistd.h>

namespace rux::cli {
namespace {

// Written to a file or a pipe, messages go out in blocks: an export of 100,000 files with -v
// says "Exporting ..." 100,000 times.
constexpr std::size_t block_size = 1 << 16;

// A message holds names a container chose, which may be megabytes long: its start and its
// end (the reason) are shown, what lies between is cut.
constexpr std::size_t longest_message = 2000;

std::string shortened(std::string text) {
    if (text.size() <= longest_message)
        return text;
    const std::size_t keep = longest_message / 2;
    std::size_t head = keep;
    std::size_t tail = text.size() - keep;
    // Never inside a character: UTF-8 continuation bytes are 10xxxxxx.
    while (head > 0 && (static_cast<unsigned char>(text[head]) & 0xC0) == 0x80)
        --head;
    while (tail < text.size() && (static_cast<unsigned char>(text[tail]) & 0xC0) == 0x80)
        ++tail;
    return text.substr(0, head) + " [... " + std::to_string(tail - head) + " bytes cut ...] " +
           text.substr(tail);
}

struct MessageChannel {
    std::string prefix = "rux: ";
    Verbosity level = Verbosity::normal;
    bool terminal = isatty(STDERR_FILENO) == 1;
    bool closed = false; // a write failed: nobody reads any more
    bool progress_shown = false;
    int drawn_percent = -1;
    std::size_t bar_width = 0; // the drawn line's columns
    std::string buffer;

    void write_out() {
        if (!closed && !buffer.empty() &&
            write_fully(STDERR_FILENO, reinterpret_cast<const std::uint8_t*>(buffer.data()),
                        buffer.size()))
            closed = true;
        buffer.clear();
    }
    void add(const std::string& text, bool urgent) {
        if (closed)
            return;
        end_bar();
        buffer += prefix;
        buffer += shortened(escape_for_terminal(text));
        buffer += '\n';
        if (urgent || terminal || buffer.size() >= block_size)
            write_out();
    }
    // Blanks the bar's line, so that a message, a prompt or the shell's own takes its place.
    void end_bar() {
        if (progress_shown) {
            buffer += '\r';
            buffer.append(bar_width, ' ');
            buffer += '\r';
            progress_shown = false;
            drawn_percent = -1;
        }
    }
};

MessageChannel& channel() {
    // Built at the first call, so whether standard error is a terminal is decided once, then.
    static MessageChannel messages;
    return messages;
}

} // namespace

std::string json_string(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            quoted += "\\u00";
            quoted += hex[byte >> 4];
            quoted += hex[byte & 0xF];
        } else {
            quoted += c;
        }
    }
    return quoted + '"';
}

std::string escape_for_terminal(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Without the unsigned type, bytes from 0x80 up could be negative, pass the test for less
        // than 0x20 and break every UTF-8 name.
        const auto c = static_cast<unsigned char>(text[i]);
        // C1 controls arrive as UTF-8 C2 80..C2 9F.
        const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F || c1) {
            // Escape (0x1B) comes out as \x1b. For the pair C2 9B, ++i steps onto the second byte,
            // so the two bytes become the single \x9b.
            const unsigned char shown = c1 ? static_cast<unsigned char>(text[++i]) : c;
            out += "\\x";
            out += hex[shown >> 4];
            out += hex[shown & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void set_message_prefix(const std::string& prefix) {
    channel().prefix = prefix;
}

const std::string& message_prefix() {
    return channel().prefix;
}

void set_verbosity(Verbosity level) {
    channel().level = level;
}

Verbosity verbosity() {
    return channel().level;
}

void say_status(const std::string& text) {
    if (channel().level == Verbosity::verbose)
        channel().add(text, false);
}

void warn(const std::string& text) {
    if (channel().level != Verbosity::quiet)
        channel().add(text, true);
}

void report_error(const std::string& text) {
    channel().add(text, true);
}

void flush_messages() {
    channel().end_bar();
    channel().write_out();
}

void report_out_of_memory() noexcept {
    MessageChannel& messages = channel();
    // Plain write(2): a failure must not allocate its reason here.
    const auto put = [&messages](std::string_view text) {
        while (!messages.closed && !text.empty()) {
            const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                messages.closed = true;
            else
                text.remove_prefix(static_cast<std::size_t>(written));
        }
    };
    messages.write_out();
    if (messages.progress_shown)
        put("\n");
    put(messages.prefix);
    put("not enough memory\n");
}

bool stderr_is_terminal() {
    return channel().terminal;
}

void draw_progress(int percent) {
    MessageChannel& messages = channel();
    if (!messages.terminal || messages.closed || messages.level == Verbosity::quiet ||
        percent == messages.drawn_percent)
        return;
    messages.drawn_percent = percent;
    constexpr int width = 40;
    const int filled = percent * width / 100;
    // Every drawing as wide as the last ("  9%", "100%"), so that none leaves a part behind.
    std::string number = std::to_string(percent);
    number.insert(0, number.size() < 3 ? 3 - number.size() : 0, ' ');
    std::string line = messages.prefix + '[';
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(width - filled), ' ');
    line += "] " + number + "%";
    messages.buffer += '\r';
    messages.buffer += line;
    messages.bar_width = line.size();
    messages.progress_shown = true;
    messages.write_out();
}

void end_progress_line() {
    channel().end_bar();
}

void StandardOutput::write(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= block_size)
        flush();
}

void StandardOutput::flush() {
    if (!failure_ && !buffer_.empty())
        failure_ = write_fully(STDOUT_FILENO, reinterpret_cast<const std::uint8_t*>(buffer_.data()),
                               buffer_.size());
    buffer_.clear();
}

Failure StandardOutput::finish() {
    flush();
    return failure_.about("cannot write standard output");
}

int print_result(std::string_view text) {
    StandardOutput output;
    output.write(text);
    if (const Failure failure = output.finish()) {
        report_error(failure.message());
        return exit_failure;
    }
    return exit_ok;
}

} // namespace rux::cli

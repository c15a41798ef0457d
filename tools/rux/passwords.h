#pragma once
// Where `rux` gets a password: the terminal without echo, the first line of standard input
// (--password-stdin) or of a file (--password-file). A line is bounded, so an endless input
// is refused instead of read whole; the text is wiped when it is no longer needed.

#include "command_line.h"
#include "rux/wipe.h"

#include <cstddef>
#include <string>

namespace rux::cli {

/// The longest password line taken, without its line break: room for 1,024 characters of
/// four UTF-8 bytes each.
inline constexpr std::size_t max_password_bytes = 4096;

/// A password's text: one buffer for its whole life, wiped when it goes.
class Secret {
public:
    Secret();
    ~Secret();
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    const std::string& text() const { return text_; }
    /// False when the line is full.
    bool append(char c);
    /// A copy for a request that takes a std::string; wipe it after use.
    std::string copy() const { return text_; }
    /// Ends the line: a trailing "\r" goes; false when what is left is too long.
    bool drop_carriage_return();

private:
    std::string text_;
};

struct PasswordSource {
    enum class Kind { terminal, standard_input, file };
    Kind kind = Kind::terminal;
    std::string file;
};

/// --password-stdin, --password-file FILE or the terminal.
PasswordSource password_source(const ParsedCommand& command);

/// Reads one password into secret. On failure says why (no terminal, no line, too long, a
/// stop signal) and gives false; with a stop signal stop_signal() tells it. A command that
/// asks for several passwords asks them in order: standard input gives its next line each
/// time, a file its line number line (0: the first).
bool read_password(const PasswordSource& source, const std::string& prompt, Secret& secret,
                   std::size_t line = 0);

} // namespace rux::cli

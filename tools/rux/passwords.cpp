#include "passwords.h"

#include "admin_password.h"
#include "output.h"
#include "rux/failure.h"
#include "rux/unique_fd.h"
#include "stop_signals.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace rux::cli {
namespace {

enum class LineEnd { complete, end_of_input, too_long, stopped, failed };

// Byte by byte, so nothing after the line is taken from a shared input.
LineEnd read_line(int fd, Secret& secret, int& error) {
    for (;;) {
        if (!wait_until_ready(fd, POLLIN))
            return LineEnd::stopped;
        char c = 0;
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0) {
            error = errno;
            return LineEnd::failed;
        }
        // Input that ends without a line break still counts as a line if it has any text. An empty
        // line that does end in a break is complete too, and gives an empty password.
        if (got == 0)
            return secret.text().empty()           ? LineEnd::end_of_input
                   : secret.drop_carriage_return() ? LineEnd::complete
                                                   : LineEnd::too_long;
        if (c == '\n')
            return secret.drop_carriage_return() ? LineEnd::complete : LineEnd::too_long;
        if (!secret.append(c))
            return LineEnd::too_long;
    }
}

// The result is dropped on purpose: a prompt that cannot be shown does not stop the password from
// being read.
void write_to(int fd, const std::string& text) {
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
}

// The line from an input that is not a person: say what went wrong with it.
bool line_from(int fd, const std::string& described, Secret& secret) {
    int error = 0;
    switch (read_line(fd, secret, error)) {
    case LineEnd::complete:
        return true;
    case LineEnd::end_of_input:
        report_error("no password in " + described);
        return false;
    case LineEnd::too_long:
        report_error("the password in " + described + " is longer than " +
                     std::to_string(max_password_bytes) + " bytes; refused");
        return false;
    case LineEnd::failed:
        report_error(Failure::system("cannot read " + described, error).message());
        return false;
    case LineEnd::stopped:
        return false;
    }
    return false;
}

bool line_from_terminal(const std::string& prompt, Secret& secret) {
    // Waiting messages go out first, so that they do not appear after the prompt they belong
    // before.
    flush_messages();
    // Opens the controlling terminal itself, so the question works even when standard input or
    // standard error is redirected.
    const UniqueFd tty(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (!tty) {
        report_error("no terminal to ask for the password on; use --password-stdin or "
                     "--password-file");
        return false;
    }
    termios saved{};
    const bool have_attributes = ::tcgetattr(tty.get(), &saved) == 0;
    if (have_attributes) {
        // Only the echo is switched off; line editing stays as it was. TCSAFLUSH also discards
        // keys typed before the prompt. If the attributes could not be read, the terminal is left
        // alone and the question is still asked.
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(tty.get(), TCSAFLUSH, &quiet);
    }
    write_to(tty.get(), prompt);
    int error = 0;
    const LineEnd end = read_line(tty.get(), secret, error);
    // Whatever ended the line, a stop signal included, the echo comes back.
    if (have_attributes)
        ::tcsetattr(tty.get(), TCSANOW, &saved);
    // The Enter key was not echoed, so the cursor is still on the prompt's line.
    write_to(tty.get(), "\n");
    switch (end) {
    case LineEnd::complete:
        return true;
    case LineEnd::too_long:
        report_error("the password typed is longer than " + std::to_string(max_password_bytes) +
                     " bytes; refused");
        return false;
    case LineEnd::end_of_input:
        report_error("no password typed");
        return false;
    case LineEnd::failed:
        report_error(Failure::system("cannot read the terminal", error).message());
        return false;
    case LineEnd::stopped:
        return false;
    }
    return false;
}

} // namespace

Secret::Secret() {
    // Reserved once, so the text is never moved to a new buffer that would leave a copy.
    text_.reserve(max_password_bytes + 1);
}

Secret::~Secret() {
    wipe(text_);
}

// Takes up to 4,097 bytes, exactly what the constructor reserved, so adding one never moves the
// text. 4,096 bytes and a "\r" fit and pass once the "\r" is dropped; 4,097 other bytes fit here
// but are refused at the end of the line.
bool Secret::append(char c) {
    // One byte more than a password may have: the line's carriage return.
    if (text_.size() > max_password_bytes)
        return false;
    text_ += c;
    return true;
}

// Removes one "\r" at most. It must run before the text is used, as it also makes the final check
// of the length.
bool Secret::drop_carriage_return() {
    if (!text_.empty() && text_.back() == '\r')
        text_.pop_back();
    return text_.size() <= max_password_bytes;
}

PasswordSource password_source(const ParsedCommand& command) {
    // If both options are present, the file is taken; with neither, the default kind is the
    // terminal.
    if (const std::optional<std::string> file = command.value("password-file"))
        return {PasswordSource::Kind::file, *file};
    if (command.has("password-stdin"))
        return {PasswordSource::Kind::standard_input, {}};
    return {};
}

bool read_password(const PasswordSource& source, const std::string& prompt, Secret& secret,
                   std::size_t line) {
    switch (source.kind) {
    case PasswordSource::Kind::terminal:
        return line_from_terminal(prompt, secret);
    // line has no effect here: the loop reads nothing past the line break, so the next call finds
    // the next line by itself.
    case PasswordSource::Kind::standard_input:
        return line_from(STDIN_FILENO, "standard input", secret);
    case PasswordSource::Kind::file: {
        const UniqueFd file(::open(source.file.c_str(), O_RDONLY | O_CLOEXEC));
        if (!file) {
            report_error(Failure::system("cannot open " + source.file, errno).message());
            return false;
        }
        // The file is opened anew on each call, so the earlier lines have to be passed again. With
        // line = 1, the first line goes into a Secret that is wiped at once, and the second is
        // returned. A skipped line must also exist and be within the limit, or the call fails.
        for (std::size_t skipped = 0; skipped < line; ++skipped) {
            Secret earlier;
            if (!line_from(file.get(), source.file, earlier))
                return false;
        }
        return line_from(file.get(), source.file, secret);
    }
    }
    return false;
}

} // namespace rux::cli

#include "terminal.h"

#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace rux::cli {

bool stdin_is_terminal() {
    return isatty(STDIN_FILENO) == 1;
}
bool stderr_is_terminal() {
    return isatty(STDERR_FILENO) == 1;
}

std::string escape_for_terminal(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // C1 controls arrive as UTF-8 C2 80..C2 9F.
        const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F || c1) {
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

std::optional<std::string> read_secret(const std::string& prompt) {
    std::cerr.flush();
    std::fflush(stderr);
    const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0)
        return std::nullopt;
    termios saved{};
    const bool have_attributes = tcgetattr(tty, &saved) == 0;
    if (have_attributes) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    [[maybe_unused]] auto written = write(tty, prompt.data(), prompt.size());
    std::string line;
    char c = 0;
    bool got_line = false;
    while (read(tty, &c, 1) == 1) {
        if (c == '\n') {
            got_line = true;
            break;
        }
        line += c;
    }
    if (have_attributes)
        tcsetattr(tty, TCSAFLUSH, &saved);
    written = write(tty, "\n", 1);
    close(tty);
    if (!got_line && line.empty())
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::optional<std::string> read_stdin_line() {
    std::string line;
    if (!std::getline(std::cin, line) && line.empty())
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

bool ask_on_terminal(const std::string& question) {
    // What was said before the question comes before it.
    std::cerr.flush();
    std::fflush(stderr);
    const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0)
        return false;
    const std::string prompt = escape_for_terminal(question) + " [y/N] ";
    [[maybe_unused]] auto written = write(tty, prompt.data(), prompt.size());
    std::string line;
    char c = 0;
    while (read(tty, &c, 1) == 1 && c != '\n')
        line += c;
    close(tty);
    return !line.empty() && (line[0] == 'y' || line[0] == 'Y');
}

void TerminalUi::set_status(const std::string& text) {
    end_progress_line();
    std::cerr << escape_for_terminal(text) << '\n';
}

void TerminalUi::set_progress_range(std::int64_t minimum, std::int64_t maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
    drawn_percent_ = -1;
}

void TerminalUi::set_progress_value(std::int64_t value) {
    if (!stderr_is_terminal() || maximum_ <= minimum_)
        return;
    const int percent = static_cast<int>((value - minimum_) * 100 / (maximum_ - minimum_));
    if (percent == drawn_percent_)
        return;
    drawn_percent_ = percent;
    constexpr int width = 40;
    const int filled = percent * width / 100;
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
                 std::string(width - filled, ' ').c_str(), percent);
    std::fflush(stderr);
    progress_shown_ = true;
}

void TerminalUi::end_progress_line() {
    if (progress_shown_) {
        std::fputc('\n', stderr);
        progress_shown_ = false;
        drawn_percent_ = -1;
    }
}

void TerminalUi::show_message(const std::string& text, const std::string& caption, Icon) {
    end_progress_line();
    // The status line often repeats the box's text; say it once.
    std::cerr << escape_for_terminal(caption.empty() ? text : caption + ": " + text) << '\n';
}

bool TerminalUi::ask(const Question& question) {
    end_progress_line();
    return answer(question);
}

bool TerminalUi::answer(const Question& question) {
    return ask_on_terminal(question.text);
}

} // namespace rux::cli

#include "icons.h"
#include "main_form.h"
#include "native_names.h"
#include "rux/process_guard.h"
#include "stop_signals.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr const char* usage = "usage: rux-files-merger [CONTAINER.rux]\n";
constexpr const char* version = "rux-files-merger (Rux Files Merger) " RUX_VERSION "\n";

struct CommandLine {
    std::optional<std::string> container; // as the shell gave it: bytes, not always UTF-8
    bool valid = true;
};

// --help or --version before "--", answered before Qt starts: that needs a display.
const char* early_answer(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--")
            break;
        if (argument == "-h" || argument == "--help")
            return usage;
        if (argument == "--version")
            return version;
    }
    return nullptr;
}

// Qt's platforms that draw without a display server: offscreen, on a framebuffer, over VNC.
bool needs_no_display(std::string_view platform) {
    platform = platform.substr(0, platform.find(':'));
    for (const std::string_view name :
         {"offscreen", "minimal", "minimalegl", "linuxfb", "eglfs", "vnc", "vkkhrdisplay"}) {
        if (platform == name)
            return true;
    }
    return false;
}

// The platform Qt will try: "-platform NAME" on the command line, else QT_QPA_PLATFORM, each
// a list of names separated by ";" that Qt tries in turn.
std::string platform_asked(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--")
            break;
        if (argument == "-platform" || argument == "--platform")
            return argv[i + 1];
    }
    const char* variable = std::getenv("QT_QPA_PLATFORM");
    return variable != nullptr ? variable : "";
}

bool is_set(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// Without a display Qt ends the process by abort(), with advice to reinstall.
bool has_a_place_to_show(int argc, char** argv) {
    if (is_set("DISPLAY") || is_set("WAYLAND_DISPLAY"))
        return true;
    const std::string platforms = platform_asked(argc, argv);
    std::size_t start = 0;
    while (start <= platforms.size()) {
        const std::size_t end = std::min(platforms.find(';', start), platforms.size());
        if (needs_no_display(std::string_view(platforms).substr(start, end - start)))
            return true;
        start = end + 1;
    }
    return false;
}

// What Qt left of the arguments: at most one path, "--" before one that starts with "-".
CommandLine read_command_line(int argc, char** argv) {
    CommandLine line;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!options_ended && std::strcmp(argument, "--") == 0) {
            options_ended = true;
        } else if ((!options_ended && argument[0] == '-') || line.container) {
            line.valid = false;
        } else {
            line.container = argument;
        }
    }
    return line;
}

} // namespace

int main(int argc, char** argv) {
    // A closed standard error would otherwise become the first descriptor Qt opens.
    rux::open_closed_standard_streams();
    // Before anything is typed: the passwords this window is given never reach a core file.
    rux::guard_process();
    if (const char* answer = early_answer(argc, argv)) {
        std::fputs(answer, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (!has_a_place_to_show(argc, argv)) {
        std::fputs("rux-files-merger: needs a desktop session to show its window (neither "
                   "DISPLAY nor WAYLAND_DISPLAY is set); rux works on a terminal\n",
                   stderr);
        return 1;
    }
    QApplication app(argc, argv);
    const CommandLine line = read_command_line(argc, argv);
    if (!line.valid) {
        std::fputs(usage, stderr);
        return 1;
    }
    QApplication::setApplicationName(QStringLiteral("Rux Files Merger"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.ruxfilesmerger.RuxFilesMerger"));
    QApplication::setWindowIcon(rux::icons::application());
    rux::stop_on_signals(rux::close_every_window);
    rux::MainForm window;
    window.show();
    if (line.container)
        window.open_from_command_line(rux::from_native(*line.container));
    // A stop that came while a box was open has closed the window already.
    const int status = window.isVisible() ? QApplication::exec() : 0;
    return rux::stop_was_requested() ? 128 + rux::stop_signal() : status;
}

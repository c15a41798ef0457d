#include "icons.h"
#include "main_form.h"
#include "native_names.h"
#include "rux/process_guard.h"
#include "stop_signals.h"

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr const char* usage = "usage: rux-files-merger [CONTAINER.rux]\n";

struct CommandLine {
    std::optional<std::string> container; // as the shell gave it: bytes, not always UTF-8
    bool help = false;
    bool valid = true;
};

// What Qt left of the arguments: at most one path, "--" before one that starts with "-".
CommandLine read_command_line(int argc, char** argv) {
    CommandLine line;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!options_ended && std::strcmp(argument, "--") == 0) {
            options_ended = true;
        } else if (!options_ended &&
                   (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0)) {
            line.help = true;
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
    // Before anything is typed: the passwords this window is given never reach a core file.
    rux::guard_process();
    QApplication app(argc, argv);
    const CommandLine line = read_command_line(argc, argv);
    if (line.help || !line.valid) {
        std::fputs(usage, line.help ? stdout : stderr);
        return line.help ? 0 : 1;
    }
    QApplication::setApplicationName(QStringLiteral("Rux Files Merger"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.ruxfilesmerger.RuxFilesMerger"));
    QApplication::setWindowIcon(rux::icons::application());
    rux::stop_on_signals(rux::close_every_window);
    rux::main_form window;
    window.show();
    if (line.container)
        window.open_container(rux::from_native(*line.container));
    // A stop that came while a box was open has closed the window already.
    const int status = window.isVisible() ? QApplication::exec() : 0;
    return rux::stop_was_requested() ? 128 + rux::stop_signal() : status;
}

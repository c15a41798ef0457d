// The window program as a shell or a file manager starts it: its command line, and the end
// of a session (SIGTERM, SIGHUP) with its settings written at exit. Offscreen, a private home.

#include "native_names.h"
#include "support/process_guard_state.h"
#include "support/rux_runner.h"
#include "support/stored_files.h"
#include "support/temp_tree.h"

#include <QSettings>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace rux::test {
namespace {

// The line of a /proc file that starts with label, without the label.
std::string proc_line(pid_t program, const char* file, const std::string& label) {
    std::ifstream in("/proc/" + std::to_string(program) + "/" + file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(label, 0) == 0)
            return line.substr(label.size());
    }
    return {};
}

bool has_signal(const std::string& mask, int signal_number) {
    return !mask.empty() && (std::stoull(mask, nullptr, 16) >> (signal_number - 1) & 1);
}

// True once the program handles the signal: its window is on the way.
bool wait_until_it_catches(pid_t program, int signal_number) {
    for (int i = 0; i < 2000; ++i) {
        if (has_signal(proc_line(program, "status", "SigCgt:"), signal_number))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree_.make_folder("home/.config/Rux Files Merger");
        tree_.write("work/remembered.txt", "r");
        tree_.write("work/notes.txt", "n");
        tree_.write("elsewhere/box.rux", scrambled_container("pw", "Box", {{"a.txt", "abc"}}));
        tree_.write("caf\xff/box.rux", scrambled_container("pw", "Caf", {}));
        std::ofstream(settings_path()) << "[main_form]\ndir=" << tree_.path("work")
                                       << "\nfile=remembered.txt\npattern=*.txt\n";
    }

    std::string settings_path() const {
        return tree_.path("home/.config/Rux Files Merger/Rux Files Merger.ini");
    }
    std::string setting(const char* key) const {
        QSettings settings(QString::fromStdString(settings_path()), QSettings::IniFormat);
        return to_native(settings.value(QStringLiteral("main_form/") + key).toString());
    }
    // Started as a shell starts it (rux's runner), offscreen, with the private home.
    RuxOptions options() const {
        RuxOptions options;
        options.program = RUX_WINDOW_PROGRAM_PATH;
        options.working_folder = tree_.path("work");
        const std::string home = tree_.path("home");
        options.environment = {{"QT_QPA_PLATFORM", "offscreen"},
                               {"HOME", home},
                               {"XDG_CONFIG_HOME", home + "/.config"},
                               {"XDG_RUNTIME_DIR", home}};
        return options;
    }

    TempTree tree_;
};

TEST_F(ProgramTest, ANamedContainerIsOpenedAndRememberedAtExit) {
    // The settings file holds text: a folder name that is no UTF-8 is remembered as shown,
    // with U+FFFD, which names no folder at the next start.
    const struct {
        const char* label;
        std::vector<std::string> arguments;
        std::string remembered_folder;
    } cases[] = {
        {"an absolute path", {tree_.path("elsewhere/box.rux")}, "elsewhere"},
        {"from the working folder, after --", {"--", "../elsewhere/box.rux"}, "elsewhere"},
        {"a folder named with byte 0xFF", {tree_.path("caf\xff/box.rux")}, "caf\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RuxProcess program(c.arguments, options());
        ASSERT_TRUE(wait_until_it_catches(program.pid(), SIGTERM));
        program.send_signal(SIGTERM);
        const RuxRun run = program.finish();
        EXPECT_EQ(run.exit_code, 128 + SIGTERM) << describe(run);
        EXPECT_EQ(setting("dir"), tree_.path(c.remembered_folder));
        EXPECT_EQ(setting("file"), "box.rux");
        EXPECT_EQ(setting("drive"), "/");
        EXPECT_EQ(setting("pattern"), "*.txt");
    }
}

// The program's message box stands open when the session ends: it is answered, and the
// window closes with what it showed, the remembered folder.
TEST_F(ProgramTest, APathThatIsNoContainerStillOpensTheWindow) {
    for (const char* given : {"notes.txt", "gone.rux"}) {
        SCOPED_TRACE(given);
        RuxProcess program({given}, options());
        ASSERT_TRUE(wait_until_it_catches(program.pid(), SIGHUP));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        program.send_signal(SIGHUP);
        const RuxRun run = program.finish();
        EXPECT_EQ(run.exit_code, 128 + SIGHUP) << describe(run);
        EXPECT_EQ(setting("dir"), tree_.path("work"));
        EXPECT_EQ(setting("file"), "remembered.txt");
    }
}

// While the password prompt waits, the program is not dumpable and may write no core file,
// even when the shell allowed them, and a file-size limit fails a write instead of killing it.
TEST_F(ProgramTest, KeepsTheTypedPasswordOutOfCoreFiles) {
    for (const char* folder :
         {"", "home", "home/.config", "home/.config/Rux Files Merger", "work", "elsewhere"})
        ::chmod(tree_.path(folder).c_str(), 0777);
    ::chmod(tree_.path("elsewhere/box.rux").c_str(), 0644);
    RuxOptions as_a_user = options();
    as_a_user.user = 65534;
    as_a_user.core_size_limit = 1 << 30;
    RuxProcess program({tree_.path("elsewhere/box.rux")}, as_a_user);
    ASSERT_TRUE(wait_until_it_catches(program.pid(), SIGTERM));

    const GuardState state = guard_state_of(program.pid());
    EXPECT_EQ(state.proc_owner, 0u) << "the process is still dumpable";
    EXPECT_EQ(state.core_size_limit, "0 0");
    EXPECT_TRUE(state.ignores_file_size_signal);
    program.send_signal(SIGTERM);
    EXPECT_EQ(program.finish().exit_code, 128 + SIGTERM);
}

// Without a display Qt would abort() with advice to reinstall; the help and the version need
// none.
TEST_F(ProgramTest, WithoutADisplayItSaysWhatItNeeds) {
    const std::string needs = "rux-files-merger: needs a desktop session to show its window "
                              "(neither DISPLAY nor WAYLAND_DISPLAY is set); rux works on a "
                              "terminal\n";
    const struct {
        const char* label;
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"a container", {"box.rux"}, 1, "", needs},
        {"nothing", {}, 1, "", needs},
        {"--help", {"--help"}, 0, "usage: rux-files-merger [CONTAINER.rux]\n", ""},
        {"--version", {"--version"}, 0, "rux-files-merger (Rux Files Merger) 1.0.0\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RuxOptions no_display = options();
        no_display.environment.insert(
            no_display.environment.end(),
            {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
        std::erase_if(no_display.environment,
                      [](const auto& entry) { return entry.second == "offscreen"; });

        const RuxRun run = run_rux(c.arguments, no_display);

        EXPECT_EQ(run.exit_code, c.status) << describe(run);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

// Qt's own -platform needs no display either.
TEST_F(ProgramTest, AnOffscreenPlatformOnItsCommandLineNeedsNoDisplay) {
    RuxOptions no_display = options();
    no_display.environment = {{"QT_QPA_PLATFORM", ""},
                              {"DISPLAY", ""},
                              {"WAYLAND_DISPLAY", ""},
                              {"HOME", tree_.path("home")},
                              {"XDG_CONFIG_HOME", tree_.path("home/.config")},
                              {"XDG_RUNTIME_DIR", tree_.path("home")}};
    RuxProcess program({"-platform", "offscreen"}, no_display);
    ASSERT_TRUE(wait_until_it_catches(program.pid(), SIGTERM));
    program.send_signal(SIGTERM);
    EXPECT_EQ(program.finish().exit_code, 128 + SIGTERM);
}

std::string descriptor_target(pid_t program, int fd) {
    std::error_code error;
    return std::filesystem::read_symlink(
               "/proc/" + std::to_string(program) + "/fd/" + std::to_string(fd), error)
        .string();
}

// Started with `<&- >&- 2>&-`, the first files Qt opens (the X connection on a desktop) would
// become standard error, and a warning would be written into them.
TEST_F(ProgramTest, ClosedStandardStreamsAreNull) {
    RuxOptions closed = options();
    closed.closed_streams = {0, 1, 2};
    RuxProcess program({}, closed);
    ASSERT_TRUE(wait_until_it_catches(program.pid(), SIGTERM));

    for (const int fd : {0, 1, 2})
        EXPECT_EQ(descriptor_target(program.pid(), fd), "/dev/null") << "descriptor " << fd;
    program.send_signal(SIGTERM);
    EXPECT_EQ(program.finish().exit_code, 128 + SIGTERM);
}

// A FIFO as the settings file would hold the start in open(), deaf to every signal; it reads
// as no settings, is never written, and the program ends on SIGTERM as ever.
TEST_F(ProgramTest, AFifoAsTheSettingsFileReadsAsDefaults) {
    ASSERT_EQ(::unlink(settings_path().c_str()), 0);
    ASSERT_EQ(::mkfifo(settings_path().c_str(), 0600), 0);

    RuxProcess program({}, options());
    ASSERT_TRUE(wait_until_it_catches(program.pid(), SIGTERM));
    program.send_signal(SIGTERM);
    const RuxRun run = program.finish(20000);

    EXPECT_EQ(run.exit_code, 128 + SIGTERM) << describe(run);
    struct stat status {};
    ASSERT_EQ(::lstat(settings_path().c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

TEST_F(ProgramTest, ItsCommandLine) {
    const struct {
        const char* label;
        std::vector<std::string> arguments;
        int status;
        const char* says;
    } cases[] = {
        {"--help", {"--help"}, 0, "usage: rux-files-merger [CONTAINER.rux]\n"},
        {"-h", {"-h"}, 0, "usage: rux-files-merger [CONTAINER.rux]\n"},
        {"two paths", {"a.rux", "b.rux"}, 1, "usage: rux-files-merger [CONTAINER.rux]\n"},
        {"an unknown option", {"--frobnicate"}, 1, "usage: rux-files-merger [CONTAINER.rux]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const RuxRun run = run_rux(c.arguments, options());
        EXPECT_EQ(run.exit_code, c.status) << describe(run);
        EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << describe(run);
    }
}

} // namespace
} // namespace rux::test

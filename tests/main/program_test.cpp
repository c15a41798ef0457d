// The window program as a shell or a file manager starts it: its command line, and the end
// of a session (SIGTERM, SIGHUP) with its settings written at exit. Offscreen, a private home.

#include "native_names.h"
#include "support/stored_files.h"
#include "support/temp_tree.h"

#include <QSettings>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace rux::test {
namespace {

struct Finished {
    int status = -1; // exit status, or -1 when killed
    std::string output;
};

// A running window program, started with no signal ignored or blocked, as a shell starts it.
class Program {
public:
    Program(const std::string& home, const std::string& folder,
            const std::vector<std::string>& arguments) {
        std::vector<std::string> words{RUX_WINDOW_PROGRAM_PATH};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables{"QT_QPA_PLATFORM=offscreen", "HOME=" + home,
                                           "XDG_CONFIG_HOME=" + home + "/.config",
                                           "XDG_RUNTIME_DIR=" + home};
        for (char** variable = environ; *variable; ++variable) {
            const std::string text = *variable;
            if (text.rfind("HOME=", 0) != 0 && text.rfind("XDG_", 0) != 0 &&
                text.rfind("QT_QPA_PLATFORM=", 0) != 0)
                variables.push_back(text);
        }
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);

        output_path_ = home + "/program.log";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_path_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t all;
        sigset_t none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        started_ =
            posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    ~Program() {
        if (started_ && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool started() const { return started_; }

    // True once the program handles the signal: its window is on the way.
    bool wait_until_it_catches(int signal_number) const {
        for (int i = 0; i < 2000; ++i) {
            std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
            std::string line;
            while (std::getline(status, line)) {
                if (line.rfind("SigCgt:", 0) == 0 &&
                    (std::stoull(line.substr(7), nullptr, 16) >> (signal_number - 1) & 1))
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    void send(int signal_number) const { ::kill(pid_, signal_number); }

    Finished wait() {
        Finished finished;
        for (int i = 0; i < 6000 && !reaped_; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        finished.output = read_file(output_path_);
        return finished;
    }

private:
    pid_t pid_ = -1;
    bool started_ = false;
    bool reaped_ = false;
    std::string output_path_;
};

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
    Program start(const std::vector<std::string>& arguments) {
        return Program(tree_.path("home"), tree_.path("work"), arguments);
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
        Program program = start(c.arguments);
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(program.wait_until_it_catches(SIGTERM));
        program.send(SIGTERM);
        const Finished finished = program.wait();
        EXPECT_EQ(finished.status, 128 + SIGTERM) << finished.output;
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
        Program program = start({given});
        ASSERT_TRUE(program.wait_until_it_catches(SIGHUP));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        program.send(SIGHUP);
        const Finished finished = program.wait();
        EXPECT_EQ(finished.status, 128 + SIGHUP) << finished.output;
        EXPECT_EQ(setting("dir"), tree_.path("work"));
        EXPECT_EQ(setting("file"), "remembered.txt");
    }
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
        Program program = start(c.arguments);
        const Finished finished = program.wait();
        EXPECT_EQ(finished.status, c.status);
        EXPECT_NE(finished.output.find(c.says), std::string::npos) << finished.output;
    }
}

} // namespace
} // namespace rux::test

// `rux merge` as a person runs it: the built program, real files, no terminal.

#include "merge_test_support.h"
#include "support/temp_tree.h"

#include <QProcess>
#include <QStringList>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace rux::test {
namespace {

struct RunResult {
    int exit_code = -1;
    std::string errors; // standard error
};

// The child has no controlling terminal, as under a scheduler or a pipe.
RunResult run_rux(const QStringList& arguments, const std::string& input, const std::string& folder,
                  std::optional<rlim_t> file_size_limit = std::nullopt) {
    QProcess process;
    process.setProgram(QStringLiteral(RUX_CLI_PATH));
    process.setArguments(arguments);
    process.setWorkingDirectory(QString::fromStdString(folder));
    process.setChildProcessModifier([file_size_limit] {
        ::setsid();
        if (file_size_limit) {
            // Ignored, so a write past the limit fails with EFBIG instead of ending rux.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{*file_size_limit, *file_size_limit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
    });
    process.start();
    EXPECT_TRUE(process.waitForStarted());
    process.write(input.data(), static_cast<qint64>(input.size()));
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(120000));
    RunResult run;
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = process.readAllStandardError().toStdString();
    return run;
}

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

std::string worked_example() {
    return read_file(data_path("worked-example.rux"));
}

class RuxMerge : public ::testing::Test {
protected:
    void SetUp() override {
        tree.write("d/a.txt", "abc");
        tree.write("d/b.txt", "abc");
        tree.make_folder("out");
    }
    bool out_is_empty() const { return fs::is_empty(tree.path("out")); }
    TempTree tree;
};

TEST_F(RuxMerge, WritesTheWorkedExample) {
    struct Case {
        const char* title;
        QStringList entries;
        QString output;
    };
    const Case cases[] = {
        {"a folder", {q(tree.path("d"))}, q(tree.path("out/demo.rux"))},
        {"a quoted pattern", {q(tree.path("d/*.txt"))}, q(tree.path("out/demo.rux"))},
        {"two files, relative", {"d/a.txt", "./d/../d/b.txt"}, "out/demo.rux"},
        {"the output's own folder", {"d/"}, "d/demo.rux"},
    };
    for (const Case& c : cases) {
        const RunResult run = run_rux(
            QStringList{"merge", "--name", "demo", "--password-stdin", c.output} << c.entries, "\n",
            tree.path());
        EXPECT_EQ(run.exit_code, 0) << c.title << "\n" << run.errors;
        const std::string written = fs::path(c.output.toStdString()).is_absolute()
                                        ? c.output.toStdString()
                                        : tree.path(c.output.toStdString());
        EXPECT_EQ(read_file(written), worked_example()) << c.title;
        EXPECT_EQ(permissions_of(written), 0600u) << c.title;
        EXPECT_EQ(run.errors, "Start merging...\nConverting/Encrypting...\nFile merge success\n")
            << c.title;
        fs::remove(written);
    }
}

TEST_F(RuxMerge, RecursiveEntriesHideFlagsAndOrder) {
    tree.write("d/s/c.txt", "cc");
    const RunResult run =
        run_rux({"merge", "--hide", "name,count,names,sizes", "--name", "box", "--password-stdin",
                 "out/x.rux", "d/s/c.txt", "-r", "d", "--recursive", q(tree.path("d/s/*.txt"))},
                "pw\n", tree.path());
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    const auto container = read_container(tree.path("out/x.rux"));
    ASSERT_TRUE(container);
    EXPECT_EQ(container->password, "pw");
    EXPECT_EQ(container->flags, 15);
    EXPECT_EQ(container->name, "box");
    EXPECT_EQ(container->files,
              (std::vector<StoredFile>{{"c.txt", "cc"}, {"a.txt", "abc"}, {"b.txt", "abc"}}));
}

TEST_F(RuxMerge, UsageMistakesExitOne) {
    const QStringList cases[] = {
        {"merge"},
        {"merge", "--password-stdin", "out/x.rux"},
        {"merge", "--colour", "out/x.rux", "d"},
        {"merge", "--hide", "name,colour", "out/x.rux", "d"},
        {"merge", "out/x.rux", "d", "--name"},
        {"merge", "out/x.rux", "-r"},
    };
    for (const QStringList& arguments : cases) {
        const RunResult run = run_rux(arguments, "\n", tree.path());
        EXPECT_EQ(run.exit_code, 1) << arguments.join(' ').toStdString();
        EXPECT_NE(run.errors.find("usage: rux merge"), std::string::npos)
            << arguments.join(' ').toStdString();
    }
    EXPECT_TRUE(out_is_empty());
}

TEST_F(RuxMerge, RefusalsExitTwoWithTheReason) {
    tree.write("e/empty.txt", "");
    struct Case {
        const char* title;
        QStringList arguments;
        std::string input;
        std::string message;
    };
    const Case cases[] = {
        {"name too long",
         {"--name", QString(31, 'n'), "--password-stdin", "out/x.rux", "d"},
         "\n",
         "Name must not exceed 30 characters."},
        {"password too long",
         {"--password-stdin", "out/x.rux", "d"},
         "01234567890\n",
         "Password must not exceed 10 characters."},
        {"delimiter in the password",
         {"--password-stdin", "out/x.rux", "d"},
         "a!b\n",
         "Password must not contain \"!\"."},
        {"wrong extension",
         {"--password-stdin", "out/x.zip", "d"},
         "\n",
         "Extension of save file path must be \"rux\""},
        {"no password given",
         {"--password-stdin", "out/x.rux", "d"},
         "",
         "no password on standard input"},
        {"no terminal to ask on", {"out/x.rux", "d"}, "\n", "no terminal"},
        {"nothing to merge",
         {"--password-stdin", "out/x.rux", "e", "d/none.txt"},
         "\n",
         "impossible in merge_form: UBound(fnarr) < 1"},
        {"target among the files", {"--password-stdin", "d/a.rux", "d", "d/a.rux"}, "\n", ""},
    };
    tree.write("d/a.rux", "OLD");
    for (const Case& c : cases) {
        const RunResult run = run_rux(QStringList{"merge"} << c.arguments, c.input, tree.path());
        EXPECT_EQ(run.exit_code, 2) << c.title << "\n" << run.errors;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << c.title << "\n" << run.errors;
        EXPECT_TRUE(out_is_empty()) << c.title;
    }
    EXPECT_EQ(tree.read("d/a.rux"), "OLD");
}

TEST_F(RuxMerge, ExistingOutputNeedsOverwrite) {
    const std::string target = tree.write("out/x.rux", "OLD");
    const RunResult refused = run_rux(
        {"merge", "--name", "demo", "--password-stdin", "out/x.rux", "d"}, "\n", tree.path());
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.errors.find(target + " exists; use --overwrite"), std::string::npos)
        << refused.errors;
    EXPECT_EQ(tree.read("out/x.rux"), "OLD");

    const RunResult replaced =
        run_rux({"merge", "--overwrite", "--name", "demo", "--password-stdin", "out/x.rux", "d"},
                "\n", tree.path());
    EXPECT_EQ(replaced.exit_code, 0) << replaced.errors;
    EXPECT_EQ(tree.read("out/x.rux"), worked_example());
    EXPECT_EQ(tree.files(), (std::vector<std::string>{"d/a.txt", "d/b.txt", "out/x.rux"}));
}

// The disk refuses more bytes halfway through: no container, no temporary file.
TEST_F(RuxMerge, WriteFailureHalfwayLeavesNothing) {
    tree.write("big/1.bin", std::string(300000, '1'));
    tree.write("big/2.bin", std::string(300000, '2'));
    const RunResult run =
        run_rux({"merge", "--password-stdin", "out/x.rux", "big"}, "\n", tree.path(), 200000);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(
        run.errors.find("Error: cannot write " + tree.path("out/t_x.rux0") + ": File too large"),
        std::string::npos)
        << run.errors;
    EXPECT_TRUE(out_is_empty());
}

// rux on a terminal of its own: a pseudo-terminal whose other end plays the person.
class TerminalSession {
public:
    TerminalSession(const std::vector<std::string>& arguments, const std::string& folder) {
        std::vector<char*> argv;
        std::string program = RUX_CLI_PATH;
        argv.push_back(program.data());
        std::vector<std::string> copies = arguments;
        for (std::string& argument : copies)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_ = ::forkpty(&terminal_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            if (::chdir(folder.c_str()) == 0)
                ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~TerminalSession() {
        if (terminal_ >= 0)
            ::close(terminal_);
    }
    // Reads what rux shows until the text appears; false when it never does.
    bool wait_for(const std::string& text) {
        while (shown_.find(text, consumed_) == std::string::npos) {
            pollfd ready{terminal_, POLLIN, 0};
            if (::poll(&ready, 1, 30000) <= 0 || !read_more())
                return false;
        }
        consumed_ = shown_.find(text, consumed_) + text.size();
        return true;
    }
    void type(const std::string& line) {
        const std::string typed = line + "\n";
        EXPECT_EQ(::write(terminal_, typed.data(), typed.size()),
                  static_cast<ssize_t>(typed.size()));
    }
    int exit_code() {
        while (read_more()) {
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& shown() const { return shown_; }

private:
    bool read_more() {
        char buffer[4096];
        const ssize_t got = ::read(terminal_, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        shown_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    int terminal_ = -1;
    pid_t pid_ = -1;
    std::string shown_;
    std::size_t consumed_ = 0;
};

TEST_F(RuxMerge, AsksThePasswordTwiceWithoutEcho) {
    TerminalSession session({"merge", "--name", "demo", "out/demo.rux", "d"}, tree.path());
    ASSERT_TRUE(session.wait_for("Password: ")) << session.shown();
    session.type("");
    ASSERT_TRUE(session.wait_for("Re-enter Password: ")) << session.shown();
    session.type("");
    EXPECT_EQ(session.exit_code(), 0) << session.shown();
    EXPECT_EQ(tree.read("out/demo.rux"), worked_example());

    TerminalSession differing({"merge", "out/x.rux", "d"}, tree.path());
    ASSERT_TRUE(differing.wait_for("Password: "));
    differing.type("Kept-Quiet");
    ASSERT_TRUE(differing.wait_for("Re-enter Password: "));
    differing.type("kept-quiet");
    EXPECT_EQ(differing.exit_code(), 2);
    EXPECT_NE(differing.shown().find("You re-entered a different password."), std::string::npos);
    EXPECT_EQ(differing.shown().find("Kept-Quiet"), std::string::npos) << "echoed";
    EXPECT_FALSE(tree.exists("out/x.rux"));
}

TEST_F(RuxMerge, AsksBeforeReplacingAnExistingOutput) {
    const std::string target = tree.write("out/demo.rux", "OLD");
    for (const bool yes : {false, true}) {
        TerminalSession session(
            {"merge", "--password-stdin", "--name", "demo", "out/demo.rux", "d"}, tree.path());
        session.type("");
        ASSERT_TRUE(session.wait_for(target + " exists; overwrite? [y/N] ")) << session.shown();
        session.type(yes ? "y" : "n");
        const int exit_code = session.exit_code();
        if (yes) {
            EXPECT_EQ(exit_code, 0) << session.shown();
            EXPECT_EQ(tree.read("out/demo.rux"), worked_example());
        } else {
            EXPECT_EQ(exit_code, 2) << session.shown();
            EXPECT_NE(session.shown().find("Overwrite denied; operation failed"),
                      std::string::npos);
            EXPECT_EQ(tree.read("out/demo.rux"), "OLD");
        }
    }
}

} // namespace
} // namespace rux::test

/*
 * Starts a program as a child with chosen streams, environment, limits, user and terminal, and
 * gathers what it prints and how it ends. The parent prepares a ChildPlan, forks, and the child
 * applies the plan and executes the program. From then on pump moves the bytes: it feeds pending
 * input and appends output to run_ and terminal_text_, so it must keep being called or a full pipe
 * can stall the program. reap records the end of the child once, and finish ties the two together
 * under a deadline.
 */
#include "support/rux_runner.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <map>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace rux::test {
namespace {

// Everything the child needs, made before fork: after it only async-signal-safe calls run.
struct ChildPlan {
    std::vector<std::string> argument_texts;
    // Points into argument_texts, as envp does into environment_texts. The texts must not change
    // once the pointers are taken; moving the plan keeps them valid, copying it would leave them
    // pointing into the old plan.
    std::vector<char*> argv;
    std::vector<std::string> environment_texts;
    std::vector<char*> envp;
    std::string working_folder;
    std::string input_file;
    std::string output_file;
    // Filled in by the RuxProcess constructor after plan_for, once the pseudo-terminal exists;
    // empty means no terminal.
    std::string terminal_name;
    bool terminal_streams = false;
    std::vector<int> closed_streams;
    std::optional<mode_t> umask;
    std::optional<std::int64_t> file_size_limit;
    std::optional<std::int64_t> core_size_limit;
    std::optional<std::int64_t> address_space_limit;
    std::optional<std::int64_t> open_files_limit;
    std::optional<uid_t> user;
};

// The program as another user can start it: the build tree may lie below a folder only its
// owner may enter (root's home is 0700), so a copy goes to a folder of the test's own, made
// once per program and run and removed at exit.
std::string reachable_by_anyone(const std::string& program) {
    static std::map<std::string, std::string> copies;
    static std::string folder;
    if (const auto found = copies.find(program); found != copies.end())
        return found->second;
    if (folder.empty()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "rux-programs.XXXXXX").string();
        // mkdtemp makes the folder 0700, so it is opened to 0755 for the other user to get in.
        if (::mkdtemp(pattern.data()) == nullptr || ::chmod(pattern.c_str(), 0755) != 0)
            throw std::runtime_error("no folder for a copy of " + program);
        folder = pattern;
        // Registered after both statics were constructed, so it runs before they are destroyed and
        // the folder's name is still there.
        std::atexit([] { std::filesystem::remove_all(folder); });
    }
    const std::string copy = folder + "/" + std::filesystem::path(program).filename().string();
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(copy, std::filesystem::perms(0755));
    return copies[program] = copy;
}

ChildPlan plan_for(const std::vector<std::string>& arguments, const RuxOptions& options) {
    ChildPlan plan;
    const std::string program = options.program.empty() ? RUX_CLI_PATH : options.program;
    plan.argument_texts.push_back(options.user ? reachable_by_anyone(program) : program);
    plan.argument_texts.insert(plan.argument_texts.end(), arguments.begin(), arguments.end());
    // Only now that every text is in place: another push_back could move the strings and leave
    // these pointers dangling.
    for (std::string& text : plan.argument_texts)
        plan.argv.push_back(text.data());
    plan.argv.push_back(nullptr);
    // An inherited variable is dropped when the options name it, so the program never sees two
    // values. With TZ=UTC in the options, an inherited TZ=CET is left out here and TZ=UTC is added
    // below.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& [key, value] : options.environment)
            replaced |= key == name;
        if (!replaced)
            plan.environment_texts.push_back(text);
    }
    for (const auto& [key, value] : options.environment)
        plan.environment_texts.push_back(key + "=" + value);
    for (std::string& text : plan.environment_texts)
        plan.envp.push_back(text.data());
    plan.envp.push_back(nullptr);
    plan.working_folder = options.working_folder;
    plan.input_file = options.input_file;
    plan.output_file = options.output_file;
    plan.terminal_streams = options.terminal_streams;
    plan.closed_streams = options.closed_streams;
    plan.umask = options.umask;
    plan.file_size_limit = options.file_size_limit;
    plan.core_size_limit = options.core_size_limit;
    plan.address_space_limit = options.address_space_limit;
    plan.open_files_limit = options.open_files_limit;
    plan.user = options.user;
    return plan;
}

// Setup failures show up in the test as exit code 127, the code shells use for a command not
// found. _exit skips the atexit handlers inherited from the test, one of which would delete the
// program copies the parent still uses.
[[noreturn]] void child_fails() {
    ::_exit(127);
}

void move_to(int fd, int target) {
    if (fd == target)
        return;
    if (::dup2(fd, target) < 0)
        child_fails();
}

// In the child: the state a shell gives a program it starts.
[[noreturn]] void become_rux(const ChildPlan& plan, const int pipes[3][2]) {
    // Ignored signals stay ignored across execve, and the constructor ignores SIGPIPE in the test,
    // so without this rux would start with SIGPIPE ignored. The calls for SIGKILL and SIGSTOP
    // fail, which does no harm.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        ::sigaction(signal_number, &default_action, nullptr);
    // The signal mask survives execve as well, so nothing the test has blocked may stay blocked.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setsid();
    // The setsid above comes first because only a session leader can take a controlling terminal.
    int terminal = -1;
    if (!plan.terminal_name.empty()) {
        // A session leader without a terminal gets the first one it opens.
        terminal = ::open(plan.terminal_name.c_str(), O_RDWR);
        if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0)
            child_fails();
    }
    // The files are opened before the change of folder and user: relative paths count from the
    // test's working folder, and the test's own rights decide what can be opened.
    int input = pipes[0][0];
    if (!plan.input_file.empty())
        input = ::open(plan.input_file.c_str(), O_RDONLY);
    int output = pipes[1][1];
    if (!plan.output_file.empty())
        output = ::open(plan.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int errors = pipes[2][1];
    // The terminal wins over both files and pipes for all three streams.
    if (plan.terminal_streams)
        input = output = errors = terminal;
    if (input < 0 || output < 0 || errors < 0)
        child_fails();
    // Copies first, so that moving one descriptor onto 0, 1 or 2 cannot close another.
    const int copies[3] = {::fcntl(input, F_DUPFD, 10), ::fcntl(output, F_DUPFD, 10),
                           ::fcntl(errors, F_DUPFD, 10)};
    // The copies are numbered 10 or higher, so none is its own target. A copy that failed is -1,
    // which makes dup2 fail and ends the child.
    for (int fd = 0; fd < 3; ++fd)
        move_to(copies[fd], fd);
    ::closefrom(3);
    // Done after the streams are in place, so a stream can be missing altogether, which differs
    // from a pipe without a reader.
    for (const int fd : plan.closed_streams)
        ::close(fd);
    if (plan.umask)
        ::umask(*plan.umask);
    if (!plan.working_folder.empty() && ::chdir(plan.working_folder.c_str()) != 0)
        child_fails();
    // Soft and hard limit get the same value, so an unprivileged program cannot raise it again.
    // The 0 from value_or is never applied, since setrlimit is called only for a limit that was
    // given. This comes before the change of user because raising a hard limit needs privilege.
    for (const auto& [resource, bytes] : {std::pair{RLIMIT_FSIZE, plan.file_size_limit},
                                          {RLIMIT_CORE, plan.core_size_limit},
                                          {RLIMIT_AS, plan.address_space_limit},
                                          {RLIMIT_NOFILE, plan.open_files_limit}}) {
        const rlimit limit{static_cast<rlim_t>(bytes.value_or(0)),
                           static_cast<rlim_t>(bytes.value_or(0))};
        if (bytes && ::setrlimit(resource, &limit) != 0)
            child_fails();
    }
    // Groups first, user last: once the user is changed, the right to change groups is gone.
    // Setting the real, effective and saved ids leaves no way back. The user's number serves as
    // the group's number too.
    if (plan.user &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(*plan.user, *plan.user, *plan.user) != 0 ||
         ::setresuid(*plan.user, *plan.user, *plan.user) != 0))
        child_fails();
    ::execve(plan.argv[0], plan.argv.data(), plan.envp.data());
    child_fails();
}

// The -1 marks the stream as closed for pump and makes a second call do nothing.
void close_fd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Close-on-exec keeps these ends out of other programs the test starts; a stray copy of a write
// end would hold off the end of the stream. dup2 clears the flag on the child's 0, 1 and 2.
void make_pipe(int ends[2]) {
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
}

// The monotonic clock is not moved by changes to the system time, so deadlines hold. 5 s and
// 250000000 ns give 5250.
long long now_ms() {
    timespec time{};
    ::clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<long long>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

// Appends what fd has; false at its end.
bool read_available(int fd, std::string& into) {
    char buffer[65536];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
        into.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
    // An interrupted read or an empty non-blocking descriptor is not the end; a read of 0 bytes or
    // another error is.
    return got < 0 && (errno == EINTR || errno == EAGAIN);
}

// Appends everything a non-blocking fd holds now.
void drain(int fd, std::string& into) {
    char buffer[65536];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        into.append(buffer, static_cast<std::size_t>(got));
}

} // namespace

RuxProcess::RuxProcess(const std::vector<std::string>& arguments, const RuxOptions& options) {
    // The test writes to pipes rux may have closed: that must be an error here, not a death.
    std::signal(SIGPIPE, SIG_IGN);
    ChildPlan plan = plan_for(arguments, options);
    if (options.terminal || options.terminal_streams) {
        terminal_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal_ < 0 || ::grantpt(terminal_) != 0 || ::unlockpt(terminal_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        plan.terminal_name = ::ptsname(terminal_);
        // Held open here too, so the terminal reads as quiet, never as hung up, before rux
        // opens it and after it ended.
        terminal_slave_ = ::open(plan.terminal_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    int pipes[3][2];
    for (auto& ends : pipes)
        make_pipe(ends);
    // A stream nobody reads has no reader from the start: closed after the fork, rux could
    // write into it before the close and never meet the closed pipe.
    if (options.close_output)
        close_fd(pipes[1][0]);
    if (options.close_errors)
        close_fd(pipes[2][0]);
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid_ == 0)
        become_rux(plan, pipes);
    // The parent gives up its copies of the child's ends: while it held a write end, the output
    // would never reach its end.
    input_ = pipes[0][1];
    output_ = pipes[1][0];
    errors_ = pipes[2][0];
    ::close(pipes[0][0]);
    ::close(pipes[1][1]);
    ::close(pipes[2][1]);
    // Streams that carry nothing to the test are closed so that pump does not watch them. With
    // close_output the descriptor is already -1 and this changes nothing.
    if (options.close_output || !options.output_file.empty() || options.terminal_streams)
        close_fd(output_);
    if (options.close_errors || options.terminal_streams)
        close_fd(errors_);
    if (!options.input_file.empty() || options.terminal_streams)
        close_fd(input_);
    // A blocking write here could deadlock: the test waiting for rux to read, rux waiting for the
    // test to empty its full output pipe.
    for (const int fd : {input_, output_, errors_, terminal_}) {
        if (fd >= 0)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    pending_input_ = options.input;
    close_input_when_written_ = !options.hold_input;
    pump(0);
}

RuxProcess::~RuxProcess() {
    // Once reaped, the process number may belong to another process, so the signal is sent only
    // while ended_ is false. Waiting afterwards leaves no zombie.
    if (!ended_) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
    for (int* fd : {&input_, &output_, &errors_, &terminal_, &terminal_slave_})
        close_fd(*fd);
}

bool RuxProcess::reap(bool wait) {
    // A child can be waited for only once; later calls answer from the recorded result.
    if (ended_)
        return true;
    int status = 0;
    pid_t done = 0;
    do {
        done = ::waitpid(pid_, &status, wait ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    // 0 means the child still runs, -1 that waiting failed; neither records an end.
    if (done != pid_)
        return false;
    ended_ = true;
    // An exit with 3 gives exit_code 3; a death by SIGSEGV leaves exit_code as it was and sets
    // signal to 11 and crashed to true.
    if (WIFEXITED(status))
        run_.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        run_.signal = WTERMSIG(status);
        run_.crashed = true;
    }
    return true;
}

bool RuxProcess::running() {
    return !reap(false);
}

// One round: write what the input pipe takes, close it when all is written, then wait up to
// timeout_ms for something to read.
void RuxProcess::pump(int timeout_ms) {
    if (input_ >= 0 && !pending_input_.empty()) {
        const ssize_t written = ::write(input_, pending_input_.data(), pending_input_.size());
        if (written > 0)
            pending_input_.erase(0, static_cast<std::size_t>(written));
        else if (written < 0 && errno != EAGAIN && errno != EINTR)
            pending_input_.clear(); // rux closed its input: what it did not read stays unread
    }
    if (input_ >= 0 && pending_input_.empty() && close_input_when_written_)
        close_fd(input_);
    std::vector<pollfd> watched;
    for (const int fd : {output_, errors_, terminal_}) {
        if (fd >= 0)
            watched.push_back({fd, POLLIN, 0});
    }
    // Watched only while input is left: a writable pipe is ready at once, and poll would never
    // wait.
    if (input_ >= 0 && !pending_input_.empty())
        watched.push_back({input_, POLLOUT, 0});
    if (watched.empty()) {
        // With every stream closed there is nothing to poll, so it sleeps instead and callers that
        // loop do not spin.
        if (timeout_ms > 0)
            ::usleep(static_cast<useconds_t>(timeout_ms) * 1000);
        return;
    }
    if (::poll(watched.data(), watched.size(), timeout_ms) <= 0)
        return;
    // Every open stream is read, not only the one poll reported; a quiet one gives EAGAIN, which
    // read_available counts as still open.
    if (output_ >= 0 && !read_available(output_, run_.out))
        close_fd(output_);
    if (errors_ >= 0 && !read_available(errors_, run_.err))
        close_fd(errors_);
    if (terminal_ >= 0)
        read_available(terminal_, terminal_text_);
}

void RuxProcess::send_signal(int signal_number) {
    ::kill(pid_, signal_number);
}

bool RuxProcess::wait_for_output(const std::string& text, int timeout_ms) {
    // A reference, so the search sees text that arrives during the wait. Without a terminal it
    // looks at stderr, not stdout.
    const std::string& shown = terminal_ >= 0 ? terminal_text_ : run_.err;
    const bool found =
        wait_until([&] { return shown.find(text, consumed_) != std::string::npos; }, timeout_ms);
    // The next wait starts behind this match. After "Password: " is found at 0, consumed_ is 10,
    // so a second wait needs a second prompt.
    if (found)
        consumed_ = shown.find(text, consumed_) + text.size();
    return found;
}

void RuxProcess::type(const std::string& text) {
    // Written directly, not through pending_input_, so without a terminal it overtakes input that
    // is still queued.
    const int fd = terminal_ >= 0 ? terminal_ : input_;
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
    }
}

void RuxProcess::close_input() {
    // Input not yet written is dropped, and rux sees the end of its input.
    pending_input_.clear();
    close_fd(input_);
}

termios RuxProcess::terminal_attributes() const {
    // Stays all zero when there is no terminal to ask.
    termios attributes{};
    ::tcgetattr(terminal_, &attributes);
    return attributes;
}

RuxRun RuxProcess::finish(int timeout_ms) {
    // Ends a hold_input: a program that reads to the end of its input could not finish otherwise.
    close_input_when_written_ = true;
    const long long deadline = now_ms() + timeout_ms;
    while (running() && now_ms() < deadline)
        pump(10);
    // Asked again, since the child may have ended just as the deadline passed. The reading below
    // is bounded to 1000 rounds of at most 10 ms, about ten seconds, because a process rux left
    // behind may hold a pipe open.
    if (running()) {
        run_.timed_out = true;
        ::kill(pid_, SIGKILL);
        reap(true);
    }
    // What it wrote before it ended.
    for (int attempt = 0; attempt < 1000 && (output_ >= 0 || errors_ >= 0); ++attempt)
        pump(10);
    if (terminal_ >= 0)
        drain(terminal_, terminal_text_);
    // This kill was the test's own, so it does not count as a crash; signal still shows it.
    if (run_.timed_out)
        run_.crashed = false;
    return run_;
}

RuxRun run_rux(const std::vector<std::string>& arguments, const RuxOptions& options) {
    RuxProcess process(arguments, options);
    return process.finish(options.timeout_ms);
}

RuxRun run_rux(const QStringList& arguments, const RuxOptions& options) {
    std::vector<std::string> texts;
    for (const QString& argument : arguments)
        texts.push_back(argument.toStdString());
    return run_rux(texts, options);
}

std::string describe(const RuxRun& run) {
    std::ostringstream text;
    // For failure messages: both streams are cut, stderr to 2000 bytes and stdout to 500, to keep
    // them readable.
    text << "exit " << run.exit_code;
    if (run.signal != 0)
        text << " (signal " << run.signal << ")";
    if (run.timed_out)
        text << " (timed out)";
    text << "\nstderr: " << run.err.substr(0, 2000) << "\nstdout: " << run.out.substr(0, 500);
    return text.str();
}

} // namespace rux::test

namespace rux::test {

// True when the process has a descriptor open on something directly in folder, which is given
// without a trailing slash. For /a/b, /a/b/x counts, while /a/b/c/x and /a/bc/x do not. If the
// process is gone or its list cannot be opened, the loop has no entries and the answer is false.
bool writes_into(pid_t pid, const std::string& folder) {
    const std::filesystem::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
        // A descriptor may be closed between listing and reading its link; such an entry is
        // skipped.
        std::error_code unreadable;
        const std::string target = std::filesystem::read_symlink(entry.path(), unreadable);
        // An unnamed file shows as "FOLDER/#inode (deleted)".
        if (!unreadable && target.rfind(folder + "/", 0) == 0 &&
            target.find('/', folder.size() + 1) == std::string::npos)
            return true;
    }
    return false;
}

} // namespace rux::test

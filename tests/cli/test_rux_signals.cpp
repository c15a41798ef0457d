// Stops and faults through the real `rux`: a stop signal in the middle of a job leaves no part
// of a file behind, a prompt gives the terminal back as it was, and no core file can hold a
// typed password.

#include "support/process_guard_state.h"
#include "support/rux_runner.h"
#include "support/stored_files.h"
#include "support/temp_tree.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <termios.h>

namespace fs = std::filesystem;

namespace rux::test {
namespace {

constexpr std::int64_t big_size = 256 * 1024 * 1024;

using rux::test::contains;

// A container whose one file is big_size zero bytes; scrambled zeros are zeros, so the file
// is sparse and costs nothing on the disk.
std::string big_container(TempTree& tree) {
    std::string header;
    append_header_start(header, "", 0, "n");
    append_record(header, "big.bin", big_size);
    append_record(header, "small.txt", 1);
    append_end_marker(header);
    swap_nibbles(reinterpret_cast<std::uint8_t*>(header.data()), header.size());
    const std::string path = tree.write("c.rux", header);
    fs::resize_file(path, header.size() + static_cast<std::uintmax_t>(big_size) + 1);
    return path;
}

struct StopCase {
    const char* label;
    int signal_number;
};

void PrintTo(const StopCase& stop_case, std::ostream* out) {
    *out << stop_case.label;
}

const auto stop_cases = ::testing::Values(StopCase{"Sigint", SIGINT}, StopCase{"Sigterm", SIGTERM},
                                          StopCase{"Sighup", SIGHUP}, StopCase{"Sigquit", SIGQUIT});

std::string stop_case_name(const ::testing::TestParamInfo<StopCase>& info) {
    return info.param.label;
}

class StopSignal : public ::testing::TestWithParam<StopCase> {
protected:
    // rux ended by the signal it was sent, after saying so.
    void expect_stopped_by_it(const RuxRun& run, const std::string& command) {
        EXPECT_EQ(run.signal, GetParam().signal_number) << describe(run);
        EXPECT_TRUE(contains(run.err, "rux " + command + ": stopped by " + std::string("SIG") +
                                          sigabbrev_np(GetParam().signal_number) + "; "))
            << run.err;
    }
    TempTree tree;
};

TEST_P(StopSignal, DuringExtractRemovesTheFileBeingWritten) {
    const std::string container = big_container(tree);
    RuxOptions options;
    options.input = "\n";
    RuxProcess extract({"extract", "--password-stdin", container, tree.path("out")}, options);
    const std::string being_written = tree.path("out/big.bin");
    ASSERT_TRUE(extract.wait_until([&] {
        return rux::test::writes_into(extract.pid(), tree.path("out"));
    })) << describe(extract.finish());

    extract.send_signal(GetParam().signal_number);
    const RuxRun run = extract.finish();

    expect_stopped_by_it(run, "extract");
    EXPECT_FALSE(fs::exists(being_written)) << "a part of the file stays under its name";
    EXPECT_TRUE(fs::is_empty(tree.path("out")));
}

TEST_P(StopSignal, DuringMergeRemovesTheTemporaryFile) {
    const std::string input = tree.write("in/big.bin", "start");
    fs::resize_file(input, static_cast<std::uintmax_t>(big_size));
    tree.make_folder("target");
    RuxOptions options;
    options.input = "\n";
    RuxProcess merge(
        {"merge", "--scrambled", "--password-stdin", tree.path("target/out.rux"), input}, options);
    const std::string temporary = tree.path("target/t_out.rux0");
    ASSERT_TRUE(merge.wait_until([&] { return fs::exists(temporary); }))
        << describe(merge.finish());

    merge.send_signal(GetParam().signal_number);
    const RuxRun run = merge.finish();

    expect_stopped_by_it(run, "merge");
    EXPECT_TRUE(fs::is_empty(tree.path("target"))) << "the temporary file stays";
}

// A container on standard input whose writer pauses in the middle of a file: the part of
// that file written so far goes.
TEST_P(StopSignal, DuringExtractFromAPipeRemovesThePartWritten) {
    std::string header;
    append_header_start(header, "", 0, "n");
    append_record(header, "a.txt", 3);
    append_record(header, "big.bin", 1000000);
    append_end_marker(header);
    std::string begun = header + "abc" + std::string(500000, 'x');
    swap_nibbles(reinterpret_cast<std::uint8_t*>(begun.data()), begun.size());
    RuxOptions options;
    options.input = begun;
    options.hold_input = true;
    RuxProcess extract(
        {"extract", "--password-file", tree.write("pw", "\n"), "-", tree.path("out")}, options);
    const std::string being_written = tree.path("out/big.bin");
    ASSERT_TRUE(extract.wait_until([&] {
        return fs::exists(tree.path("out/a.txt")) &&
               rux::test::writes_into(extract.pid(), tree.path("out"));
    })) << describe(extract.finish());

    extract.send_signal(GetParam().signal_number);
    const RuxRun run = extract.finish();

    expect_stopped_by_it(run, "extract");
    EXPECT_FALSE(fs::exists(being_written));
    EXPECT_EQ(tree.read("out/a.txt"), "abc") << "a file finished before the stop goes too";
}

// A hard kill has no handler: the file being written, which has no name until it is whole,
// leaves nothing under its stored name.
TEST(HardKill, DuringExtractLeavesNoShortFileUnderItsName) {
    TempTree tree;
    const std::string container = big_container(tree);
    RuxOptions options;
    options.input = "\n";
    RuxProcess extract({"extract", "--password-stdin", container, tree.path("out")}, options);
    ASSERT_TRUE(extract.wait_until([&] {
        return rux::test::writes_into(extract.pid(), tree.path("out"));
    })) << describe(extract.finish());

    extract.send_signal(SIGKILL);
    const RuxRun run = extract.finish();

    EXPECT_EQ(run.signal, SIGKILL) << describe(run);
    EXPECT_TRUE(fs::is_empty(tree.path("out"))) << "a part of big.bin under some name";
}

// A stop while rux waits for a container on standard input that never comes.
TEST_P(StopSignal, WhileWaitingForStandardInput) {
    RuxOptions options;
    options.hold_input = true;
    RuxProcess info({"info", "-"}, options);
    info.wait_until([] { return false; }, 200);
    ASSERT_TRUE(info.running()) << describe(info.finish());

    info.send_signal(GetParam().signal_number);
    const RuxRun run = info.finish(10000);

    EXPECT_FALSE(run.timed_out);
    expect_stopped_by_it(run, "info");
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, stop_cases, stop_case_name);

// At a prompt without echo, a stop gives the terminal back with its echo on.
class StopAtAPrompt : public ::testing::TestWithParam<StopCase> {
protected:
    TempTree tree;
};

TEST_P(StopAtAPrompt, GivesTheTerminalBackWithEcho) {
    const std::string container =
        tree.write("c.rux", scrambled_container("pw", "n", {{"a.txt", "a"}}));
    RuxOptions options;
    options.terminal_streams = true;
    RuxProcess list({"list", container}, options);
    ASSERT_TRUE(list.wait_for_output("Password: ")) << list.terminal_text();
    ASSERT_EQ(list.terminal_attributes().c_lflag & ECHO, 0u);

    if (GetParam().signal_number == SIGINT)
        list.type("\x03"); // Ctrl+C, as a person presses it
    else
        list.send_signal(GetParam().signal_number);
    const RuxRun run = list.finish(10000);

    EXPECT_EQ(run.signal, GetParam().signal_number) << list.terminal_text();
    EXPECT_NE(list.terminal_attributes().c_lflag & ECHO, 0u) << "the echo stays off";
    EXPECT_TRUE(contains(list.terminal_text(), "rux list: stopped by ")) << list.terminal_text();
}

INSTANTIATE_TEST_SUITE_P(Signals, StopAtAPrompt, stop_cases, stop_case_name);

// Ctrl+C at a question: No, the old file untouched, and the stop.
TEST(StopAtAQuestion, KeepsTheExistingFile) {
    TempTree tree;
    const std::string container =
        tree.write("c.rux", scrambled_container("", "n", {{"a.txt", "new"}}));
    tree.write("out/a.txt", "old");
    RuxOptions options;
    options.terminal_streams = true;
    RuxProcess extract(
        {"extract", "--password-file", tree.write("pw", "\n"), container, tree.path("out")},
        options);
    ASSERT_TRUE(extract.wait_for_output("[y/N] ")) << extract.terminal_text();

    extract.type("\x03");
    const RuxRun run = extract.finish(10000);

    EXPECT_EQ(run.signal, SIGINT) << extract.terminal_text();
    EXPECT_EQ(tree.read("out/a.txt"), "old");
}

// While a password is held, the process is not dumpable and may write no core file, even
// when the shell allowed them: its /proc entries belong to root instead of its user. The
// window program's case is with its other start-up tests.
TEST(CoreDumps, AreOffWhileAPasswordIsHeld) {
    TempTree tree;
    ::chmod(tree.path().c_str(), 0755);
    const std::string container =
        tree.write("c.rux", scrambled_container("pw", "n", {{"a.txt", "a"}}));
    ::chmod(container.c_str(), 0644);
    RuxOptions options;
    options.hold_input = true;
    options.user = 65534;
    options.core_size_limit = 1 << 30;
    RuxProcess list({"list", "--password-stdin", container}, options);
    list.type("p"); // a password begun, its line not yet ended
    list.wait_until([] { return false; }, 300);
    ASSERT_TRUE(list.running()) << describe(list.finish());

    const GuardState state = guard_state_of(list.pid());
    EXPECT_EQ(state.proc_owner, 0u) << "the process is still dumpable";
    EXPECT_EQ(state.core_size_limit, "0 0");
    EXPECT_TRUE(state.ignores_file_size_signal);
    list.type("w\n");
    EXPECT_EQ(list.finish().exit_code, 0);
}

} // namespace
} // namespace rux::test

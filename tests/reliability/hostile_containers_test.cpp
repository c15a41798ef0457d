// Hostile containers through `rux info`, `rux list`, `rux extract` and through the readers and
// the export job: each gives a clear message and exit status, never a crash or a hang, and
// nothing lands outside the export folder.

#include "export_job.h"
#include "reliability_support.h"
#include "rux/byte_source.h"
#include "rux/readers.h"
#include "support/export_parity.h"
#include "support/temp_tree.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace rux::test;

namespace {

// A name that would only exist if a write escaped: looked for next to and above the folders.
constexpr const char* probe = "rux_escape_probe.txt";

// left_out: done, with refused files named (exit 4).
enum class Exit { ok, failure, left_out, either };

struct HostileCase {
    std::string label;
    std::string bytes; // as stored on disk
    std::string password;
    Exit info;
    Exit list;
    Exit extract;
    std::vector<std::string> exported; // relative to the export folder: must hold these files
    std::size_t exported_count = 0;    // when non-zero, the number of files exported
};

HostileCase make_case(std::string label, std::string bytes, std::string password, Exit info,
                      Exit list, Exit extract, std::vector<std::string> exported = {},
                      std::size_t exported_count = 0) {
    HostileCase c;
    c.label = std::move(label);
    c.bytes = std::move(bytes);
    c.password = std::move(password);
    c.info = info;
    c.list = list;
    c.extract = extract;
    c.exported = std::move(exported);
    c.exported_count = exported_count;
    return c;
}

std::string plain(const std::string& name, const std::string& size, const std::string& body) {
    return scrambled(logical_container("", "0", "n", {{name, size}}, body));
}

// A refused name first, then a good file that must still come out.
HostileCase bad_name(const std::string& label, const std::string& stored_name) {
    const std::string bytes = scrambled(
        logical_container("", "0", "hostile", {{stored_name, "4"}, {"good.txt", "4"}}, "EVILfine"));
    return make_case(label, bytes, "", Exit::ok, Exit::ok, Exit::left_out, {"good.txt"});
}

HostileCase bad_size(const std::string& label, const std::string& size_text) {
    return make_case(label, plain("a.txt", size_text, "abc"), "", Exit::either, Exit::failure,
                     Exit::failure);
}

HostileCase unreadable(const std::string& label, const std::string& bytes) {
    return make_case(label, bytes, "", Exit::failure, Exit::failure, Exit::failure);
}

std::string header_without_end_marker(std::size_t bytes) {
    std::string logical = "!0!n!";
    while (logical.size() < bytes)
        logical += "abcdefgh!1!";
    return scrambled(logical);
}

std::string many_tiny_records(int count) {
    std::string header = "!0!many!";
    char record[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(record, sizeof record, "d\\f%06d!1!", i);
        header += record;
    }
    return scrambled(header + "!" + std::string(static_cast<std::size_t>(count), 'x'));
}

// Password of 10, flags 15, a 30-character name: the third delimiter is the 45th byte.
const std::string limits_logical =
    logical_container("0123456789", "15", std::string(30, 'N'), {{"a.txt", "3"}}, "abc");

HostileCase zero_at(std::size_t position) {
    std::string logical = limits_logical;
    logical[position] = '\0';
    // Before the 11th byte the zero hides the password's delimiter from the peek.
    const Exit early = position <= 10 ? Exit::failure : Exit::either;
    return make_case("zero_at_" + std::to_string(position), scrambled(logical), "0123456789", early,
                     early, early);
}

std::vector<HostileCase> hostile_cases() {
    std::vector<HostileCase> cases = {
        bad_name("climb", std::string("..\\") + probe),
        bad_name("rooted", std::string("\\") + probe),
        bad_name("climb_inside", std::string("a\\..\\..\\") + probe),
        bad_name("slash_climb", std::string("a/../") + probe),
        bad_name("trailing_backslash", "a\\"),
        bad_name("doubled_backslash", "a\\\\b"),
        bad_name("dot", ".\\x"),
        bad_name("escape_character", "a\x1b[2Jb"),
        bad_name("start_of_heading", "a\x01b"),
        bad_name("delete_character", "a\x7f"),
        bad_name("line_feed", "a\nb"),
        make_case("size_empty", plain("a.txt", "", "abc"), "", Exit::either, Exit::either,
                  Exit::either),
        bad_size("size_not_decimal", "3x"),
        bad_size("size_negative", "-3"),
        bad_size("size_over_limit", "2147483648"),
        bad_size("size_far_over_limit", "99999999999999999999"),
        make_case(
            "sizes_past_end",
            scrambled(logical_container("", "0", "n", {{"a.txt", "2"}, {"b.txt", "5"}}, "abc")), "",
            Exit::ok, Exit::ok, Exit::failure, {"a.txt"}),
        unreadable("raw_bangs_10_mb", std::string(10 * 1024 * 1024, '!')),
        make_case("header_without_end_marker_10_mb", header_without_end_marker(10 * 1024 * 1024),
                  "", Exit::either, Exit::failure, Exit::failure),
        make_case("only_delimiters", scrambled(std::string(64, '!')), "", Exit::either,
                  Exit::either, Exit::either),
        unreadable("empty_file", ""),
        unreadable("one_byte", scrambled("!")),
        make_case("hundred_thousand_records", many_tiny_records(100000), "", Exit::ok, Exit::ok,
                  Exit::ok, {"d/f000000", "d/f099999"}, 100000),
    };
    for (std::size_t position = 0; position < 45; ++position)
        cases.push_back(zero_at(position));
    return cases;
}

void expect_exit(const CliRun& run, Exit expected, const std::string& command) {
    ASSERT_FALSE(run.crashed) << command << ": " << describe(run);
    ASSERT_FALSE(run.timed_out) << command << ": " << describe(run);
    ASSERT_TRUE(run.exit_code == 0 || run.exit_code == 2 || run.exit_code == 4)
        << command << ": " << describe(run);
    if (expected == Exit::ok) {
        EXPECT_EQ(run.exit_code, 0) << command << ": " << describe(run);
    }
    if (expected == Exit::failure) {
        EXPECT_EQ(run.exit_code, 2) << command << ": " << describe(run);
    }
    if (expected == Exit::left_out) {
        EXPECT_EQ(run.exit_code, 4) << command << ": " << describe(run);
    }
    if (run.exit_code != 0) {
        EXPECT_FALSE(run.err.empty()) << command << " failed without saying why";
    }
}

CliOptions stdin_options(const std::string& input) {
    CliOptions options;
    options.input = input;
    return options;
}

bool has_raw_control_character(const std::string& text) {
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if ((code < 32 && c != '\n' && c != '\t') || code == 127)
            return true;
    }
    return false;
}

void expect_no_escape(const TempTree& tree, const std::vector<std::string>& before,
                      const std::string& export_folder) {
    const auto added = added_outside(before, snapshot(tree.path()), export_folder);
    EXPECT_TRUE(added.empty()) << "written outside the export folder: " << added.front();
    EXPECT_FALSE(fs::exists(fs::path("/") / probe));
    EXPECT_FALSE(fs::exists(fs::path(tree.path()).parent_path() / probe));
}

void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.label;
}

class HostileContainer : public ::testing::TestWithParam<HostileCase> {
protected:
    void SetUp() override {
        tree_.make_folder("nest");
        container_ = tree_.write("nest/c.rux", GetParam().bytes);
        before_ = snapshot(tree_.path());
    }

    TempTree tree_;
    std::string container_;
    std::vector<std::string> before_;
};

TEST_P(HostileContainer, RuxInfoListAndExtractAnswerClearly) {
    const HostileCase& c = GetParam();
    const CliOptions with_password = stdin_options(c.password + "\n");
    const QString container = QString::fromStdString(container_);

    expect_exit(run_rux({"info", container}), c.info, "rux info");
    const CliRun list = run_rux({"list", "--password-stdin", container}, with_password);
    expect_exit(list, c.list, "rux list");
    EXPECT_FALSE(has_raw_control_character(list.out + list.err));

    const std::string out = tree_.path("nest/out");
    const CliRun extract = run_rux(
        {"extract", "--password-stdin", container, QString::fromStdString(out)}, with_password);
    expect_exit(extract, c.extract, "rux extract");
    EXPECT_FALSE(has_raw_control_character(extract.err));

    expect_no_escape(tree_, before_, "nest/out");
    for (const std::string& name : c.exported) {
        EXPECT_TRUE(fs::is_regular_file(fs::path(out) / name)) << name << " not exported";
    }
    if (c.exported_count != 0) {
        EXPECT_EQ(snapshot(out).size(), c.exported_count + 1); // the files and their folder
    }
}

TEST_P(HostileContainer, ReadersAndExportJobStayInside) {
    const HostileCase& c = GetParam();
    const rux::PeekResult peek = rux::peek_password(container_);
    if (peek.status != rux::PeekResult::Status::ok) {
        EXPECT_FALSE(peek.message.empty());
    }
    const rux::PaneResult pane = rux::pane_text(container_);
    if (!pane.valid) {
        EXPECT_FALSE(pane.text.empty());
    }

    const rux::ContainerListing listing = rux::read_listing(container_);
    if (listing.status != rux::ContainerListing::Status::ok) {
        EXPECT_FALSE(listing.message.empty());
        EXPECT_NE(c.list, Exit::ok);
        return;
    }
    const rux::ExportRequest request =
        rux::export_request(listing, container_, tree_.path("nest/api_out"));
    RecordingUi ui(yes_except_damage);
    const rux::ExportResult result = rux::run_export_job(request, ui);
    const bool clean = result.outcome == rux::ExportOutcome::done && result.files_not_written == 0;
    if (c.extract != Exit::either) {
        EXPECT_EQ(clean, c.extract == Exit::ok);
    }
    expect_no_escape(tree_, before_, "nest/api_out");
    for (const std::string& name : c.exported) {
        EXPECT_TRUE(fs::is_regular_file(tree_.path("nest/api_out/" + name))) << name;
    }
}

std::string case_name(const ::testing::TestParamInfo<HostileCase>& param) {
    return param.param.label;
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileContainer, ::testing::ValuesIn(hostile_cases()), case_name);

// The hostile containers whose listing is accepted: those an export can be asked for.
std::vector<HostileCase> listed_cases() {
    std::vector<HostileCase> listed;
    for (HostileCase& c : hostile_cases()) {
        rux::MemorySource source(
            {reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()});
        if (rux::read_listing(source).status == rux::ContainerListing::Status::ok)
            listed.push_back(std::move(c));
    }
    return listed;
}

class ListedHostileContainer : public ::testing::TestWithParam<HostileCase> {};

// Writer threads change nothing a person or the disk could tell, whatever the container.
TEST_P(ListedHostileContainer, ParallelExportMatchesSequential) {
    const std::string bytes = GetParam().bytes;
    const ExportScenario scenario{
        [&bytes](TempTree& tree) {
            const std::string container = tree.write("c.rux", bytes);
            const rux::ContainerListing listing = rux::read_listing(container);
            EXPECT_EQ(listing.status, rux::ContainerListing::Status::ok) << listing.message;
            return rux::export_request(listing, container, tree.path("out"));
        },
        yes_except_damage,
        {}};
    const ExportRecord sequential = record_export(scenario, 0);
    EXPECT_EQ(record_export(scenario, 4), sequential);
}

INSTANTIATE_TEST_SUITE_P(Cases, ListedHostileContainer, ::testing::ValuesIn(listed_cases()),
                         case_name);

// The good files of a container with refused names keep their contents.
TEST(HostileNames, GoodFileKeepsItsContents) {
    TempTree tree;
    const std::string container = tree.write(
        "c.rux", scrambled(logical_container(
                     "", "0", "h", {{"..\\evil.txt", "4"}, {"good.txt", "4"}}, "EVILfine")));
    const CliRun run = run_rux({"extract", "--password-stdin", QString::fromStdString(container),
                                QString::fromStdString(tree.path("out"))},
                               stdin_options("\n"));
    EXPECT_EQ(run.exit_code, 4) << describe(run);
    EXPECT_NE(run.err.find("..\\evil.txt is not a safe file name; ignore it"), std::string::npos)
        << describe(run);
    EXPECT_EQ(tree.read("out/good.txt"), "fine");
    EXPECT_FALSE(tree.exists("evil.txt"));
}

// Only regular files are containers: a FIFO, a folder or a device under a ".rux" name is
// refused at once with the system's reason, never waited on or read without end.
struct SpecialFile {
    const char* label;
    std::function<void(const std::string& path)> make;
};

void PrintTo(const SpecialFile& c, std::ostream* out) {
    *out << c.label;
}

class SpecialFileContainer : public ::testing::TestWithParam<SpecialFile> {};

TEST_P(SpecialFileContainer, RefusedWithoutWaiting) {
    TempTree tree;
    const std::string path = tree.path("c.rux");
    GetParam().make(path);
    const QString container = QString::fromStdString(path);
    const QString out = QString::fromStdString(tree.path("out"));
    const std::vector<QStringList> commands = {{"info", container},
                                               {"list", "--password-stdin", container},
                                               {"extract", "--password-stdin", container, out}};
    for (const QStringList& arguments : commands) {
        CliOptions options = stdin_options("\n");
        options.timeout_ms = 20000;
        const CliRun run = run_rux(arguments, options);
        EXPECT_FALSE(run.timed_out) << arguments.front().toStdString() << " waited on it";
        EXPECT_EQ(run.exit_code, 2) << arguments.front().toStdString() << ": " << describe(run);
        EXPECT_NE(run.err.find("c.rux"), std::string::npos) << describe(run);
    }
    EXPECT_FALSE(tree.exists("out"));
}

std::string special_label(const ::testing::TestParamInfo<SpecialFile>& param) {
    return param.param.label;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SpecialFileContainer,
    ::testing::Values(SpecialFile{"fifo", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }},
                      SpecialFile{"folder", [](const std::string& p) { fs::create_directory(p); }},
                      SpecialFile{
                          "link_to_zero_device",
                          [](const std::string& p) { fs::create_symlink("/dev/zero", p); }}),
    special_label);

// A link already standing in the export folder is never followed out of it: a container
// cannot reach a folder elsewhere through a link someone planted under a name it uses.
TEST(PlantedLinks, NeverFollowedOutOfTheExportFolder) {
    TempTree tree;
    tree.make_folder("outside");
    tree.make_folder("out/real");
    fs::create_directory_symlink("../outside", tree.path("out/sub"));
    fs::create_directory_symlink("../../outside", tree.path("out/real/deeper"));
    const std::string container =
        tree.write("c.rux", scrambled(logical_container("", "0", "n",
                                                        {{"sub\\x", "4"},
                                                         {"real\\deeper\\y", "4"},
                                                         {"sub\\made\\z", "4"},
                                                         {"real\\good.txt", "4"}},
                                                        "EVILEVILEVILfine")));
    const rux::ContainerListing listing = rux::read_listing(container);
    ASSERT_EQ(listing.status, rux::ContainerListing::Status::ok);
    RecordingUi ui(yes_except_damage);
    const rux::ExportResult result =
        rux::run_export_job(rux::export_request(listing, container, tree.path("out")), ui);
    EXPECT_TRUE(snapshot(tree.path("outside")).empty()) << "written through a planted link";
    EXPECT_EQ(result.files_not_written, 3u);
    const std::string through_a_link =
        " is not written: a folder on its way is a link, not a folder this export made; ignore it";
    EXPECT_TRUE(ui.any_message_contains("sub\\x" + through_a_link));
    // Not even a folder is made through the link.
    EXPECT_TRUE(ui.any_message_contains("sub\\made\\z" + through_a_link));
    EXPECT_EQ(tree.read("out/real/good.txt"), "fine");
}

// 16 GiB of nothing but zeros between the name and one record, made with ftruncate so that
// nothing is on disk: zeros add no header text, yet every reader gives up after its bound in
// bytes read instead of reading through to the record.
TEST(SparseZeros, EveryReaderStopsAtTheBoundInBytesRead) {
    TempTree tree;
    const std::string container = tree.path("zeros.rux");
    const std::string start = scrambled("!0!n!");
    const std::string end = scrambled("a!1!!x");
    constexpr off_t length = off_t{16} << 30;
    const int fd = ::open(container.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, start.data(), start.size()), static_cast<ssize_t>(start.size()));
    ASSERT_EQ(::ftruncate(fd, length), 0);
    ASSERT_EQ(::pwrite(fd, end.data(), end.size(), length), static_cast<ssize_t>(end.size()));
    ::close(fd);
    const QString path = QString::fromStdString(container);

    const CliRun info = run_rux({"info", path});
    EXPECT_EQ(info.exit_code, 0) << describe(info);
    EXPECT_EQ(info.out, "Kind: scrambled (not encrypted: anyone who reads the file can read it)\n"
                        "Name: n\nNumber of files: 0\n\nFile names and sizes in bytes: \n"
                        "(The list is incomplete: the header is too long to show.)\n");
    const CliRun list = run_rux({"list", "--password-stdin", path}, stdin_options("\n"));
    EXPECT_EQ(list.exit_code, 2) << describe(list);
    EXPECT_NE(
        list.err.find(container +
                      " is not a valid .rux file: no end marker in its first 64000046 bytes."),
        std::string::npos)
        << describe(list);
    const CliRun extract =
        run_rux({"extract", "--password-stdin", path, QString::fromStdString(tree.path("out"))},
                stdin_options("\n"));
    EXPECT_EQ(extract.exit_code, 2) << describe(extract);
    EXPECT_FALSE(tree.exists("out/a"));

    // The export job's own header skip, handed the listing of the container without zeros.
    const std::string without_zeros = tree.write("good.rux", start + end);
    RecordingUi ui(yes_except_damage);
    const rux::ExportResult result = rux::run_export_job(
        rux::export_request(rux::read_listing(without_zeros), container, tree.path("api_out")), ui);
    EXPECT_EQ(result.outcome, rux::ExportOutcome::invalid);
    EXPECT_TRUE(ui.any_message_contains(
        container + " is not a valid .rux file: cannot find DELIMITER & DELIMITER"));
    EXPECT_FALSE(tree.exists("api_out/a"));
}

// Records of four bytes ("a!1!"), the smallest there are: 2,000,000 of them.
constexpr std::size_t tiny_record_count = 2'000'000;
constexpr std::int64_t tiny_header_size = 6 + 4 * tiny_record_count;
// What rux needs besides the header, at the most.
constexpr std::int64_t base = 16 << 20;

std::string tiny_records_container(TempTree& tree) {
    std::string logical = "!0!n!";
    for (std::size_t i = 0; i < tiny_record_count; ++i)
        logical += "a!1!";
    logical += "!" + std::string(tiny_record_count, 'x');
    return tree.write("tiny.rux", scrambled(std::move(logical)));
}

// Under an address-space limit (RLIMIT_AS): rux lists them all within twice the header plus
// its base, and short of that says why and exits 2, never aborts.
TEST(TinyRecords, RuxListsThemWithinTwiceTheHeaderOrSaysItLacksMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than any limit here allows";
#endif
    constexpr std::size_t records = tiny_record_count;
    constexpr std::int64_t header_size = tiny_header_size;
    TempTree tree;
    const std::string container = tiny_records_container(tree);
    const QString path = QString::fromStdString(container);

    CliOptions enough = stdin_options("\n");
    enough.address_space_limit = base + 2 * header_size;
    const CliRun listed = run_rux({"list", "--password-stdin", path}, enough);
    EXPECT_EQ(listed.exit_code, 0) << describe(listed);
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), records + 1);

    CliOptions short_of_it = stdin_options("\n");
    short_of_it.address_space_limit = base + header_size / 4;
    const CliRun refused = run_rux({"list", "--password-stdin", path}, short_of_it);
    EXPECT_FALSE(refused.crashed) << describe(refused);
    EXPECT_EQ(refused.exit_code, 2) << describe(refused);
    EXPECT_NE(
        refused.err.find(container + " cannot be read: not enough memory to hold its header."),
        std::string::npos)
        << describe(refused);
}

// Just short of what the listing needs, whichever allocation fails, the header's or one
// after it: rux says so in its own style and exits 2, never aborts. The limit that is just
// enough is found by halving; below it the memory runs out at a different step each time.
TEST(TinyRecords, JustShortOfEnoughMemoryRuxSaysSoInTheCommandsStyle) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than any limit here allows";
#endif
    TempTree tree;
    const QString path = QString::fromStdString(tiny_records_container(tree));
    const auto list_within = [&path](std::int64_t limit) {
        CliOptions options = stdin_options("\n");
        options.address_space_limit = limit;
        return run_rux({"list", "--password-stdin", path}, options);
    };
    std::int64_t short_of_it = base;
    std::int64_t enough = base + 2 * tiny_header_size;
    ASSERT_EQ(list_within(enough).exit_code, 0);
    while (enough - short_of_it > 4096) {
        const std::int64_t middle = short_of_it + (enough - short_of_it) / 2;
        (list_within(middle).exit_code == 0 ? enough : short_of_it) = middle;
    }
    for (std::int64_t limit = short_of_it; limit > short_of_it - (1 << 20); limit -= 64 << 10) {
        const CliRun run = list_within(limit);
        EXPECT_FALSE(run.crashed) << limit << describe(run);
        if (run.exit_code == 0)
            continue;
        EXPECT_EQ(run.exit_code, 2) << limit << describe(run);
        EXPECT_EQ(run.err.rfind("rux list: ", 0), 0u) << limit << describe(run);
        EXPECT_NE(run.err.find("not enough memory"), std::string::npos) << describe(run);
    }
}

// Whoever may rename in the export folder's parent swaps the folder for a link while a
// question is open: the files after it still land in the folder the job opened, never in the
// link's target.
TEST(SwappedExportFolder, LaterFilesStayInTheFolderFirstOpened) {
    TempTree tree;
    tree.make_folder("elsewhere");
    tree.write("out/a.txt", "old");
    const std::string container = tree.write(
        "c.rux",
        scrambled(logical_container(
            "", "0", "n", {{"a.txt", "3"}, {"sub\\b.txt", "3"}, {"c.txt", "3"}}, "AAABBBCCC")));
    const rux::ContainerListing listing = rux::read_listing(container);
    ASSERT_EQ(listing.status, rux::ContainerListing::Status::ok);
    bool swapped = false;
    RecordingUi ui(yes_except_damage, [&](const std::string& event, const std::string&) {
        if (event == "question" && !swapped) {
            fs::rename(tree.path("out"), tree.path("moved"));
            fs::create_directory_symlink(tree.path("elsewhere"), tree.path("out"));
            swapped = true;
        }
    });

    const rux::ExportResult result =
        rux::run_export_job(rux::export_request(listing, container, tree.path("out")), ui);

    ASSERT_TRUE(swapped);
    EXPECT_EQ(result.outcome, rux::ExportOutcome::done);
    EXPECT_EQ(snapshot(tree.path("elsewhere")), std::vector<std::string>{})
        << "written through the swapped-in link";
    EXPECT_EQ(tree.read("moved/a.txt"), "AAA");
    EXPECT_EQ(tree.read("moved/sub/b.txt"), "BBB");
    EXPECT_EQ(tree.read("moved/c.txt"), "CCC");
}

// An export folder that is itself a link is refused before anything is written: it may have
// been swapped in before the job began. Links above it are followed, as paths are.
TEST(SwappedExportFolder, AFolderThatIsALinkIsRefused) {
    TempTree tree;
    tree.make_folder("elsewhere");
    tree.make_folder("real/inside");
    fs::create_directory_symlink(tree.path("elsewhere"), tree.path("real/out"));
    fs::create_directory_symlink(tree.path("real"), tree.path("above"));
    const std::string container =
        tree.write("c.rux", scrambled(logical_container("", "0", "n", {{"a.txt", "3"}}, "AAA")));
    const rux::ContainerListing listing = rux::read_listing(container);

    RecordingUi through_link(yes_except_damage);
    const rux::ExportResult refused = rux::run_export_job(
        rux::export_request(listing, container, tree.path("real/out/")), through_link);
    EXPECT_EQ(refused.outcome, rux::ExportOutcome::failed);
    EXPECT_EQ(through_link.messages(),
              std::vector<std::string>{"Error: Cannot export into " + tree.path("real/out") +
                                       ": it is a link; choose the folder it points to."});
    EXPECT_TRUE(through_link.questions().empty());
    EXPECT_EQ(snapshot(tree.path("elsewhere")), std::vector<std::string>{});

    RecordingUi above_link(yes_except_damage);
    const rux::ExportResult accepted = rux::run_export_job(
        rux::export_request(listing, container, tree.path("above/inside")), above_link);
    EXPECT_EQ(accepted.outcome, rux::ExportOutcome::done);
    EXPECT_EQ(tree.read("real/inside/a.txt"), "AAA");
}

} // namespace

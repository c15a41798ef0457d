// A file past 31 and 32 bits, as a user meets one: `rux merge` seals a sparse file of 4 GiB and
// a byte, `rux list` and `rux info` show its size whole, `rux extract` writes it back byte for
// byte. The older kind keeps its limit of 2147483647 bytes. It writes about 4 GiB twice, one
// after the other, and skips when the disk has less than 12 GiB free.

#include "support/rux_runner.h"
#include "support/temp_tree.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using rux::test::contains;
using rux::test::describe;
using rux::test::run_rux;
using rux::test::RuxOptions;
using rux::test::RuxRun;
using rux::test::TempTree;

constexpr std::uint64_t gib = std::uint64_t{1} << 30;
constexpr std::uint64_t size = 4 * gib + 1;

// Bytes set in the sparse file, each at a place where a 31- or 32-bit count would break.
const std::map<std::uint64_t, char> marks = {
    {0, 'a'},          {2147483646, 'b'}, {2147483647, 'c'},
    {2147483648, 'd'}, {4294967295, 'e'}, {4294967296, 'f'},
};

// Reads the file through once, in pieces: false at its first byte that is neither a mark
// where a mark is nor zero elsewhere.
bool holds_the_marks(const std::string& path, std::uint64_t& first_wrong) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    const std::size_t piece = std::size_t{8} << 20;
    std::vector<char> buffer(piece);
    const std::vector<char> zeros(piece, '\0');
    std::uint64_t at = 0;
    bool whole = true;
    for (;;) {
        const ssize_t read = ::read(fd, buffer.data(), buffer.size());
        if (read <= 0) {
            whole = read == 0 && at == size;
            first_wrong = at;
            break;
        }
        const auto got = static_cast<std::size_t>(read);
        // Each mark checked, then taken out, so the rest must be zeros.
        for (auto mark = marks.lower_bound(at); mark != marks.end() && mark->first < at + got;
             ++mark) {
            char& byte = buffer[static_cast<std::size_t>(mark->first - at)];
            if (byte == mark->second)
                byte = '\0';
        }
        if (std::memcmp(buffer.data(), zeros.data(), got) != 0) {
            const auto wrong = std::find_if(buffer.begin(), buffer.begin() + read,
                                            [](char byte) { return byte != '\0'; });
            first_wrong = at + static_cast<std::uint64_t>(wrong - buffer.begin());
            whole = false;
            break;
        }
        at += got;
    }
    ::close(fd);
    return whole;
}

TEST(RuxLargeFiles, AFileOfFourGibAndAByteRoundTripsSealed) {
    TempTree tree;
    struct statvfs disk {};
    ASSERT_EQ(::statvfs(tree.path().c_str(), &disk), 0);
    const std::uint64_t free_bytes = std::uint64_t{disk.f_bavail} * disk.f_frsize;
    if (free_bytes < 12 * gib)
        GTEST_SKIP() << "needs 12 GiB of free disk in " << tree.path() << ", there are "
                     << free_bytes / gib << " GiB";

    const std::string source = tree.make_folder("src") + "/big.bin";
    {
        const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        for (const auto& [offset, byte] : marks)
            ASSERT_EQ(::pwrite(fd, &byte, 1, static_cast<off_t>(offset)), 1);
        ASSERT_EQ(::close(fd), 0);
    }
    RuxOptions options;
    options.input = "pw\n";

    const RuxRun older = run_rux(
        {"merge", "--scrambled", "--password-stdin", tree.path("older.rux"), source}, options);
    EXPECT_EQ(older.exit_code, 2) << describe(older);
    EXPECT_TRUE(contains(older.err, source + " is larger than 2147483647 bytes; ignore it"))
        << older.err;
    EXPECT_FALSE(tree.exists("older.rux"));

    const std::string container = tree.path("big.rux");
    const RuxRun merged = run_rux({"merge", "--password-stdin", container, source}, options);
    ASSERT_EQ(merged.exit_code, 0) << describe(merged);
    fs::remove(source);

    const RuxRun info = run_rux({"info", container});
    EXPECT_TRUE(contains(info.out, "big.bin (4294967297)")) << info.out;
    const RuxRun list = run_rux({"list", "--password-stdin", container}, options);
    EXPECT_EQ(list.exit_code, 0) << describe(list);
    EXPECT_TRUE(contains(list.out, "big.bin\t4294967297")) << list.out;
    const RuxRun json = run_rux({"list", "--json", "--password-stdin", container}, options);
    EXPECT_TRUE(contains(json.out, "\"size\": 4294967297")) << json.out;

    const RuxRun extracted =
        run_rux({"extract", "--password-stdin", container, tree.path("out")}, options);
    ASSERT_EQ(extracted.exit_code, 0) << describe(extracted);
    fs::remove(container);
    const std::string copy = tree.path("out/big.bin");
    EXPECT_EQ(fs::file_size(copy), size);
    std::uint64_t first_wrong = 0;
    EXPECT_TRUE(holds_the_marks(copy, first_wrong)) << "first wrong byte at " << first_wrong;
    fs::remove(copy);
}

} // namespace

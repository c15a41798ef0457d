// `rux mount`: a real FUSE mount of a container, read as any program reads a folder, left as
// a user leaves it (fusermount3 -u, a stop signal), and refused to everyone else.

#include "container_mount.h"
#include "rux/byte_source.h"
#include "rux/sealed/reader.h"
#include "rux/sealed/writer.h"
#include "rux/unique_fd.h"
#include "support/mounts.h"
#include "support/rux_runner.h"
#include "support/temp_tree.h"
#include "support/unprivileged.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using rux::test::contains;
using rux::test::describe;
using rux::test::is_mounted;
using rux::test::run_rux;
using rux::test::RuxOptions;
using rux::test::RuxProcess;
using rux::test::RuxRun;
using rux::test::TempTree;

// The bytes run in a cycle of 256, and 65536 is a multiple of 256, so i * 31 alone would make all
// 64 KiB pieces alike. The term i / 65536 shifts each piece by one: byte 0 is 0, byte 65536 is 1,
// byte 131072 is 2. A read served from a neighbouring piece therefore does not compare equal.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + i / 65536) & 0xFF);
    return bytes;
}

// One way to seal the container the mount tests share: the flags go into the merge command, and
// the name becomes the test's suffix, so it may hold letters, digits and underscores and nothing
// else.
struct Kind {
    const char* name;
    std::vector<std::string> merge_flags;
};

// Merges the same two files once per Kind into c.rux and gives each test an empty folder mnt to
// mount it on. The tests differ in how they mount and how they leave.
class RuxMount : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        // A Failure is true when something went wrong, so this branch is the one where mounting is
        // impossible. A skip here keeps the test body from running, but TearDown still runs.
        if (const rux::Failure missing = rux::mounting_available())
            GTEST_SKIP() << "FUSE cannot be used on this machine: " << missing.message();
        tree.write("d/a.txt", "alpha\n");
        tree.write("d/sub/deeper/big.bin", big);
        std::vector<std::string> args{"merge", "--password-stdin", "--hidden"};
        args.insert(args.end(), GetParam().merge_flags.begin(), GetParam().merge_flags.end());
        // The folder d is the root of what is merged, so its files show up as mnt/a.txt and
        // mnt/sub/deeper/big.bin, without the d.
        args.insert(args.end(), {tree.path("c.rux"), "-r", tree.path("d")});
        RuxOptions options;
        options.input = "pw\n";
        const RuxRun merged = run_rux(args, options);
        ASSERT_EQ(merged.exit_code, 0) << describe(merged);
        tree.make_folder("mnt");
    }
    void TearDown() override {
        // Reached with the mount still there when a test stopped early, or skipped without waiting
        // for the process. The -z detaches it even while something holds it open. It has to happen
        // here, as tree is destroyed after TearDown.
        if (is_mounted(mnt())) {
            EXPECT_EQ(::system(("fusermount3 -u -z " + mnt()).c_str()), 0);
        }
    }

    std::string mnt() const { return tree.path("mnt"); }

    // rux mount in the foreground, until the mount shows.
    std::unique_ptr<RuxProcess> mount_in_foreground() {
        RuxOptions options;
        options.input = "pw\n";
        auto process = std::make_unique<RuxProcess>(
            std::vector<std::string>{"mount", "-f", "-v", "--password-stdin", tree.path("c.rux"),
                                     mnt()},
            options);
        // The caller may read the mount as soon as this returns, so it waits for the message and
        // not for a fixed time. EXPECT and not ASSERT, because ASSERT cannot be used in a function
        // that returns a value. The text after << is evaluated on failure alone, so a good mount
        // is not finished here.
        EXPECT_TRUE(process->wait_for_output("Mounted")) << process->finish().err;
        return process;
    }

    // Reads with a single pread and cuts the result to what came, so a read that stops early shows
    // as a shorter string. At the end of the file, and on a read error, the result is empty; a
    // failed open gives a text that matches none of the expected bytes.
    static std::string read_range(const std::string& path, off_t offset, std::size_t size) {
        std::string bytes(size, '\0');
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0)
            return "open failed";
        const ssize_t got = ::pread(fd, bytes.data(), size, offset);
        ::close(fd);
        bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        return bytes;
    }

    // Filled by the merge in SetUp, which needs big to be built already: member initializers run
    // before it.
    TempTree tree;
    // Five 64 KiB pieces and a part: reads cross their boundaries.
    const std::string big = patterned(5 * 65536 + 1234);
};

TEST_P(RuxMount, ShowsEveryFileReadOnlyUntilUnmounted) {
    const auto process = mount_in_foreground();
    EXPECT_EQ(tree.read("mnt/a.txt"), "alpha\n");
    EXPECT_TRUE(tree.read("mnt/sub/deeper/big.bin") == big);
    // Counted from the file's start: 0 stays in the first 64 KiB, 65535 takes its last byte and
    // 19999 of the next, 131065 takes 7 bytes and then 19993. From 327680 there are 1234 bytes
    // left of the 20000 asked for, and substr stops at the same place as the read.
    for (const off_t offset : {off_t{0}, off_t{65535}, off_t{65536 * 2 - 7}, off_t{5 * 65536}})
        EXPECT_TRUE(read_range(mnt() + "/sub/deeper/big.bin", offset, 20000) ==
                    big.substr(static_cast<std::size_t>(offset), 20000))
            << offset;
    // Ten bytes asked for where one is left gives that one, and at the end itself none: neither is
    // an error.
    EXPECT_EQ(read_range(mnt() + "/sub/deeper/big.bin", static_cast<off_t>(big.size() - 1), 10),
              big.substr(big.size() - 1));
    EXPECT_EQ(read_range(mnt() + "/sub/deeper/big.bin", static_cast<off_t>(big.size()), 10), "");

    struct stat info {};
    ASSERT_EQ(::stat((mnt() + "/a.txt").c_str(), &info), 0);
    // Read permission for the owner alone, and for folders the search bit too, without which
    // nothing below them could be opened.
    EXPECT_EQ(info.st_mode & 07777, 0400u);
    ASSERT_EQ(::stat((mnt() + "/sub").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0500u);
    // errno is checked straight after the open, before another call can change it. EROFS says that
    // the file system as a whole is read-only; EACCES would mean that the mode bits refused.
    EXPECT_LT(::open((mnt() + "/new.txt").c_str(), O_WRONLY | O_CREAT, 0600), 0);
    EXPECT_EQ(errno, EROFS);

    // Without -z this fails while a file in the mount is open, so the reads above must have closed
    // theirs. Being unmounted from outside is a normal end for rux, hence exit code 0.
    EXPECT_EQ(::system(("fusermount3 -u " + mnt()).c_str()), 0);
    const RuxRun run = process->finish();
    EXPECT_EQ(run.exit_code, 0) << describe(run);
    EXPECT_FALSE(is_mounted(mnt()));
}

TEST_P(RuxMount, AStopSignalUnmountsAndLeavesNoMount) {
    const auto process = mount_in_foreground();
    ASSERT_TRUE(is_mounted(mnt()));
    process->send_signal(SIGTERM);
    const RuxRun run = process->finish();
    // The process cleans up first and then still ends by the signal, so whoever started it sees
    // SIGTERM and not an ordinary exit.
    EXPECT_EQ(run.signal, SIGTERM) << describe(run);
    EXPECT_TRUE(contains(run.err, "the container was unmounted")) << run.err;
    EXPECT_FALSE(is_mounted(mnt()));
}

TEST_P(RuxMount, GoesToTheBackgroundOnceMounted) {
    RuxOptions options;
    options.input = "pw\n";
    // No -f, so the command returns while the mount stays. Nothing waits before the checks below:
    // the mount must already be there when the command exits. No process is left in the test's
    // hands, so the mount is ended with fusermount3.
    const RuxRun run = run_rux({"mount", "--password-stdin", tree.path("c.rux"), mnt()}, options);
    ASSERT_EQ(run.exit_code, 0) << describe(run);
    EXPECT_TRUE(is_mounted(mnt()));
    EXPECT_EQ(tree.read("mnt/a.txt"), "alpha\n");
    EXPECT_EQ(::system(("fusermount3 -u " + mnt()).c_str()), 0);
    EXPECT_FALSE(is_mounted(mnt()));
}

// Without allow_other the kernel lets nobody else in, root's tests dropped to user 65534.
TEST_P(RuxMount, AnotherUserCannotEnter) {
    const auto process = mount_in_foreground();
    // Starts as 0, which is also what a successful stat gives, so the check for EACCES passes only
    // if the other user was really turned away.
    int error = 0;
    const std::string refused = rux::test::run_unprivileged(tree.make_folder("other"), [&] {
        struct stat info {};
        error = ::stat((mnt() + "/a.txt").c_str(), &info) == 0 ? 0 : errno;
    });
    // A text here is the reason why the check could not be made as another user. GTEST_SKIP
    // returns from the test at once, so the mount is told to stop before it.
    if (!refused.empty()) {
        process->send_signal(SIGTERM);
        GTEST_SKIP() << refused;
    }
    EXPECT_EQ(error, EACCES);
    process->send_signal(SIGTERM);
    process->finish();
}

INSTANTIATE_TEST_SUITE_P(Kinds, RuxMount,
                         ::testing::Values(Kind{"Scrambled", {"--scrambled"}},
                                           Kind{"Sealed", {"--seal"}}),
                         [](const ::testing::TestParamInfo<Kind>& kind) {
                             return std::string(kind.param.name);
                         });

// A sealed container's pieces open alone: one that does not verify fails with EIO the reads
// that touch it, and only those. The bytes before and after it in its file, and the other
// files, read as they were stored.
TEST(RuxMountSealed, ADamagedPieceFailsOnlyTheReadsThatTouchIt) {
    if (const rux::Failure missing = rux::mounting_available())
        GTEST_SKIP() << "FUSE cannot be used on this machine: " << missing.message();
    TempTree tree;
    // Eight pieces of 64 KiB, so that whole pieces lie on both sides of the damaged one.
    const std::string big = patterned(8 * 65536);
    tree.write("d/a.txt", "alpha\n");
    tree.write("d/big.bin", big);
    RuxOptions options;
    options.input = "pw\n";
    const std::string container = tree.path("c.rux");
    const RuxRun merged =
        run_rux({"merge", "--seal", "--password-stdin", container, "-r", tree.path("d")}, options);
    ASSERT_EQ(merged.exit_code, 0) << describe(merged);

    // Where big.bin's bytes lie, and the piece holding its byte 3 * 65536.
    std::uint64_t stream_start = 0;
    // An offset in the plain stream, which starts with the listing, so the file's bytes do not
    // begin on a piece boundary. The offset in the container is worked out from it below.
    std::uint64_t big_start = 0;
    {
        // The calls return a Failure, so ASSERT_FALSE means success, and they go in this order:
        // header, key, listing. The block closes the container before it is changed.
        rux::FileSource file;
        ASSERT_FALSE(file.open(container));
        rux::sealed::SealedReader reader(file);
        ASSERT_FALSE(reader.read_header());
        ASSERT_FALSE(reader.unlock("pw"));
        ASSERT_FALSE(reader.read_listing());
        const auto& records = reader.listing().records;
        const auto record = std::find_if(records.begin(), records.end(),
                                         [](const auto& r) { return r.stored_name == "big.bin"; });
        ASSERT_NE(record, records.end());
        stream_start = reader.header().length + 32;
        big_start = reader.record_offset(static_cast<std::uint32_t>(record - records.begin()));
    }
    constexpr std::uint64_t piece = 65536;
    // Were big_start 50, this would be 196658 / 65536 = 3, and the piece would hold the file's
    // bytes from 196608 - 50 = 196558 up to 262094. The division rounds down, so first is at or
    // before 3 * 65536.
    const std::uint64_t damaged = (big_start + 3 * piece) / piece;
    // The damaged piece's bytes in big.bin: [first, last).
    const std::uint64_t first = damaged * piece - big_start;
    const std::uint64_t last = first + piece;
    {
        // Flipped, not overwritten: a sealed byte is random, and may already be any value.
        const auto at = static_cast<std::streamoff>(stream_start + damaged * (piece + 16) + 100);
        // A stream must be repositioned between reading and writing, and get() has moved on by
        // one, so seekp goes back to the same byte. The block's end closes the file, which writes
        // the change out before rux opens it.
        std::fstream file(container, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(at);
        const char was = static_cast<char>(file.get());
        file.seekp(at);
        file.put(static_cast<char>(was ^ 1));
    }

    tree.make_folder("mnt");
    const std::string mnt = tree.path("mnt");
    RuxProcess process({"mount", "-f", "-v", "--password-stdin", container, mnt}, options);
    ASSERT_TRUE(process.wait_for_output("Mounted")) << process.finish().err;
    const std::string path = mnt + "/big.bin";
    // Opens the file anew for each read and hands back errno, taken before close, which could
    // overwrite it. A failed open is reported the same way as a failed read.
    const auto read_at = [&](std::uint64_t offset, std::size_t size, int& error) {
        std::string bytes(size, '\0');
        error = 0;
        const int fd = ::open(path.c_str(), O_RDONLY);
        const ssize_t got =
            fd < 0 ? -1 : ::pread(fd, bytes.data(), size, static_cast<off_t>(offset));
        if (got < 0)
            error = errno;
        if (fd >= 0)
            ::close(fd);
        bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        return bytes;
    };
    // The kernel reads whole pages, so the good neighbours are chosen as pages that share no byte
    // with the piece. With first 196558 and last 262094, the page before starts at 192512 - 4096 =
    // 188416 and the page after at 262144. The read across the end wants ten damaged bytes and ten
    // good ones, and fails as a whole.
    const struct {
        const char* name;
        std::uint64_t offset;
        std::size_t size;
        bool fails;
    } reads[] = {
        {"the file's start", 0, 65536, false},
        {"the page before the piece", (first & ~4095u) - 4096, 4096, false},
        {"inside the piece", first + 5000, 100, true},
        {"across its end", last - 10, 20, true},
        {"the page after the piece", (last + 4095) & ~4095u, 4096, false},
        {"the file's end", big.size() - 30000, 30000, false},
        // Once more: what failed is not kept as if it read.
        {"inside the piece again", first + 100, 4096, true},
    };
    for (const auto& r : reads) {
        int error = 0;
        const std::string got = read_at(r.offset, r.size, error);
        if (r.fails) {
            EXPECT_EQ(error, EIO) << r.name;
        } else {
            EXPECT_EQ(error, 0) << r.name;
            EXPECT_TRUE(got == big.substr(r.offset, r.size)) << r.name;
        }
    }
    EXPECT_EQ(tree.read("mnt/a.txt"), "alpha\n");
    process.send_signal(SIGTERM);
    process.finish();
}

// A sealed container of version 1 has no pieces that open alone: refused, saying what to do.
TEST(RuxMountSealed, VersionOneIsRefusedSayingHowToRewriteIt) {
    if (const rux::Failure missing = rux::mounting_available())
        GTEST_SKIP() << "FUSE cannot be used on this machine: " << missing.message();
    TempTree tree;
    tree.make_folder("mnt");
    RuxOptions options;
    options.input = "kit-password\n";
    const std::string container = rux::test::data_path("sealed/v1-good.rux");
    // Run to its end and not as a process to wait for, since a refusal returns by itself. Exit
    // code 2 is also what a refused container gives in the other tests.
    const RuxRun run =
        run_rux({"mount", "-f", "--password-stdin", container, tree.path("mnt")}, options);
    EXPECT_EQ(run.exit_code, 2) << describe(run);
    EXPECT_TRUE(contains(run.err, container +
                                      " cannot be mounted: sealed containers of version 1 are read "
                                      "in order only; rux add or rux remove rewrites one as "
                                      "version 2"))
        << run.err;
    EXPECT_FALSE(is_mounted(tree.path("mnt")));
}

// A part of a stored name longer than a file name may be could never be looked up: left out
// with a message, the rest mounted.
TEST(RuxMountSealed, ANameLongerThanAFileNameMayBeIsLeftOut) {
    if (const rux::Failure missing = rux::mounting_available())
        GTEST_SKIP() << "FUSE cannot be used on this machine: " << missing.message();
    TempTree tree;
    tree.make_folder("mnt");
    // The backslash separates the parts of a stored name, so the last part is 256 bytes, one more
    // than a file name may have. Its folder has no other file, and is expected not to appear
    // either.
    const std::string long_name = "dir\\" + std::string(256, 'n');
    const std::string container = tree.path("long.rux");
    {
        // Written by the sealed writer directly, since a source file with such a name could not be
        // made on disk for rux merge. The sizes 2 and 4 must match the bytes appended below, in
        // the same order.
        const rux::sealed::Listing listing{"long", {{"ok.txt", 2}, {long_name, 4}}};
        rux::UniqueFd fd(::open(container.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        ASSERT_TRUE(fd);
        // The writer uses the descriptor and the listing until finish(), so both are declared
        // before it and outlive it. Each file is its bytes, then end_record().
        rux::sealed::SealedWriter writer(rux::sealed::file_sink(fd.get()));
        ASSERT_FALSE(writer.begin({"pw", 0, &listing, std::nullopt, 0}));
        for (const std::string bytes : {"ok", "long"}) {
            ASSERT_FALSE(
                writer.append({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
            ASSERT_FALSE(writer.end_record());
        }
        ASSERT_FALSE(writer.finish());
    }
    RuxOptions options;
    options.input = "pw\n";
    RuxProcess process({"mount", "-f", "-v", "--password-stdin", container, tree.path("mnt")},
                       options);
    ASSERT_TRUE(process.wait_for_output("Mounted")) << process.finish().err;
    EXPECT_EQ(tree.read("mnt/ok.txt"), "ok");
    EXPECT_FALSE(fs::exists(tree.path("mnt/dir")));
    process.send_signal(SIGTERM);
    const RuxRun run = process.finish();
    EXPECT_TRUE(contains(run.err, long_name + " has a name longer than 255 bytes")) << run.err;
}

// What the listing refuses is refused before mounting; names that are not safe as paths are
// left out with the export's words.
TEST(RuxMountHostile, RefusedContainersAndUnsafeNames) {
    if (const rux::Failure missing = rux::mounting_available())
        GTEST_SKIP() << "FUSE cannot be used on this machine: " << missing.message();
    TempTree tree;
    tree.make_folder("mnt");
    RuxOptions options;
    options.input = "\n";
    const RuxRun bad = run_rux(
        {"mount", "-f", "--password-stdin", rux::test::data_path("bad-size.rux"), tree.path("mnt")},
        options);
    EXPECT_EQ(bad.exit_code, 2) << describe(bad);
    EXPECT_FALSE(is_mounted(tree.path("mnt")));

    RuxProcess hostile({"mount", "-f", "-v", "--password-stdin",
                        rux::test::data_path("hostile-names.rux"), tree.path("mnt")},
                       options);
    ASSERT_TRUE(hostile.wait_for_output("Mounted")) << hostile.finish().err;
    EXPECT_EQ(tree.read("mnt/good.txt"), "fine");
    // Looks at the first entry the folder gives, which fails if an unsafe name comes before
    // good.txt.
    EXPECT_EQ(fs::directory_iterator(tree.path("mnt"))->path().filename(), "good.txt");
    hostile.send_signal(SIGTERM);
    // The messages are read after the process has ended, when all it wrote has been collected.
    const RuxRun run = hostile.finish();
    EXPECT_TRUE(contains(run.err, "..\\escape1.txt is not a safe file name; ignore it")) << run.err;
}

} // namespace

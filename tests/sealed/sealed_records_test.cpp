// A sealed container read by offset through the seam, as the mount reads it: from a real
// file, any range of any record, from many threads at once, with a piece that does not verify
// failing only the reads that touch it, every time. Version 1 and a pipe read in order only,
// and say so.

#include "rux/open_container.h"
#include "sealed_support.h"
#include "support/temp_tree.h"

#include <atomic>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace rux::test {
namespace {

const std::string password = "correct horse";

// a ends inside piece 1, b fills more than two pieces, c is empty, d is one byte, e ends the
// stream in its final piece.
const std::vector<PlainFile> files = {
    {"a.txt", patterned_text(70'000, 1)},
    {"dir\\b.bin", patterned_text(150'000, 2)},
    {"c.txt", ""},
    {"d.txt", "d"},
    {"dir\\sub\\e.bin", patterned_text(40'000, 3)},
};

// The listing: 9 bytes, then 2 + name + 8 a record.
std::size_t plain_start(std::size_t k) {
    std::size_t offset = 2 + 3 + 4;
    for (const PlainFile& file : files)
        offset += 2 + file.stored_name.size() + 8;
    for (std::size_t i = 0; i < k; ++i)
        offset += files[i].contents.size();
    return offset;
}

class SealedRecords : public ::testing::Test {
protected:
    static void SetUpTestSuite() { container_ = new Bytes(seal(files, {.password = password})); }
    static void TearDownTestSuite() {
        delete container_;
        container_ = nullptr;
    }

    // The container (or bytes given) in a file, opened and unlocked as a caller does.
    std::unique_ptr<UnlockedContainer> open(const Bytes& bytes,
                                            const std::string& pass = password) {
        const std::string path = tree.write("c.rux", std::string(bytes.begin(), bytes.end()));
        ContainerFailure failure;
        const auto locked = LockedContainer::open(path, failure);
        EXPECT_TRUE(locked) << failure.message();
        std::unique_ptr<UnlockedContainer> contents;
        if (locked) {
            EXPECT_FALSE(locked->unlock(pass));
            EXPECT_FALSE(locked->open_contents(contents));
        }
        return contents;
    }

    static std::string read(const RecordReader& records, std::size_t record, std::uint64_t offset,
                            std::size_t size, Failure* failure = nullptr) {
        std::string bytes(size, '\0');
        std::size_t got = 0;
        Failure read = records.read(
            record, offset, {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()}, got);
        if (failure != nullptr)
            *failure = std::move(read);
        else
            EXPECT_FALSE(read) << read.message();
        bytes.resize(got);
        return bytes;
    }

    static Bytes* container_;
    TempTree tree;
};

Bytes* SealedRecords::container_ = nullptr;

TEST_F(SealedRecords, AnyRangeOfAnyRecordReadsAsStored) {
    const auto opened = open(*container_);
    ASSERT_TRUE(opened);
    const RecordReader* records = opened->record_reader();
    ASSERT_NE(records, nullptr);
    const struct {
        const char* name;
        std::size_t record;
        std::uint64_t offset;
        std::size_t size;
    } cases[] = {
        {"a whole", 0, 0, 70'000},
        {"a across its piece's end", 0, 65'000, 2'000},
        {"b across two pieces' ends", 1, 1'000, 140'000},
        {"b's last byte", 1, 149'999, 1},
        {"past b's end", 1, 149'990, 100},
        {"at b's end", 1, 150'000, 10},
        {"c, empty", 2, 0, 10},
        {"d", 3, 0, 1},
        {"e in the final piece", 4, 30'000, 20'000},
        {"nothing asked", 4, 0, 0},
    };
    // Twice: the second time from the pieces kept, in another order.
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const auto& c = cases[round == 0 ? i : std::size(cases) - 1 - i];
            const std::string& contents = files[c.record].contents;
            const std::string expected =
                c.offset >= contents.size() ? "" : contents.substr(c.offset, c.size);
            EXPECT_TRUE(read(*records, c.record, c.offset, c.size) == expected)
                << c.name << ", round " << round;
        }
    }
}

// The pieces kept are shared between readers: every thread gets its own range's bytes.
TEST_F(SealedRecords, ManyThreadsReadAtOnce) {
    const auto opened = open(*container_);
    ASSERT_TRUE(opened);
    const RecordReader* records = opened->record_reader();
    ASSERT_NE(records, nullptr);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(t);
            for (int i = 0; i < 300; ++i) {
                const std::size_t record = random() % files.size();
                const std::string& contents = files[record].contents;
                const std::uint64_t offset = contents.empty() ? 0 : random() % contents.size();
                const std::size_t size = 1 + random() % 140'000;
                std::string bytes(size, '\0');
                std::size_t got = 0;
                const Failure failure = records->read(
                    record, offset, {reinterpret_cast<std::uint8_t*>(bytes.data()), size}, got);
                bytes.resize(got);
                if (failure ||
                    bytes != contents.substr(std::min<std::size_t>(offset, contents.size()), size))
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Piece 2 (plain bytes 131 072 to 196 607) lies inside b: b's reads fail where they reach it,
// again each time (it is never kept), and everything else reads.
TEST_F(SealedRecords, ADamagedPieceFailsOnlyTheReadsThatTouchIt) {
    Bytes damaged = *container_;
    MemorySource source(*container_);
    sealed::SealedReader header(source);
    ASSERT_FALSE(header.read_header());
    damaged[v2_stream_start(header.header().length) + 2 * (sealed::piece_size + 16) + 300] ^= 4;
    const auto opened = open(damaged);
    ASSERT_TRUE(opened);
    const RecordReader* records = opened->record_reader();
    ASSERT_NE(records, nullptr);
    const std::uint64_t first = 2 * sealed::piece_size - plain_start(1); // in b
    const std::string& b = files[1].contents;
    for (int round = 0; round < 2; ++round) {
        Failure failure;
        read(*records, 1, first - 10, 20, &failure);
        EXPECT_EQ(failure.message(),
                  opened->name() + ": The sealed container is damaged: piece 3 does not verify.")
            << round;
        read(*records, 1, first + 1000, 1, &failure);
        EXPECT_TRUE(failure) << round;
        EXPECT_TRUE(read(*records, 1, 0, first) == b.substr(0, first)) << round;
        EXPECT_TRUE(read(*records, 1, first + sealed::piece_size, 1000) ==
                    b.substr(first + sealed::piece_size, 1000))
            << round;
        EXPECT_TRUE(read(*records, 0, 0, 70'000) == files[0].contents) << round;
        EXPECT_TRUE(read(*records, 4, 0, 40'000) == files[4].contents) << round;
    }
}

// Where the file ends early, the reads past it say so.
TEST_F(SealedRecords, AReadPastWhereTheFileWasCutSaysItIsCutShort) {
    const Bytes cut(container_->begin(), container_->end() - 1000);
    const auto opened = open(cut);
    ASSERT_TRUE(opened);
    const RecordReader* records = opened->record_reader();
    ASSERT_NE(records, nullptr);
    Failure failure;
    read(*records, 4, 39'990, 10, &failure);
    EXPECT_EQ(failure.message(),
              opened->name() + ": The sealed container is damaged: it is cut short.");
    // The final piece holds b's last 23 489 bytes and e: the rest reads.
    EXPECT_TRUE(read(*records, 0, 0, 70'000) == files[0].contents);
    EXPECT_TRUE(read(*records, 1, 0, 100'000) == files[1].contents.substr(0, 100'000));
}

// Memory read by offset, each read counted: how many pieces were opened.
class CountingSource final : public ContainerSource {
public:
    explicit CountingSource(std::span<const std::uint8_t> bytes) : bytes_(bytes), source_(bytes) {}
    ByteSource& from_start() override {
        source_ = Counted(bytes_, reads);
        return source_;
    }
    const std::string& name() const override { return name_; }
    std::atomic<int> reads{0};

private:
    class Counted final : public ByteSource, public PositionedSource {
    public:
        Counted(std::span<const std::uint8_t> bytes, std::atomic<int>& reads)
            : memory_(bytes), reads_(&reads) {}
        explicit Counted(std::span<const std::uint8_t> bytes) : memory_(bytes) {}
        std::size_t read(std::uint8_t* buffer, std::size_t size) override {
            return memory_.read(buffer, size);
        }
        std::int64_t skip(std::int64_t count) override { return memory_.skip(count); }
        const Failure& failure() const override { return memory_.failure(); }
        const PositionedSource* positioned() const override { return this; }
        Failure read_at(std::uint64_t offset, std::span<std::uint8_t> bytes,
                        std::size_t& got) const override {
            if (reads_ != nullptr)
                ++*reads_;
            return memory_.read_at(offset, bytes, got);
        }
        std::uint64_t length() const override { return memory_.length(); }

    private:
        MemorySource memory_;
        std::atomic<int>* reads_ = nullptr;
    };

    std::span<const std::uint8_t> bytes_;
    Counted source_;
    std::string name_ = "memory";
};

// The mount reads 128 KiB at a time, so one read ends inside the piece the next begins in:
// that piece is opened once, not for each read.
TEST_F(SealedRecords, ReadsThatShareAPieceOpenItOnce) {
    const Bytes one =
        seal({{"big.bin", patterned_text(5 * sealed::piece_size, 4)}}, {.password = password});
    auto source = std::make_unique<CountingSource>(one);
    CountingSource& counting = *source;
    ContainerFailure failure;
    const auto locked = LockedContainer::open(std::move(source), failure);
    ASSERT_TRUE(locked) << failure.message();
    ASSERT_FALSE(locked->unlock(password));
    std::unique_ptr<UnlockedContainer> opened;
    ASSERT_FALSE(locked->open_contents(opened));
    const RecordReader* records = opened->record_reader();
    ASSERT_NE(records, nullptr);
    counting.reads = 0;
    // The record starts 26 bytes into the stream: each read touches three pieces, the third
    // of the first read being the first of the second.
    constexpr std::size_t read_size = 128 * 1024;
    EXPECT_EQ(read(*records, 0, 0, read_size).size(), read_size);
    EXPECT_EQ(read(*records, 0, read_size, read_size).size(), read_size);
    EXPECT_EQ(counting.reads.load(), 5);
}

// Version 1's stream opens only in order, and so does a pipe: no reader by offset, and why.
TEST_F(SealedRecords, VersionOneAndAPipeReadInOrderOnly) {
    const auto v1 = open(seal_v1(files, {.password = password}));
    ASSERT_TRUE(v1);
    EXPECT_EQ(v1->record_reader(), nullptr);
    EXPECT_EQ(v1->why_in_order_only(), "sealed containers of version 1 are read in order only; "
                                       "rux add or rux remove rewrites one as version 2");

    class Piped final : public ContainerSource {
    public:
        explicit Piped(std::span<const std::uint8_t> bytes) : bytes_(bytes), pipe_(bytes) {}
        ByteSource& from_start() override {
            pipe_ = PipeSource(bytes_);
            return pipe_;
        }
        const std::string& name() const override { return name_; }

    private:
        std::span<const std::uint8_t> bytes_;
        PipeSource pipe_;
        std::string name_ = "standard input";
    };
    ContainerFailure failure;
    const auto locked = LockedContainer::open(std::make_unique<Piped>(*container_), failure);
    ASSERT_TRUE(locked) << failure.message();
    ASSERT_FALSE(locked->unlock(password));
    std::unique_ptr<UnlockedContainer> piped;
    ASSERT_FALSE(locked->open_contents(piped));
    EXPECT_EQ(piped->record_reader(), nullptr);
    EXPECT_EQ(piped->why_in_order_only(),
              "a sealed container that is not in a regular file is read in order only");
}

} // namespace
} // namespace rux::test

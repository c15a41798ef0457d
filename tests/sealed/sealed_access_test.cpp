// Version 2 read and written on several threads, and read by offset: the same bytes as on one
// thread, each piece verified before any of its bytes is given, damage failing only the reads
// that touch it, and sizes and offsets past 32 bits.

#include "sealed_support.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>

namespace rux::test {
namespace {

using namespace rux::sealed;

const std::string password = "correct horse";

// Four records over five pieces, one of them empty: a (100 000 bytes), b (0), c (150 000),
// d (70 000). The listing takes 9 + 4 * 11 = 53 bytes.
class SealedRandomAccess : public ::testing::Test {
protected:
    // The container and its key are made once and shared by every test of the suite, so a test
    // that needs damaged bytes changes a copy and leaves container_ as it is. Keeping the file key
    // lets each Opened unlock with it instead of going through the password again.
    static void SetUpTestSuite() {
        container_ = new Bytes(seal(files(), {.password = password}));
        key_ = new FileKey(key_of(*container_, password));
    }
    static void TearDownTestSuite() {
        delete container_;
        delete key_;
    }
    static std::vector<PlainFile> files() {
        return {{"a", patterned_text(100'000, 1)},
                {"b", ""},
                {"c", patterned_text(150'000, 2)},
                {"d", patterned_text(70'000, 3)}};
    }
    // A reader of bytes, opened up to its listing.
    struct Opened {
        // The steps must run in this order: header, unlock, listing. They are checked with EXPECT
        // because gtest's ASSERT macros return from the function, which a constructor does not
        // allow; a failed step is recorded and the test goes on.
        explicit Opened(const Bytes& bytes) : source(bytes), reader(source) {
            EXPECT_FALSE(reader.read_header());
            EXPECT_FALSE(reader.unlock(*key_));
            EXPECT_FALSE(reader.read_listing());
        }
        // source stands before reader because members are built in order of declaration and reader
        // is built on source; on the way out reader goes first, while its source still exists.
        MemorySource source;
        SealedReader reader;
    };
    // Returns only the bytes the reader counted, also when the read fails, so a caller can check
    // what came before the failing piece. Without a failure pointer, the read is expected to
    // succeed; with one, the result is handed over and the caller must judge it.
    static std::string read_range(const SealedReader& reader, std::uint32_t record,
                                  std::uint64_t offset, std::size_t size,
                                  SealedFailure* failure = nullptr) {
        // The fill makes a byte that is counted in got but was never written show up as 0xEE in
        // the returned string.
        Bytes out(size, 0xEE);
        std::size_t got = 0;
        SealedFailure result = reader.read_record(record, offset, out, got);
        EXPECT_LE(got, size);
        if (failure)
            *failure = std::move(result);
        else
            EXPECT_FALSE(result) << result.message();
        return std::string(out.begin(), out.begin() + static_cast<long>(got));
    }
    std::size_t header_length() const { return Opened(*container_).reader.header().length; }

    static Bytes* container_;
    static FileKey* key_;
    // Built again for each test from the same sizes and seeds as the sealed files; the comparisons
    // rely on patterned_text giving the same text for the same arguments.
    const std::vector<PlainFile> expected = files();
};

Bytes* SealedRandomAccess::container_ = nullptr;
FileKey* SealedRandomAccess::key_ = nullptr;

TEST_F(SealedRandomAccess, GivesTheSameBytesAsReadingInOrder) {
    Opened opened(*container_);
    const SealedReader& reader = opened.reader;
    ASSERT_TRUE(reader.random_access());
    EXPECT_EQ(reader.piece_count(), 5u);
    // 320 053 plain bytes are four full pieces of 65 536 (262 144) and a final one of 57 909,
    // hence five pieces.
    EXPECT_EQ(reader.plain_length(), 53u + 320'000u);
    EXPECT_EQ(reader.record_offset(0), 53u);
    EXPECT_EQ(reader.record_offset(1), 100'053u);
    // b is empty, so c starts at the same place as b. Index 4, one past the last record, is
    // accepted below and gives the end of the plain stream.
    EXPECT_EQ(reader.record_offset(2), 100'053u);
    EXPECT_EQ(reader.record_offset(3), 250'053u);
    EXPECT_EQ(reader.record_offset(4), reader.plain_length());
    // Offsets count from the start of the record, pieces from the start of the listing. Piece 0
    // holds 65 536 - 53 = 65 483 bytes of a, so 20 bytes from 65 473 take ten from each side of
    // the boundary. c starts at plain 100 053, so its byte 131 072 - 100 053 = 31 019 is the first
    // of piece 2.
    const struct {
        const char* name;
        std::uint32_t record;
        std::uint64_t offset;
        std::size_t size;
    } cases[] = {
        {"a whole", 0, 0, 100'000},
        {"a's first byte", 0, 0, 1},
        {"a across the first boundary", 0, piece_size - 53 - 10, 20},
        {"a's last byte", 0, 99'999, 1},
        {"a's last bytes, asked for more", 0, 99'990, 1000},
        {"c across two boundaries", 2, 1000, 140'000},
        {"c from a piece's first byte", 2, 2 * piece_size - 100'053, 10},
        {"d up to the container's last byte", 3, 69'000, 1000},
        {"d's last byte", 3, 69'999, 1},
        {"d past its end", 3, 70'000, 10},
        {"b, which is empty", 1, 0, 10},
        {"nothing asked", 2, 5, 0},
    };
    for (const auto& c : cases) {
        const std::string& whole = expected[c.record].contents;
        // A read is expected to be clipped at its record's end and never to run on into the next
        // record: 1000 bytes asked at 99 990 of a give 10. substr clips the same way, but throws
        // for a start past the end, so that case is answered first.
        const std::string want = c.offset >= whole.size()
                                     ? ""
                                     : whole.substr(static_cast<std::size_t>(c.offset), c.size);
        EXPECT_EQ(read_range(reader, c.record, c.offset, c.size), want) << c.name;
    }
}

TEST_F(SealedRandomAccess, OpensOnePieceAlone) {
    Opened opened(*container_);
    const SealedReader& reader = opened.reader;
    Bytes plain(piece_size);
    std::string stream;
    for (std::uint64_t index = 0; index < reader.piece_count(); ++index) {
        std::size_t length = 0;
        ASSERT_FALSE(reader.open_piece(index, plain, length)) << index;
        // Only the last index may give a short piece: 320 053 - 4 * 65 536 = 57 909 bytes.
        EXPECT_EQ(length, index + 1 < reader.piece_count() ? piece_size : 320'053 - 4 * piece_size);
        stream.append(plain.begin(), plain.begin() + static_cast<long>(length));
    }
    std::string contents;
    for (const PlainFile& file : expected)
        contents += file.contents;
    // Past the 53 listing bytes the records lie end to end with nothing between them, so the
    // opened pieces joined must equal the contents joined.
    EXPECT_EQ(stream.substr(53), contents);
    std::size_t length = 0;
    // Pieces are numbered 0 to 4 and records 0 to 3, so 5 here and record 4 below are each one
    // past the last. Both are reported as out_of_order, while a read of no bytes from a real
    // record succeeds.
    EXPECT_EQ(reader.open_piece(5, plain, length).problem(), Problem::out_of_order);
    EXPECT_EQ(read_range(reader, 0, 0, 0), "");
    SealedFailure failure;
    read_range(reader, 4, 0, 10, &failure);
    EXPECT_EQ(failure.problem(), Problem::out_of_order);
}

// Piece 2 (plain bytes 131 072 to 196 607) is damaged: a's and d's reads still work, c's
// reads fail only where they reach it, with what came before it given and counted.
TEST_F(SealedRandomAccess, ADamagedPieceFailsOnlyTheReadsThatTouchIt) {
    Bytes damaged = *container_;
    // A sealed piece takes 16 bytes more than its plain text, so piece 2 starts two strides of 65
    // 552 after the stream's start. One flipped bit inside it is enough.
    damaged[v2_stream_start(header_length()) + 2 * (piece_size + 16) + 500] ^= 0x10;
    Opened opened(damaged);
    const SealedReader& reader = opened.reader;
    // a lies in pieces 0 and 1, and d, from plain 250 053 on, in pieces 3 and 4; neither read
    // needs piece 2.
    EXPECT_EQ(read_range(reader, 0, 0, 100'000), expected[0].contents);
    EXPECT_EQ(read_range(reader, 3, 0, 70'000), expected[3].contents);
    // c starts at 100 053; its bytes up to 31 018 lie in piece 1.
    EXPECT_EQ(read_range(reader, 2, 0, 31'019), expected[2].contents.substr(0, 31'019));
    SealedFailure failure;
    // Bytes 31 000 to 31 018 of c are the last 19 of piece 1, and the other 81 asked for lie in
    // the damaged piece. The message counts pieces from 1, so index 2 is called piece 3.
    const std::string before = read_range(reader, 2, 31'000, 100, &failure);
    EXPECT_EQ(failure.problem(), Problem::damaged);
    EXPECT_EQ(failure.message(), "The sealed container is damaged: piece 3 does not verify.");
    EXPECT_EQ(failure.record(), 2u);
    EXPECT_EQ(before, expected[2].contents.substr(31'000, 19));
    read_range(reader, 2, 40'000, 1, &failure);
    EXPECT_EQ(failure.problem(), Problem::damaged);
    // c's byte 96 555 is plain 196 608, the first byte of piece 3, so this read starts just after
    // the damage.
    EXPECT_EQ(read_range(reader, 2, 96'555, 1000), expected[2].contents.substr(96'555, 1000))
        << "piece 3 on";
}

// The final piece alone is opened by offset too: a byte after it or a cut in it fail it.
TEST_F(SealedRandomAccess, TheFinalPieceChecksTheFileEndsWithIt) {
    for (const bool longer : {true, false}) {
        Bytes changed = *container_;
        if (longer)
            changed.push_back(0);
        else
            changed.pop_back();
        Opened opened(changed);
        SealedFailure failure;
        read_range(opened.reader, 3, 69'999, 1, &failure);
        EXPECT_EQ(failure.message(), longer ? "The sealed container is damaged: bytes follow its "
                                              "final piece."
                                            : "The sealed container is damaged: it is cut short.");
        // d's first 100 bytes lie in piece 3, not in the final piece, so the wrong file end does
        // not affect them.
        EXPECT_EQ(read_range(opened.reader, 3, 0, 100), expected[3].contents.substr(0, 100));
    }
}

TEST_F(SealedRandomAccess, ManyThreadsReadAtOnceAndAlongsideTheReadingInOrder) {
    Opened opened(*container_);
    const SealedReader& reader = opened.reader;
    // The threads only count their mismatches here; the main thread checks the count after joining
    // them.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Each thread has its own fixed seed, so it asks for the same ranges in every run,
            // though the interleaving differs. Values are taken from shifted state because the low
            // bits of such a generator repeat after a few steps.
            std::uint32_t state = t * 7919 + 1;
            for (int i = 0; i < 200; ++i) {
                state = state * 1103515245u + 12345u;
                const std::uint32_t record = (state >> 8) % 4;
                const std::string& whole = expected[record].contents;
                // b is empty: the test avoids a remainder by zero and reads it at offset 0, where
                // no bytes are expected.
                const std::uint64_t offset = whole.empty() ? 0 : (state >> 4) % whole.size();
                // Sizes run from 1 to 90 000 and often reach past the record's end; the reader and
                // substr must then clip alike.
                const std::size_t size = 1 + (state >> 12) % 90'000;
                Bytes out(size);
                std::size_t got = 0;
                if (reader.read_record(record, offset, out, got) ||
                    std::string(out.begin(), out.begin() + static_cast<long>(got)) !=
                        (whole.empty() ? "" : whole.substr(offset, size)))
                    ++wrong;
            }
        });
    // From here the same reader is also read in order, on two workers, while the eight threads
    // call read_record through the const reference. Neither kind of reading may disturb the
    // other's position or bytes.
    opened.reader.set_threads(2);
    std::vector<std::string> in_order(4);
    for (;;) {
        ContentsPart part;
        ASSERT_FALSE(opened.reader.next(part));
        if (part.end)
            break;
        // Parts are joined per record in the order they come, so a part lost, repeated or out of
        // place makes the final comparison fail. b's string just stays empty.
        in_order[part.record].append(part.bytes.begin(), part.bytes.end());
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(in_order[i], expected[i].contents);
    EXPECT_EQ(read_range(reader, 2, 0, 10), expected[2].contents.substr(0, 10))
        << "still open after the reading in order ended";
}

TEST(SealedRandomAccessRefused, ForVersion1AndForAPipe) {
    const Bytes v1 = seal_v1({{"a", "alpha"}}, {.password = password});
    const Bytes v2 = seal({{"a", "alpha"}}, {.password = password});
    // Two separate reasons for refusal: version 1 even from memory, which can be read by offset,
    // and version 2 when its source is a pipe.
    for (const bool pipe : {false, true}) {
        const Bytes& container = pipe ? v2 : v1;
        MemorySource memory(container);
        PipeSource piped(container);
        SealedReader reader(pipe ? static_cast<ByteSource&>(piped) : memory);
        ASSERT_FALSE(reader.read_header());
        ASSERT_FALSE(reader.unlock(password));
        ASSERT_FALSE(reader.read_listing());
        EXPECT_FALSE(reader.random_access());
        Bytes out(5);
        // Starting from 99 shows that a refused read sets the count to 0 itself.
        std::size_t got = 99;
        const SealedFailure failure = reader.read_record(0, 0, out, got);
        EXPECT_EQ(failure.problem(), Problem::no_random_access);
        EXPECT_EQ(got, 0u);
        std::size_t length = 99;
        EXPECT_EQ(reader.open_piece(0, out, length).problem(), Problem::no_random_access);
        // Read in order, both still give everything.
        ContentsPart part;
        // The refused calls must not have used up or ended the reading in order: its first part
        // still holds all five bytes.
        ASSERT_FALSE(reader.next(part));
        EXPECT_EQ(std::string(part.bytes.begin(), part.bytes.end()), "alpha");
    }
}

// Sealed on worker threads, every piece is what sealing it alone gives (the document's
// rules, applied here piece by piece); read on worker threads, every part is what reading on
// one thread gives. Run these many times in a row.
TEST(SealedThreads, WritingOnWorkersGivesTheBytesOfWritingOnOne) {
    const std::vector<PlainFile> files = {{"a", patterned_text(20 * piece_size + 7, 4)},
                                          {"b", ""},
                                          {"c", patterned_text(3 * piece_size, 5)}};
    for (const unsigned threads : {1u, 2u, 4u, 8u}) {
        const Bytes container = seal(files, {.password = password, .threads = threads});
        const FileKey key = key_of(container, password);
        const Reading reading = read_all(container, with_key(key));
        ASSERT_FALSE(reading.failure) << reading.failure.message();
        const std::vector<V2Piece> pieces = open_pieces_v2(container, reading.header.length, key);
        // The listing takes 9 + 3 * 11 = 42 bytes and the contents 23 pieces and 7 bytes, so 49
        // bytes are left over for a 24th piece.
        EXPECT_EQ(pieces.size(), 24u);
        // The containers are not compared with each other. Each is opened into its plain pieces,
        // sealed again piece by piece under its own key, and must come out byte for byte the same,
        // whatever the number of threads.
        EXPECT_EQ(with_pieces_v2(container, reading.header.length, key, pieces), container)
            << threads << " threads";
        EXPECT_EQ(reading.contents[0], files[0].contents);
        EXPECT_EQ(reading.contents[2], files[2].contents);
    }
}

TEST(SealedThreads, ReadingOnWorkersGivesThePartsOfReadingOnOne) {
    // 42 bytes of listing and these contents make 41 full pieces and 45 bytes, 42 pieces in all,
    // so even 40 workers have fewer than one piece each to spare. The one-byte b lies between two
    // larger records.
    const std::vector<PlainFile> files = {{"a", patterned_text(40 * piece_size + 3, 6)},
                                          {"b", "x"},
                                          {"c", patterned_text(piece_size - 1, 7)}};
    const Bytes container = seal(files, {.password = password});
    const FileKey key = key_of(container, password);
    const Reading one = read_all(container, with_key(key));
    ASSERT_FALSE(one.failure) << one.failure.message();
    for (const unsigned threads : {1u, 2u, 4u, 8u, 40u}) {
        const Reading many = read_all(container, with_key(key), {threads, true});
        EXPECT_FALSE(many.failure) << many.failure.message();
        EXPECT_TRUE(many.ended);
        // Comparing parts as well as contents requires the same division into parts in the same
        // order, not just the same bytes in total.
        EXPECT_EQ(many.parts, one.parts) << threads << " threads";
        EXPECT_EQ(many.contents, one.contents) << threads << " threads";
    }
}

// A reader or a writer given up half-way stops its workers and goes.
TEST(SealedThreads, StoppingHalfWayEndsTheWorkers) {
    const std::string contents = patterned_text(60 * piece_size, 8);
    const Bytes container = seal({{"a", contents}}, {.password = password});
    const FileKey key = key_of(container, password);
    for (int round = 0; round < 10; ++round) {
        // source is declared before reader so that it outlives it: the reader's workers may still
        // be reading from it when the reader is destroyed at the end of the round.
        MemorySource source(container);
        SealedReader reader(source);
        reader.set_threads(4);
        ASSERT_FALSE(reader.read_header());
        ASSERT_FALSE(reader.unlock(key));
        ASSERT_FALSE(reader.read_listing());
        // Round 0 gives the reader up right after the listing, and later rounds after one to nine
        // parts, so destruction meets the workers at different stages.
        for (int i = 0; i < round; ++i) {
            ContentsPart part;
            ASSERT_FALSE(reader.next(part));
        }
    }
    Listing listing{"box", {{"a", contents.size()}}};
    // The listing promises 60 pieces of contents, but round r appends only 5 * r of them, 45 at
    // most, and the writer is destroyed without end_record or finish. listing lives outside the
    // loop because begin is given its address.
    for (int round = 0; round < 10; ++round) {
        SealedWriter writer([](std::span<const std::uint8_t>) { return Failure(); });
        ASSERT_FALSE(writer.begin({password, 0, &listing, std::nullopt, 4}));
        ASSERT_FALSE(writer.append({reinterpret_cast<const std::uint8_t*>(contents.data()),
                                    static_cast<std::size_t>(round) * 5 * piece_size}));
    }
}

// A record past 4 GiB, made and checked on the fly, never held whole: sealed on workers
// into a pipe read in order on another thread, and kept in part for reading by offset.
constexpr std::uint64_t big_size = (std::uint64_t{1} << 32) + 1;

// The byte at offset i of the big record: each 8-byte word differs, high bits included.
void big_bytes(std::uint64_t offset, std::uint8_t* out, std::size_t size) {
    // Each byte depends on its offset alone, so writer, reader and the later reads by offset can
    // each produce any range without holding the record. Multiplying by an odd number modulo 2^64
    // maps different word numbers to different words, so bytes taken from a wrong place are
    // noticed. Bytes are taken lowest first: offset 0 gives 0x15, offset 7 gives 0x9E.
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint64_t at = offset + i;
        const std::uint64_t word = (at / 8 + 1) * 0x9E37'79B9'7F4A'7C15ull;
        out[i] = static_cast<std::uint8_t>(word >> (8 * (at % 8)));
    }
}

// Bytes handed from the writer's thread to the reader's, at most a few MiB at a time.
class Channel final : public ByteSource {
public:
    void put(std::span<const std::uint8_t> bytes) {
        std::unique_lock lock(mutex_);
        // The limit is tested before the chunk is added, so the queue can pass 16 MiB by one
        // chunk, and a chunk larger than the limit still gets through. After close() nothing waits
        // here.
        changed_.wait(lock, [&] { return held_ < (std::size_t{16} << 20) || closed_; });
        chunks_.emplace_back(bytes.begin(), bytes.end());
        held_ += bytes.size();
        changed_.notify_all();
    }
    void close() {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    // Blocks until size bytes are there or the channel is closed and drained, so a short count
    // means the end of the stream and not that the writer is slow.
    std::size_t read(std::uint8_t* buffer, std::size_t size) override {
        std::size_t done = 0;
        std::unique_lock lock(mutex_);
        while (done < size) {
            changed_.wait(lock, [&] { return !chunks_.empty() || closed_; });
            // The wait ended with nothing queued, so the channel is closed; chunks still queued at
            // close() are given out before this is reached.
            if (chunks_.empty())
                break;
            Bytes& front = chunks_.front();
            // taken_ is how much of the front chunk has been given out, so reads need not match
            // the chunks put in: a 16-byte read from a chunk of 65 552 leaves it in front with
            // taken_ at 16, and a large read goes on into the next chunk.
            const std::size_t taken = std::min(size - done, front.size() - taken_);
            std::memcpy(buffer + done, front.data() + taken_, taken);
            done += taken;
            taken_ += taken;
            held_ -= taken;
            if (taken_ == front.size()) {
                chunks_.pop_front();
                taken_ = 0;
            }
            // held_ has gone down, so a put() waiting for room may go on. Both sides wait on the
            // same condition variable.
            changed_.notify_all();
        }
        return done;
    }
    std::int64_t skip(std::int64_t count) override { return skip_by_reading(*this, count); }
    const rux::Failure& failure() const override { return failure_; }
    rux::Failure failure_;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Bytes> chunks_;
    std::size_t taken_ = 0;
    std::size_t held_ = 0;
    bool closed_ = false;
};

// The container's bytes where they were kept (header, commitment, a few pieces), zeros
// elsewhere: enough to read by offset what lies in the kept pieces.
class KeptParts final : public ByteSource, public PositionedSource {
public:
    std::size_t read(std::uint8_t* buffer, std::size_t size) override {
        std::size_t got = 0;
        (void)read_at(position_, {buffer, size}, got);
        position_ += got;
        return got;
    }
    std::int64_t skip(std::int64_t count) override { return skip_by_reading(*this, count); }
    const rux::Failure& failure() const override { return failure_; }
    rux::Failure failure_;
    const PositionedSource* positioned() const override { return this; }
    // Does not touch position_, so reads by offset leave the reading in order where it was.
    Failure read_at(std::uint64_t offset, std::span<std::uint8_t> bytes,
                    std::size_t& got) const override {
        // The offset is compared with the length first, since length_ - offset would wrap around
        // past the end. The minimum is taken in 64 bits and narrowed only afterwards.
        got =
            offset >= length_
                ? 0
                : static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), length_ - offset));
        std::fill_n(bytes.begin(), got, 0);
        for (const auto& [at, kept] : parts_) {
            // Copies the overlap of the asked range with each kept block. With 50 bytes kept at
            // 100 and 100 bytes asked at 120, from is 120 and to is 150: 30 bytes go from the
            // block's index 20 to the buffer's start, and the rest stays zero.
            const std::uint64_t from = std::max(at, offset);
            const std::uint64_t to = std::min(at + kept.size(), offset + got);
            if (from < to)
                std::memcpy(bytes.data() + (from - offset), kept.data() + (from - at), to - from);
        }
        return {};
    }
    std::uint64_t length() const override { return length_; }

    std::map<std::uint64_t, Bytes> parts_; // file offset → bytes
    // Stays 0 until the test sets it after writing; until then every read gives nothing.
    std::uint64_t length_ = 0;

private:
    std::uint64_t position_ = 0;
};

TEST(SealedLargeRecord, FourGibibytesAndOneByteRoundTripWithOffsetsPast32Bits) {
    const std::string after = "after-big!";
    Listing listing{"huge", {{"big.bin", big_size}, {"after.txt", after.size()}}};
    // Plain stream: listing 2 + 4 + 4 + (2 + 7 + 8) + (2 + 9 + 8) = 46 bytes, then big, then
    // after: 65 537 pieces. Kept: the first, those around 2^31 and 2^32, and the final one.
    const std::uint64_t listing_length = 46;
    // 2^31 / 65 536 = 32 768 and 2^32 / 65 536 = 65 536, so these indices lie on both sides of
    // each boundary. Piece 0 is needed for the listing. The final piece holds 57 bytes: the last
    // 47 of the big record and the 10 of the small one.
    const std::vector<std::uint64_t> kept_pieces = {0, 32767, 32768, 65535, 65536};
    Channel channel;
    KeptParts kept;
    std::uint64_t written = 0;
    std::size_t header_part = 0; // public header and commitment: every byte before piece 0
    std::uint64_t stream_start = 0;

    // Filled by the reader thread and looked at by the main thread only after join(), so it needs
    // no lock.
    struct Outcome {
        SealedFailure failure;
        std::uint64_t released[2] = {0, 0};
        bool same = true;
        bool ended = false;
        std::string after;
    } outcome;
    std::thread reader_thread([&] {
        SealedReader reader(channel);
        // Each step's result is stored and tested at once. An early return leaves ended false and
        // the failure in place for the checks after the join.
        if ((outcome.failure = reader.read_header()) ||
            (outcome.failure = reader.unlock(password)) ||
            (outcome.failure = reader.read_listing()))
            return;
        outcome.same = reader.listing().records.at(0).size == big_size;
        Bytes want;
        for (;;) {
            ContentsPart part;
            if ((outcome.failure = reader.next(part)))
                return;
            if (part.end)
                break;
            if (part.record == 0) {
                want.resize(part.bytes.size());
                big_bytes(part.offset, want.data(), want.size());
                // A part must start exactly where the previous one ended, which rules out gaps and
                // repeats, and same stays false after the first mismatch.
                outcome.same = outcome.same && part.offset == outcome.released[0] &&
                               std::equal(want.begin(), want.end(), part.bytes.begin());
            } else {
                outcome.after.append(part.bytes.begin(), part.bytes.end());
            }
            outcome.released[part.record] += part.bytes.size();
        }
        outcome.ended = true;
    });

    SealedWriter writer([&](std::span<const std::uint8_t> bytes) {
        channel.put(bytes);
        // The writer hands over the header, the commitment, then one whole piece per call.
        if (header_part < 2) {
            kept.parts_[written] = Bytes(bytes.begin(), bytes.end());
            ++header_part;
            if (header_part == 2)
                stream_start = written + bytes.size();
        } else {
            // written is still the file offset of this call's first byte. Dividing by the sealed
            // piece size gives the piece's index only while each call carries exactly one piece;
            // the shorter final piece still starts on a multiple.
            const std::uint64_t index = (written - stream_start) / (piece_size + 16);
            if (std::find(kept_pieces.begin(), kept_pieces.end(), index) != kept_pieces.end())
                kept.parts_[written] = Bytes(bytes.begin(), bytes.end());
        }
        // Must come last: the code above uses written as the place where these bytes begin.
        written += bytes.size();
        return Failure();
    });
    SealedFailure failure = writer.begin({password, 0, &listing, std::nullopt, 4});
    Bytes chunk(std::size_t{1} << 20);
    for (std::uint64_t done = 0; !failure && done < big_size;) {
        const std::size_t size =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), big_size - done));
        big_bytes(done, chunk.data(), size);
        failure = writer.append({chunk.data(), size});
        done += size;
    }
    if (!failure)
        failure = writer.end_record();
    if (!failure)
        failure = writer.append(bytes_of(after));
    if (!failure)
        failure = writer.end_record();
    if (!failure)
        failure = writer.finish();
    // After a failure the remaining writer calls are skipped, but this line is still reached, so
    // the reader thread sees the end of the stream. The ASSERT waits until after the join, because
    // returning with a joinable thread would terminate the program.
    channel.close();
    reader_thread.join();
    ASSERT_FALSE(failure) << failure.message();
    const std::uint64_t plain = listing_length + big_size + after.size();
    EXPECT_EQ(written, writer.total_size());
    // Each of the 65 537 pieces adds 16 bytes to its plain text.
    EXPECT_EQ(written, stream_start + plain + 65'537 * 16);

    EXPECT_FALSE(outcome.failure) << outcome.failure.message();
    EXPECT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.same);
    EXPECT_EQ(outcome.released[0], big_size);
    EXPECT_EQ(outcome.after, after);

    kept.length_ = written;
    SealedReader reader(kept);
    ASSERT_FALSE(reader.read_header());
    ASSERT_FALSE(reader.unlock(password));
    ASSERT_FALSE(reader.read_listing());
    ASSERT_TRUE(reader.random_access());
    EXPECT_EQ(reader.piece_count(), 65'537u);
    EXPECT_EQ(reader.record_offset(1), listing_length + big_size);
    // want_got is separate from size so that reads reaching the record's end can be checked: they
    // must succeed with a smaller count, and only that many bytes are compared.
    const auto expect_big = [&](std::uint64_t offset, std::size_t size, std::size_t want_got) {
        Bytes out(size);
        std::size_t got = 0;
        const SealedFailure read = reader.read_record(0, offset, out, got);
        EXPECT_FALSE(read) << offset << ": " << read.message();
        EXPECT_EQ(got, want_got) << offset;
        Bytes want(want_got);
        big_bytes(offset, want.data(), want.size());
        EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin())) << offset;
    };
    // Plain 2^31 - 1 | 2^31 is the boundary of pieces 32767 and 32768; 2^32 - 1 | 2^32 that of
    // 65535 and 65536; the record's last byte is big_size - 1.
    expect_big((std::uint64_t{1} << 31) - listing_length - 100, 200, 200);
    // The read starts at plain 2^32 - 100 and the big record ends at plain 46 + 2^32 + 1, so 100 +
    // 47 = 147 of the 200 bytes exist; the small record that follows must not be given.
    expect_big((std::uint64_t{1} << 32) - listing_length - 100, 200, 147);
    expect_big(big_size - 1, 1, 1);
    // Reading right at the record's end is no failure and gives no bytes.
    expect_big(big_size, 1, 0);
    Bytes out(after.size());
    std::size_t got = 0;
    ASSERT_FALSE(reader.read_record(1, 0, out, got));
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(got)), after);
    // A piece that was not kept reads as zeros: it fails, and only it.
    SealedFailure missing = reader.read_record(0, std::uint64_t{3} << 30, out, got);
    // 3 * 2^30 is byte 46 of piece 49 152 once the listing is added, and that piece is not among
    // the kept ones.
    EXPECT_EQ(missing.problem(), Problem::damaged);
    EXPECT_EQ(missing.record(), 0u);
}

} // namespace
} // namespace rux::test

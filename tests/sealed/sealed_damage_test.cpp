// Damage is never silent: every flipped byte, every cut, reordered, dropped or extra pieces,
// hostile limits; and a damaged piece releases nothing of itself or after it.

#include "rux/sealed/admin_key.h"
#include "sealed_support.h"

#include <gtest/gtest.h>
#include <sodium.h>

namespace rux::test {
namespace {

using namespace rux::sealed;

// Seals small and large containers, alters copies of them and checks how the reader refuses each
// copy and how much it gave out before that. One fixture holds a container short enough to try
// byte by byte, the other a container of four pieces whose offsets are computed from the header
// length. Most tests read through read_damaged() with a key taken once from the container. Tests
// that forge a header must repair its checksum after the edit, or the checksum would be refused
// instead of the field under test.
const std::string password = "correct horse";

// Reads a damaged copy with the original's key: the header checks need no key, the stream
// checks need no key derivation, so every byte can be tried.
Reading read_damaged(const Bytes& damaged, const FileKey& key) {
    return read_all(damaged, with_key(key));
}

// A reading that failed before its listing was opened may have no contents entries at all; the
// loop then does nothing and the answer is false.
bool released_anything(const Reading& reading) {
    for (const std::string& contents : reading.contents)
        if (!contents.empty())
            return true;
    return false;
}

// googletest builds the fixture anew for each test, so the password is turned into a key once per
// test and not once per damaged copy. The container also has an admin slot, which puts the slot's
// bytes among those that get flipped and cut.
class SealedSmallContainer : public ::testing::Test {
protected:
    SealedSmallContainer() {
        const AdminSecretKey admin = make_admin_key_pair();
        container = seal({{"a.txt", "alpha"}, {"b.txt", "bravo"}},
                         {.password = password, .admin_key = admin.public_key()});
        key = key_of(container, password);
    }
    Bytes container;
    FileKey key;
};

TEST_F(SealedSmallContainer, EveryFlippedByteIsRefusedAndReleasesNothing) {
    // Keeps the loop affordable: with two flips per byte, 599 bytes would mean 1198 complete
    // readings.
    ASSERT_LT(container.size(), 600u);
    for (std::size_t at = 0; at < container.size(); ++at) {
        // The lowest and the highest bit of the byte, one at a time; a fresh copy per flip keeps
        // the damage to a single bit.
        for (const std::uint8_t flip : {0x01, 0x80}) {
            Bytes damaged = container;
            damaged[at] ^= flip;
            const Reading reading = read_damaged(damaged, key);
            EXPECT_TRUE(reading.failure) << "byte " << at;
            EXPECT_FALSE(reading.ended) << "byte " << at;
            EXPECT_FALSE(released_anything(reading)) << "byte " << at;
        }
    }
}

TEST_F(SealedSmallContainer, EveryCutLengthIsRefused) {
    // Starts at 0, the empty file, and stops one byte short of the full size, since the uncut
    // container would be read without failure.
    for (std::size_t length = 0; length < container.size(); ++length) {
        const Bytes cut(container.begin(), container.begin() + static_cast<long>(length));
        const Reading reading = read_damaged(cut, key);
        EXPECT_TRUE(reading.failure) << "length " << length;
        EXPECT_FALSE(released_anything(reading)) << "length " << length;
    }
}

TEST_F(SealedSmallContainer, BytesAfterTheFinalPieceAreRefused) {
    Bytes longer = container;
    // The intact container is still there in front of the extra byte, so a reader that stopped at
    // the final piece without looking for the end of the input would miss it.
    longer.push_back(0);
    EXPECT_EQ(read_damaged(longer, key).failure.problem(), Problem::damaged);
}

// Three records over four pieces: a (100 000 bytes), b (100 000), c (10 000).
class SealedManyPieces : public ::testing::Test {
protected:
    SealedManyPieces() {
        container = seal(files, {.password = password});
        // The order counts: the key comes from the sealed container, and the header length comes
        // from a reading made with that key. piece_at() gives wrong offsets until header_length is
        // set.
        key = key_of(container, password);
        header_length = read_all(container, with_key(key)).header.length;
    }
    // Where piece i (0-based) starts in the file.
    std::size_t piece_at(std::size_t i) const { return header_length + 24 + i * (piece_size + 17); }
    // A full piece takes piece_size + 17 bytes, the 17 being what secretstream adds to a message;
    // the last piece takes what is left. The index must be that of an existing piece: past the
    // end, the unsigned subtraction would wrap and the minimum would come out as a full piece.
    std::size_t piece_length(std::size_t i) const {
        return std::min(piece_size + 17, container.size() - piece_at(i));
    }
    Bytes without_piece(std::size_t i) const {
        Bytes bytes = container;
        bytes.erase(bytes.begin() + static_cast<long>(piece_at(i)),
                    bytes.begin() + static_cast<long>(piece_at(i) + piece_length(i)));
        return bytes;
    }

    // These initialisers run before the constructor's body, so seal() there already sees the three
    // records. The sizes make a and b run across piece borders, while the listing fits in the
    // first piece.
    const std::vector<PlainFile> files = {{"a", patterned_text(100'000, 1)},
                                          {"b", patterned_text(100'000, 2)},
                                          {"c", patterned_text(10'000, 3)}};
    Bytes container;
    FileKey key;
    std::size_t header_length = 0;
};

TEST_F(SealedManyPieces, ADamagedPieceNamesItsFileAndReleasesNothingFromItOn) {
    // The listing takes 9 + 3 * 11 = 42 bytes: a ends at 100 042, b at 200 042.
    const struct {
        std::size_t piece;
        std::uint32_t record;
        std::vector<bool> whole;
        std::vector<std::size_t> released;
    } cases[] = {
        {0, 0, {false, false, false}, {0, 0, 0}},
        {1, 0, {false, false, false}, {piece_size - 42, 0, 0}},
        {2, 1, {true, false, false}, {100'000, 2 * piece_size - 100'042, 0}},
        {3, 1, {true, false, false}, {100'000, 3 * piece_size - 100'042, 0}},
    };
    // What is released ends where the damaged piece begins. For piece 2 that is plain offset 2 *
    // piece_size: a ended earlier, at 100 042, and is whole, while b has given 2 * piece_size -
    // 100 042 bytes and c none.
    for (const auto& c : cases) {
        Bytes damaged = container;
        // Offset 100 lies inside the chosen piece, and one changed bit is enough to make its
        // authentication fail.
        damaged[piece_at(c.piece) + 100] ^= 0x40;
        const Reading reading = read_damaged(damaged, key);
        SCOPED_TRACE("piece " + std::to_string(c.piece));
        EXPECT_EQ(reading.failure.problem(), Problem::damaged);
        // Without the listing no record can be blamed, and there may be no per-record results to
        // index, so the checks below are skipped for this case.
        if (c.piece == 0) {
            EXPECT_FALSE(reading.failure.record()) << "the listing itself";
            continue;
        }
        EXPECT_EQ(reading.failure.record(), c.record);
        EXPECT_EQ(reading.whole, c.whole);
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(reading.contents[i].size(), c.released[i]) << "record " << i;
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing texts of up to 100 000
            // bytes. The check shows that the released part is the true beginning of the file and
            // not just of the right length.
            EXPECT_TRUE(reading.contents[i] == files[i].contents.substr(0, c.released[i]));
        }
    }
}

TEST_F(SealedManyPieces, ReorderedDroppedRepeatedOrMissingPiecesAreRefused) {
    const auto piece = [&](std::size_t i) {
        return Bytes(container.begin() + static_cast<long>(piece_at(i)),
                     container.begin() + static_cast<long>(piece_at(i) + piece_length(i)));
    };
    // Keeps everything before piece 0, the header and the 24-byte stream header, so the cases
    // differ from the original only in their pieces. An index may occur twice or be left out.
    const auto joined = [&](std::vector<std::size_t> order) {
        Bytes bytes(container.begin(), container.begin() + static_cast<long>(piece_at(0)));
        for (const std::size_t i : order) {
            const Bytes p = piece(i);
            bytes.insert(bytes.end(), p.begin(), p.end());
        }
        return bytes;
    };
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"second and third swapped", joined({0, 2, 1, 3})},
        {"second dropped", joined({0, 2, 3})},
        {"final dropped", joined({0, 1, 2})},
        {"second repeated", joined({0, 1, 1, 2, 3})},
        {"final repeated", joined({0, 1, 2, 3, 3})},
        {"first twice at the start", joined({0, 0, 1, 2, 3})},
    };
    // Tests the helpers themselves: if the offsets were wrong, the cases below would be refused
    // for that reason and prove nothing about order.
    ASSERT_EQ(joined({0, 1, 2, 3}), container);
    for (const auto& c : cases) {
        const Reading reading = read_damaged(c.bytes, key);
        EXPECT_EQ(reading.failure.problem(), Problem::damaged) << c.name;
        EXPECT_FALSE(reading.ended) << c.name;
        // The last record must not count as whole, not even in "final repeated", where its true
        // bytes are all present. An empty list means the listing was never accepted, which is fine
        // here.
        EXPECT_FALSE(reading.whole.empty() ? false : reading.whole[2]) << c.name;
    }
}

// Streams only a holder of the key could write: the tag and length rules still hold.
TEST(SealedStreamRules, EveryStreamButOneFinalPieceAtTheExactEndIsRefused) {
    constexpr unsigned char message = crypto_secretstream_xchacha20poly1305_TAG_MESSAGE;
    constexpr unsigned char final = crypto_secretstream_xchacha20poly1305_TAG_FINAL;
    // Listing (9 + 11 bytes) and contents fill exactly two pieces.
    const std::string contents = patterned_text(2 * piece_size - 20);
    const Bytes container = seal({{"a", contents}}, {.password = password});
    const FileKey key = key_of(container, password);
    const std::size_t header_length = read_all(container, with_key(key)).header.length;
    const std::vector<PlainPiece> pieces = open_pieces(container, header_length, key);
    // The cases below rely on the second piece being full as well as last: only then can an empty
    // piece or a single byte follow it without leaving a short piece in the middle.
    ASSERT_EQ(pieces.size(), 2u);
    ASSERT_EQ(pieces[1].tag, final);
    // Keeps both plain texts and changes the tags alone, so a refusal can only come from the tag
    // rules.
    const auto retagged = [&](unsigned char first, unsigned char second) {
        return std::vector<PlainPiece>{{pieces[0].plain, first}, {pieces[1].plain, second}};
    };
    // Cuts the second piece in two and leaves the final tag on the last part. The plain bytes are
    // unchanged, but split(1000) puts a 1000-byte piece where a full one belongs.
    const auto split = [&](std::size_t at) {
        const Bytes& p = pieces[1].plain;
        return std::vector<PlainPiece>{
            pieces[0],
            {Bytes(p.begin(), p.begin() + static_cast<long>(at)), message},
            {Bytes(p.begin() + static_cast<long>(at), p.end()), final}};
    };
    std::vector<PlainPiece> empty_final = retagged(message, message);
    empty_final.push_back({{}, final});
    std::vector<PlainPiece> one_more = pieces;
    one_more.push_back({{'x'}, final});
    // The former last piece loses its final tag, which leaves one fault in this stream: a byte
    // more than the listing accounts for.
    one_more[1].tag = message;
    // "as written" is the control: it goes through the same rewriting as the others and must still
    // read well. Tags 1 and 2 are secretstream's own push and rekey tags, valid to the library but
    // refused by the reader.
    const struct {
        const char* name;
        std::vector<PlainPiece> pieces;
        Problem problem;
    } cases[] = {
        {"as written", pieces, Problem::none},
        {"an empty final piece after a full last one", empty_final, Problem::damaged},
        {"final first", retagged(final, final), Problem::damaged},
        {"no final", retagged(message, message), Problem::damaged},
        {"push tag on the last piece", retagged(message, 1), Problem::damaged},
        {"rekey tag on the first piece", retagged(2, final), Problem::damaged},
        {"a short piece before the last", split(1000), Problem::damaged},
        {"a byte past the listed contents", one_more, Problem::damaged},
    };
    for (const auto& c : cases) {
        const Reading reading =
            read_damaged(with_pieces(container, header_length, key, c.pieces), key);
        EXPECT_EQ(reading.failure.problem(), c.problem)
            << c.name << ": " << reading.failure.message();
        EXPECT_EQ(reading.ended, c.problem == Problem::none) << c.name;
        // Holds even where the full contents came through before the fault, as with the empty
        // final piece: a record is not reported whole when the stream's end is wrong.
        if (c.problem != Problem::none) {
            EXPECT_TRUE(reading.whole.empty() || !reading.whole[0]) << c.name;
        }
    }
}

// Limits that would take minutes and gigabytes, with a checksum that matches: refused by the
// header check, so no key derivation is ever started.
TEST_F(SealedManyPieces, HostileLimitsAreRefusedBeforeAnyKeyDerivation) {
    // The memory limit is in KiB, so 4u << 20 is four GiB and 32 * 1024 is 32 MiB. Both limits are
    // tried too high and too low.
    const struct {
        const char* name;
        std::uint32_t opslimit;
        std::uint32_t memlimit_kib;
    } cases[] = {
        {"a million passes", 1'000'000, 64 * 1024},        {"four GiB of memory", 2, 4u << 20},
        {"the largest numbers", 0xFFFF'FFFF, 0xFFFF'FFFF}, {"below the floor", 1, 8},
        {"memory below the floor", 4, 32 * 1024},
    };
    for (const auto& c : cases) {
        Bytes hostile = container;
        put_u32(hostile, opslimit_at, c.opslimit);
        put_u32(hostile, memlimit_at, c.memlimit_kib);
        fix_checksum(hostile, header_length);
        MemorySource source(hostile);
        SealedReader reader(source);
        EXPECT_EQ(reader.read_header().problem(), Problem::limits_out_of_range) << c.name;
        // unlock() after a refused header gives the same problem again, so a caller that overlooks
        // the first result still cannot start the derivation.
        EXPECT_EQ(reader.unlock(password).problem(), Problem::limits_out_of_range) << c.name;
    }
}

TEST_F(SealedManyPieces, AChangedPublicHeaderWithAMatchingChecksumFailsAtTheFirstPiece) {
    Bytes changed = container;
    // The first record's public name "a" becomes "b": still a well-formed header.
    const std::size_t name_at = header_length - 32 - 3 * 11 + 2;
    // Guards the offset arithmetic: back from the header's end over 32 bytes and three 11-byte
    // records, then past the 2-byte length in front of the first name.
    ASSERT_EQ(changed[name_at], 'a');
    changed[name_at] = 'b';
    fix_checksum(changed, header_length);
    // The key is taken from the changed copy with the right password, so neither the password nor
    // the key is at fault. The first piece also holds the listing, which is why the failure names
    // no record.
    const Reading reading = read_damaged(changed, key_of(changed, password));
    EXPECT_EQ(reading.failure.problem(), Problem::damaged);
    EXPECT_FALSE(reading.failure.record());
}

} // namespace
} // namespace rux::test

// Damage is never silent, in either version: every flipped byte, every cut, reordered, dropped
// or extra pieces, a final piece anywhere but at the end, hostile limits; a damaged piece
// releases nothing of itself or after it, whether pieces are opened in order or ahead on
// worker threads. Version 2 also refuses a key its header does not commit to.

#include "rux/container.h"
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

struct VersionCase {
    std::string name;
    int version;
    unsigned threads; // the reader's workers (version 2)
};

void PrintTo(const VersionCase& c, std::ostream* out) {
    *out << c.name;
}

const VersionCase every_version[] = {{"V2", 2, 0}, {"V2Threads4", 2, 4}, {"V1", 1, 0}};

// Reads a damaged copy with the original's key: the header checks need no key, the stream
// checks need no key derivation, so every byte can be tried.
Reading read_damaged(const Bytes& damaged, const FileKey& key, unsigned threads = 0) {
    return read_all(damaged, with_key(key), {threads, true});
}

// A reading that failed before its listing was opened may have no contents entries at all; the
// loop then does nothing and the answer is false.
bool released_anything(const Reading& reading) {
    for (const std::string& contents : reading.contents)
        if (!contents.empty())
            return true;
    return false;
}

class SealedSmallContainer : public ::testing::TestWithParam<VersionCase> {
protected:
    SealedSmallContainer() {
        const AdminSecretKey admin = make_admin_key_pair();
        container = seal(
            {{"a.txt", "alpha"}, {"b.txt", "bravo"}},
            {.password = password, .admin_key = admin.public_key(), .version = GetParam().version});
        key = key_of(container, password);
    }
    Bytes container;
    FileKey key;
};

TEST_P(SealedSmallContainer, EveryFlippedByteIsRefusedAndReleasesNothing) {
    ASSERT_LT(container.size(), 600u);
    for (std::size_t at = 0; at < container.size(); ++at) {
        for (const std::uint8_t flip : {0x01, 0x80}) {
            Bytes damaged = container;
            damaged[at] ^= flip;
            const Reading reading = read_damaged(damaged, key, GetParam().threads);
            EXPECT_TRUE(reading.failure) << "byte " << at;
            EXPECT_FALSE(reading.ended) << "byte " << at;
            EXPECT_FALSE(released_anything(reading)) << "byte " << at;
        }
    }
}

TEST_P(SealedSmallContainer, EveryCutLengthIsRefused) {
    for (std::size_t length = 0; length < container.size(); ++length) {
        const Bytes cut(container.begin(), container.begin() + static_cast<long>(length));
        const Reading reading = read_damaged(cut, key, GetParam().threads);
        EXPECT_TRUE(reading.failure) << "length " << length;
        EXPECT_FALSE(released_anything(reading)) << "length " << length;
    }
}

TEST_P(SealedSmallContainer, BytesAfterTheFinalPieceAreRefused) {
    Bytes longer = container;
    longer.push_back(0);
    EXPECT_EQ(read_damaged(longer, key, GetParam().threads).failure.problem(), Problem::damaged);
}

INSTANTIATE_TEST_SUITE_P(Versions, SealedSmallContainer, ::testing::ValuesIn(every_version),
                         CaseName());

// Three records over four pieces: a (100 000 bytes), b (100 000), c (10 000).
class SealedManyPieces : public ::testing::TestWithParam<VersionCase> {
protected:
    SealedManyPieces() {
        container = seal(files, {.password = password, .version = GetParam().version});
        key = key_of(container, password);
        header_length = read_all(container, with_key(key)).header.length;
    }
    bool v1() const { return GetParam().version == 1; }
    // Where piece i (0-based) starts in the file.
    std::size_t piece_at(std::size_t i) const {
        return v1() ? v1_stream_start(header_length) + i * (piece_size + 17)
                    : v2_stream_start(header_length) + i * (piece_size + 16);
    }
    std::size_t piece_length(std::size_t i) const {
        return std::min(piece_size + (v1() ? 17 : 16), container.size() - piece_at(i));
    }
    Reading read(const Bytes& bytes) const { return read_damaged(bytes, key, GetParam().threads); }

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

TEST_P(SealedManyPieces, ADamagedPieceNamesItsFileAndReleasesNothingFromItOn) {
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
    for (const auto& c : cases) {
        Bytes damaged = container;
        damaged[piece_at(c.piece) + 100] ^= 0x40;
        const Reading reading = read(damaged);
        SCOPED_TRACE("piece " + std::to_string(c.piece));
        EXPECT_EQ(reading.failure.problem(), Problem::damaged);
        EXPECT_EQ(reading.failure.message(), "The sealed container is damaged: piece " +
                                                 std::to_string(c.piece + 1) + " does not verify.");
        if (c.piece == 0) {
            EXPECT_FALSE(reading.failure.record()) << "the listing itself";
            continue;
        }
        EXPECT_EQ(reading.failure.record(), c.record);
        EXPECT_EQ(reading.whole, c.whole);
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(reading.contents[i].size(), c.released[i]) << "record " << i;
            EXPECT_TRUE(reading.contents[i] == files[i].contents.substr(0, c.released[i]));
        }
    }
}

TEST_P(SealedManyPieces, ReorderedDroppedRepeatedOrMissingPiecesAreRefused) {
    const auto piece = [&](std::size_t i) {
        return Bytes(container.begin() + static_cast<long>(piece_at(i)),
                     container.begin() + static_cast<long>(piece_at(i) + piece_length(i)));
    };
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
        {"first and second swapped", joined({1, 0, 2, 3})},
        {"second dropped", joined({0, 2, 3})},
        {"final dropped", joined({0, 1, 2})},
        {"second repeated", joined({0, 1, 1, 2, 3})},
        {"final repeated", joined({0, 1, 2, 3, 3})},
        {"first twice at the start", joined({0, 0, 1, 2, 3})},
        {"final before the last full one", joined({0, 1, 3, 2})},
    };
    ASSERT_EQ(joined({0, 1, 2, 3}), container);
    for (const auto& c : cases) {
        const Reading reading = read(c.bytes);
        EXPECT_EQ(reading.failure.problem(), Problem::damaged) << c.name;
        EXPECT_FALSE(reading.ended) << c.name;
        EXPECT_FALSE(reading.whole.empty() ? false : reading.whole[2]) << c.name;
    }
}

// A container that ends early says so wherever the file ends: inside the first piece (the
// sizes its public header shows need more), inside a piece of contents, where a piece begins,
// inside the final piece. Saying a piece does not verify would send the user looking for
// damage in place. With the sizes hidden, a cut inside the first piece cannot be told from
// damage, and is called that.
TEST_P(SealedManyPieces, ACutContainerSaysItEndsEarly) {
    const std::string cut_short = "The sealed container is damaged: it is cut short.";
    const struct {
        const char* name;
        std::size_t length;
    } cases[] = {
        {"inside the first piece", piece_at(0) + 1000},
        {"inside a piece of contents", piece_at(2) + 100},
        {"where a piece begins", piece_at(2)},
        {"inside the final piece", piece_at(3) + 5},
        {"one byte short", container.size() - 1},
    };
    for (const auto& c : cases) {
        const Bytes cut(container.begin(), container.begin() + static_cast<long>(c.length));
        const Reading reading = read(cut);
        EXPECT_EQ(reading.failure.problem(), Problem::damaged) << c.name;
        EXPECT_EQ(reading.failure.message(), cut_short) << c.name;
        EXPECT_FALSE(reading.ended) << c.name;
    }

    const Bytes hidden =
        seal(files,
             {.password = password, .hide_flags = rux::hide_sizes, .version = GetParam().version});
    const FileKey hidden_key = key_of(hidden, password);
    const std::size_t hidden_header = read_all(hidden, with_key(hidden_key)).header.length;
    const std::size_t first_piece =
        v1() ? v1_stream_start(hidden_header) : v2_stream_start(hidden_header);
    const Bytes cut(hidden.begin(), hidden.begin() + static_cast<long>(first_piece + 1000));
    EXPECT_EQ(read_damaged(cut, hidden_key, GetParam().threads).failure.message(),
              "The sealed container is damaged: piece 1 does not verify.");
}

// Limits that would take minutes and gigabytes, with a checksum that matches: refused by the
// header check, so no key derivation is ever started.
TEST_P(SealedManyPieces, HostileLimitsAreRefusedBeforeAnyKeyDerivation) {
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
        EXPECT_EQ(reader.unlock(password).problem(), Problem::limits_out_of_range) << c.name;
    }
}

// Version 1 binds the header through the first piece's additional data; version 2 through
// the key commitment, before any piece, and through every piece's additional data.
TEST_P(SealedManyPieces, AChangedPublicHeaderWithAMatchingChecksumIsRefused) {
    Bytes changed = container;
    // The first record's public name "a" becomes "b": still a well-formed header.
    const std::size_t name_at = header_length - 32 - 3 * 11 + 2;
    ASSERT_EQ(changed[name_at], 'a');
    changed[name_at] = 'b';
    fix_checksum(changed, header_length);
    MemorySource source(changed);
    SealedReader reader(source);
    ASSERT_FALSE(reader.read_header());
    if (v1()) {
        ASSERT_FALSE(reader.unlock(password));
        const SealedFailure failure = reader.read_listing();
        EXPECT_EQ(failure.problem(), Problem::damaged);
        EXPECT_FALSE(failure.record());
        return;
    }
    const SealedFailure failure = reader.unlock(password);
    EXPECT_EQ(failure.problem(), Problem::damaged);
    EXPECT_EQ(failure.message(),
              "The sealed container is damaged: its key is not the one its header commits to.");
    EXPECT_EQ(reader.read_listing().problem(), Problem::damaged) << "the reading has ended";
}

INSTANTIATE_TEST_SUITE_P(Versions, SealedManyPieces, ::testing::ValuesIn(every_version),
                         CaseName());

// Version 1 streams only a holder of the key could write: the tag and length rules still hold.
TEST(SealedStreamRulesV1, EveryStreamButOneFinalPieceAtTheExactEndIsRefused) {
    constexpr unsigned char message = crypto_secretstream_xchacha20poly1305_TAG_MESSAGE;
    constexpr unsigned char final = crypto_secretstream_xchacha20poly1305_TAG_FINAL;
    // Listing (9 + 11 bytes) and contents fill exactly two pieces.
    const std::string contents = patterned_text(2 * piece_size - 20);
    const Bytes container = seal_v1({{"a", contents}}, {.password = password});
    const FileKey key = key_of(container, password);
    const std::size_t header_length = read_all(container, with_key(key)).header.length;
    const std::vector<PlainPiece> pieces = open_pieces(container, header_length, key);
    ASSERT_EQ(pieces.size(), 2u);
    ASSERT_EQ(pieces[1].tag, final);
    const auto retagged = [&](unsigned char first, unsigned char second) {
        return std::vector<PlainPiece>{{pieces[0].plain, first}, {pieces[1].plain, second}};
    };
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
    one_more[1].tag = message;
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
        if (c.problem != Problem::none) {
            EXPECT_TRUE(reading.whole.empty() || !reading.whole[0]) << c.name;
        }
    }
}

// Version 2 streams only a holder of the key could write: which piece is final comes from the
// listing's length alone, so a final flag anywhere else, an index out of place, a piece too
// short or too many, all fail, read in order, from a pipe, or ahead on workers.
TEST(SealedStreamRulesV2, EveryStreamButOneFinalPieceAtTheExactEndIsRefused) {
    // Listing (9 + 11 bytes) and contents fill exactly two pieces.
    const std::string contents = patterned_text(2 * piece_size - 20);
    const Bytes container = seal({{"a", contents}}, {.password = password});
    const FileKey key = key_of(container, password);
    const std::size_t header_length = read_all(container, with_key(key)).header.length;
    const std::vector<V2Piece> pieces = open_pieces_v2(container, header_length, key);
    ASSERT_EQ(pieces.size(), 2u);
    ASSERT_EQ(pieces[1].flag, 1);
    const auto flagged = [&](std::uint8_t first, std::uint8_t second) {
        return std::vector<V2Piece>{{pieces[0].plain, 0, first}, {pieces[1].plain, 1, second}};
    };
    const auto indexed = [&](std::uint64_t first, std::uint64_t second) {
        return std::vector<V2Piece>{{pieces[0].plain, first, 0}, {pieces[1].plain, second, 1}};
    };
    const auto split = [&](std::size_t at) {
        const Bytes& p = pieces[1].plain;
        return std::vector<V2Piece>{pieces[0],
                                    {Bytes(p.begin(), p.begin() + static_cast<long>(at)), 1, 0},
                                    {Bytes(p.begin() + static_cast<long>(at), p.end()), 2, 1}};
    };
    std::vector<V2Piece> empty_final = flagged(0, 0);
    empty_final.push_back({{}, 2, 1});
    std::vector<V2Piece> one_more = flagged(0, 0);
    one_more.push_back({{'x'}, 2, 1});
    std::vector<V2Piece> after_final = pieces;
    after_final.push_back({{'x'}, 2, 1});
    const struct {
        const char* name;
        std::vector<V2Piece> pieces;
        Problem problem;
    } cases[] = {
        {"as written", pieces, Problem::none},
        {"an empty final piece after a full last one", empty_final, Problem::damaged},
        {"final first", flagged(1, 1), Problem::damaged},
        {"final first only", flagged(1, 0), Problem::damaged},
        {"no final", flagged(0, 0), Problem::damaged},
        {"a final flag of 2", flagged(0, 2), Problem::damaged},
        {"the second piece's index skipped", indexed(0, 2), Problem::damaged},
        {"indices exchanged", indexed(1, 0), Problem::damaged},
        {"a short piece before the last", split(1000), Problem::damaged},
        {"a byte past the listed contents", one_more, Problem::damaged},
        {"a piece after the final one", after_final, Problem::damaged},
    };
    for (const auto& c : cases) {
        const Bytes stream = with_pieces_v2(container, header_length, key, c.pieces);
        for (const ReadOptions options :
             {ReadOptions{0, true}, ReadOptions{0, false}, ReadOptions{3, true}}) {
            const Reading reading = read_all(stream, with_key(key), options);
            const std::string where = std::string(c.name) + ", " + std::to_string(options.threads) +
                                      " threads" + (options.positioned ? "" : ", from a pipe");
            EXPECT_EQ(reading.failure.problem(), c.problem)
                << where << ": " << reading.failure.message();
            EXPECT_EQ(reading.ended, c.problem == Problem::none) << where;
            if (c.problem != Problem::none) {
                EXPECT_TRUE(reading.whole.empty() || !reading.whole[0]) << where;
            }
        }
    }
}

// The key commitment of a version 2 header: BLAKE2b-256 of the header, keyed with a key
// derived from the file key (the document's derivation, written out here).
Bytes commitment_for(const Bytes& container, std::size_t header_length,
                     std::span<const std::uint8_t> file_key) {
    const std::string context = "rux sealed v2 commitment key";
    std::uint8_t commitment_key[32];
    crypto_generichash(commitment_key, sizeof commitment_key,
                       reinterpret_cast<const std::uint8_t*>(context.data()), context.size(),
                       file_key.data(), file_key.size());
    Bytes mac(32);
    crypto_generichash(mac.data(), mac.size(), container.data(), header_length, commitment_key,
                       sizeof commitment_key);
    return mac;
}

// A file whose two slots give two different keys: whichever slot is used, only the key the
// header commits to is taken, so the password's holder and the admin never both get verified
// contents from it.
class SealedKeyCommitment : public ::testing::Test {
protected:
    SealedKeyCommitment() {
        original =
            seal({{"a.txt", "alpha"}}, {.password = password, .admin_key = admin.public_key()});
        header_length = read_all(original, with_key(key_of(original, password))).header.length;
        // The admin slot sealed again, for another file key.
        randombytes_buf(other_key.data(), other_key.size());
        two_keys = original;
        const std::size_t admin_slot_at = 147;
        crypto_box_seal(two_keys.data() + admin_slot_at, other_key.data(), other_key.size(),
                        admin.public_key().data());
        fix_checksum(two_keys, header_length);
    }
    Reading read_with(const Bytes& bytes, bool as_admin) {
        return read_all(bytes, as_admin ? Unlock([&](SealedReader& r) { return r.unlock(admin); })
                                        : with_password(password));
    }
    void commit_to(Bytes& bytes, std::span<const std::uint8_t> file_key) {
        const Bytes mac = commitment_for(bytes, header_length, file_key);
        std::copy(mac.begin(), mac.end(), bytes.begin() + static_cast<long>(header_length));
    }

    AdminSecretKey admin = make_admin_key_pair();
    Bytes original;
    std::size_t header_length = 0;
    std::array<std::uint8_t, 32> other_key{};
    Bytes two_keys;
};

TEST_F(SealedKeyCommitment, OnlyTheCommittedKeyIsTakenThroughEitherSlot) {
    const std::string refused =
        "The sealed container is damaged: its key is not the one its header commits to.";
    // The header was changed, so it commits to neither key until commit_to().
    const Reading by_password = read_with(two_keys, false);
    const Reading by_admin = read_with(two_keys, true);
    EXPECT_EQ(by_password.failure.message(), refused);
    EXPECT_EQ(by_admin.failure.message(), refused);
    EXPECT_EQ(by_admin.failure.problem(), Problem::damaged);

    // Committed to the password slot's key, with pieces sealed for the changed header: the
    // password opens it, the admin slot's key is refused.
    const FileKey key = key_of(original, password);
    Bytes to_password = two_keys;
    commit_to(to_password, key.secret_bytes());
    to_password = with_pieces_v2(to_password, header_length, key,
                                 open_pieces_v2(original, header_length, key));
    const Reading opened = read_with(to_password, false);
    EXPECT_FALSE(opened.failure) << opened.failure.message();
    EXPECT_EQ(opened.contents, std::vector<std::string>{"alpha"});
    EXPECT_EQ(read_with(to_password, true).failure.message(), refused);

    Bytes to_admin = two_keys;
    commit_to(to_admin, other_key);
    EXPECT_EQ(read_with(to_admin, false).failure.message(), refused);
    // The admin's key passes the commitment, but the pieces were not sealed with it.
    const Reading by_admin_key = read_with(to_admin, true);
    EXPECT_EQ(by_admin_key.failure.problem(), Problem::damaged);
    EXPECT_TRUE(by_admin_key.contents.empty() || by_admin_key.contents[0].empty());
}

// A file key kept from an earlier unlock is checked against the commitment too.
TEST_F(SealedKeyCommitment, AKeptFileKeyIsCheckedAsWell) {
    const FileKey key = key_of(original, password);
    Bytes flipped = original;
    flipped[header_length + 5] ^= 1;
    MemorySource source(flipped);
    SealedReader reader(source);
    ASSERT_FALSE(reader.read_header());
    EXPECT_EQ(reader.unlock(key).problem(), Problem::damaged);
}

// Each version's bytes are read by their own rules only: relabelled, with a checksum that
// matches, neither opens as the other.
TEST(SealedVersions, NeitherVersionIsReadAsTheOther) {
    for (const int version : {1, 2}) {
        for (const int flags : {0, all_hide_flags}) {
            Bytes container = seal({{"a.txt", "alpha"}},
                                   {.password = password, .hide_flags = flags, .version = version});
            const std::size_t header_length =
                read_all(container, with_key(key_of(container, password))).header.length;
            container[15] = static_cast<std::uint8_t>(3 - version);
            fix_checksum(container, header_length);
            const Reading reading = read_all(container, with_password(password));
            SCOPED_TRACE("version " + std::to_string(version) + " labelled " +
                         std::to_string(3 - version) + ", flags " + std::to_string(flags));
            EXPECT_TRUE(reading.failure.problem() == Problem::damaged_header ||
                        reading.failure.problem() == Problem::damaged)
                << reading.failure.message();
            EXPECT_FALSE(released_anything(reading));
        }
    }
}

} // namespace
} // namespace rux::test

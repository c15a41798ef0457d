// The hostile kit in tests/data/sealed (its README lists the files): each file gives its
// failure, and the sound ones open, from a writer that is not ours.

#include "sealed_support.h"
#include "support/temp_tree.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sodium.h>

namespace rux::test {
namespace {

using namespace rux::sealed;

// Derives the pair from a fixed seed, so every run gets the same keys and the kit files sealed to
// them keep opening. The seed is hashed without a key to 32 bytes for the secret key, and the
// public key is the base point multiplied by it. A change to the seed text gives another pair,
// which those files do not open to.
AdminSecretKey kit_admin_key() {
    const std::string seed = "rux sealed kit admin key";
    SecretBytes secret(32);
    crypto_generichash(secret.data(), 32, reinterpret_cast<const std::uint8_t*>(seed.data()),
                       seed.size(), nullptr, 0);
    AdminPublicKey public_key{};
    crypto_scalarmult_base(public_key.data(), secret.data());
    // The public key is worked out before this line because the move leaves `secret` without its
    // bytes.
    return {std::move(secret), public_key};
}

// One row of the table: a file under sealed/, the way to unlock it, and the problem the reading
// must end with. A file may have several rows, as two-keys.rux has one for each way of unlocking.
struct KitCase {
    const char* name;
    const char* file;
    bool by_admin;
    // `Problem::none` marks a file that must open to its end, and the test then compares its
    // contents too.
    Problem problem;
};

// GoogleTest finds this by argument-dependent lookup; without it, a failed case would be printed
// as the raw bytes of the struct.
void PrintTo(const KitCase& c, std::ostream* out) {
    *out << c.name;
}

// Read in order from memory, from a pipe, and (version 2) ahead on worker threads: each way
// gives the same failure.
const ReadOptions every_way[] = {{0, true}, {0, false}, {3, true}};

class SealedKit : public ::testing::TestWithParam<KitCase> {};

TEST_P(SealedKit, GivesItsFailure) {
    const AdminSecretKey admin = kit_admin_key();
    const Bytes container = read_bytes(data_path(std::string("sealed/") + GetParam().file));
    ASSERT_FALSE(container.empty());
    // Matters only for the one two-keys row that opens, the file committed to the password: it
    // yields three records where the other sound files yield two.
    const bool two_keys = std::string(GetParam().file).starts_with("two-keys");
    for (const ReadOptions& options : every_way) {
        SCOPED_TRACE(std::to_string(options.threads) + " threads" +
                     (options.positioned ? "" : ", from a pipe"));
        // Naming `Unlock` gives both arms of the conditional one type, so a case picks its way of
        // unlocking here and `read_all` need not know which. The lambda holds `admin` by
        // reference, which outlives the loop.
        const Reading reading = read_all(
            container,
            GetParam().by_admin ? Unlock([&](SealedReader& reader) { return reader.unlock(admin); })
                                : with_password("kit-password"),
            options);
        // Compares the kind of problem and not its wording; the message is printed only when the
        // kinds differ.
        EXPECT_EQ(reading.failure.problem(), GetParam().problem) << reading.failure.message();
        if (GetParam().problem != Problem::none) {
            EXPECT_FALSE(reading.ended);
            // Passes as well when no record was reported at all; what it rules out is a record
            // marked whole in a reading that failed.
            for (const bool whole : reading.whole)
                EXPECT_FALSE(whole) << "no kit file has a record before its damage";
            // Goes on to the next way of reading, since the checks below hold only for files that
            // open.
            continue;
        }
        EXPECT_TRUE(reading.ended);
        EXPECT_EQ(reading.listing.display_name, "kit");
        // An ASSERT, since the lines below index the first two records.
        ASSERT_EQ(reading.contents.size(), two_keys ? 3u : 2u);
        EXPECT_EQ(reading.contents[0], "alpha\n");
        EXPECT_EQ(reading.contents[1], "bravo\n");
        // `file_names` is dereferenced unchecked, so a sound file added to the kit must show its
        // file names in the header, with these two first.
        EXPECT_EQ(reading.header.file_names->at(0), "a.txt");
        EXPECT_EQ(reading.header.file_names->at(1), "dir\\b.txt");
    }
}

const KitCase kit_cases[] = {
    // Version 2.
    {"Good", "good.rux", false, Problem::none},
    {"AdminGood", "admin-good.rux", true, Problem::none},
    {"AdminOtherKey", "admin-other-key.rux", true, Problem::other_admin_key},
    {"NotSealed", "header-not-sealed.rux", false, Problem::not_sealed},
    {"Version3", "header-version-3.rux", false, Problem::unsupported},
    {"SaysVersion1", "header-says-version-1.rux", false, Problem::damaged_header},
    {"UnknownHideFlag", "header-unknown-hide-flag.rux", false, Problem::unsupported},
    {"UnknownKeySlot", "header-unknown-key-slot.rux", false, Problem::unsupported},
    {"Argon2i", "header-argon2i.rux", false, Problem::unsupported},
    {"OpslimitAMillion", "header-opslimit-a-million.rux", false, Problem::limits_out_of_range},
    {"Memlimit4GiB", "header-memlimit-4-gib.rux", false, Problem::limits_out_of_range},
    {"LimitsBelowFloor", "header-limits-below-floor.rux", false, Problem::limits_out_of_range},
    {"Checksum", "header-checksum.rux", false, Problem::damaged_header},
    {"HeaderCut", "header-cut.rux", false, Problem::damaged_header},
    {"NameTooLong", "header-name-too-long.rux", false, Problem::damaged_header},
    {"NameNotUtf8", "header-name-not-utf8.rux", false, Problem::damaged_header},
    {"TooManyFiles", "header-too-many-files.rux", false, Problem::damaged_header},
    {"ChangedPublicName", "header-changed-public-name.rux", false, Problem::damaged},
    {"WrongPassword", "wrong-password.rux", false, Problem::incorrect_password},
    {"CommitmentFlipped", "commitment-flipped.rux", false, Problem::damaged},
    {"CommitmentMissing", "commitment-missing.rux", false, Problem::damaged},
    {"TwoKeysByPassword", "two-keys.rux", false, Problem::damaged},
    {"TwoKeysByAdmin", "two-keys.rux", true, Problem::damaged},
    {"TwoKeysCommittedToPasswordByPassword", "two-keys-committed-to-password.rux", false,
     Problem::none},
    {"TwoKeysCommittedToPasswordByAdmin", "two-keys-committed-to-password.rux", true,
     Problem::damaged},
    {"PieceFlipped", "piece-flipped.rux", false, Problem::damaged},
    {"PieceCut", "piece-cut.rux", false, Problem::damaged},
    {"NoFinalPiece", "no-final-piece.rux", false, Problem::damaged},
    {"FinalFlag2", "final-flag-2.rux", false, Problem::damaged},
    {"FinalPieceFirst", "final-piece-first.rux", false, Problem::damaged},
    {"FinalFlagMoved", "final-flag-moved.rux", false, Problem::damaged},
    {"PiecesSwapped", "pieces-swapped.rux", false, Problem::damaged},
    {"PieceRepeated", "piece-repeated.rux", false, Problem::damaged},
    {"PieceDropped", "piece-dropped.rux", false, Problem::damaged},
    {"EmptyFinalPiece", "empty-final-piece.rux", false, Problem::damaged},
    {"BytesAfterFinalPiece", "bytes-after-final-piece.rux", false, Problem::damaged},
    {"ContentsLongerThanListed", "contents-longer-than-listed.rux", false, Problem::damaged},
    {"ContentsShorterThanListed", "contents-shorter-than-listed.rux", false, Problem::damaged},
    {"PublicSizeDisagrees", "public-size-disagrees.rux", false, Problem::listing_disagrees},
    {"ListingTooManyFiles", "listing-too-many-files.rux", false, Problem::damaged},
    // Version 1.
    {"V1Good", "v1-good.rux", false, Problem::none},
    {"V1AdminGood", "v1-admin-good.rux", true, Problem::none},
    {"V1AdminOtherKey", "v1-admin-other-key.rux", true, Problem::other_admin_key},
    {"V1NotSealed", "v1-header-not-sealed.rux", false, Problem::not_sealed},
    {"V1SaysVersion2", "v1-header-says-version-2.rux", false, Problem::damaged_header},
    {"V1UnknownHideFlag", "v1-header-unknown-hide-flag.rux", false, Problem::unsupported},
    {"V1UnknownKeySlot", "v1-header-unknown-key-slot.rux", false, Problem::unsupported},
    {"V1Argon2i", "v1-header-argon2i.rux", false, Problem::unsupported},
    {"V1OpslimitAMillion", "v1-header-opslimit-a-million.rux", false, Problem::limits_out_of_range},
    {"V1Memlimit4GiB", "v1-header-memlimit-4-gib.rux", false, Problem::limits_out_of_range},
    {"V1LimitsBelowFloor", "v1-header-limits-below-floor.rux", false, Problem::limits_out_of_range},
    {"V1Checksum", "v1-header-checksum.rux", false, Problem::damaged_header},
    {"V1HeaderCut", "v1-header-cut.rux", false, Problem::damaged_header},
    {"V1NameTooLong", "v1-header-name-too-long.rux", false, Problem::damaged_header},
    {"V1NameNotUtf8", "v1-header-name-not-utf8.rux", false, Problem::damaged_header},
    {"V1TooManyFiles", "v1-header-too-many-files.rux", false, Problem::damaged_header},
    {"V1ChangedPublicName", "v1-header-changed-public-name.rux", false, Problem::damaged},
    {"V1WrongPassword", "v1-wrong-password.rux", false, Problem::incorrect_password},
    {"V1PieceFlipped", "v1-piece-flipped.rux", false, Problem::damaged},
    {"V1PieceCut", "v1-piece-cut.rux", false, Problem::damaged},
    {"V1NoFinalPiece", "v1-no-final-piece.rux", false, Problem::damaged},
    {"V1FinalPieceFirst", "v1-final-piece-first.rux", false, Problem::damaged},
    {"V1UnknownTag", "v1-unknown-tag.rux", false, Problem::damaged},
    {"V1EmptyFinalPiece", "v1-empty-final-piece.rux", false, Problem::damaged},
    {"V1BytesAfterFinalPiece", "v1-bytes-after-final-piece.rux", false, Problem::damaged},
    {"V1ContentsLongerThanListed", "v1-contents-longer-than-listed.rux", false, Problem::damaged},
    {"V1ContentsShorterThanListed", "v1-contents-shorter-than-listed.rux", false, Problem::damaged},
    {"V1PublicSizeDisagrees", "v1-public-size-disagrees.rux", false, Problem::listing_disagrees},
};

// Makes one test of each row. GoogleTest needs the names to be unique within the suite, so a
// second row for a file needs a name of its own.
INSTANTIATE_TEST_SUITE_P(Files, SealedKit, ::testing::ValuesIn(kit_cases), CaseName());

// Every file of the kit is checked above, and the README describes it.
TEST(SealedKitFiles, AreAllCheckedAndDescribed) {
    const std::string readme = read_file(data_path("sealed/README.md"));
    // A set, because a file with two rows should count once.
    std::set<std::string> checked;
    for (const KitCase& c : kit_cases)
        checked.insert(c.file);
    bool any = false;
    for (const auto& entry : std::filesystem::directory_iterator(data_path("sealed"))) {
        // Passes over the README, which lies in the same directory.
        if (entry.path().extension() != ".rux")
            continue;
        any = true;
        const std::string name = entry.path().filename().string();
        // EXPECT and not ASSERT, so one run lists every file that lacks a row or a description.
        EXPECT_TRUE(checked.count(name)) << name;
        // The bars tie the match to a whole table cell. Without them "good.rux" would be found
        // inside "v1-good.rux" and pass with no entry of its own.
        EXPECT_NE(readme.find("| " + name + " |"), std::string::npos) << name;
    }
    // Without this, a directory holding no .rux file would pass with nothing checked.
    EXPECT_TRUE(any);
}

// The two-keys file is the attack key commitment stops: its final piece verifies under the
// payload key of the password slot's key and under that of the admin slot's, with other
// plain bytes under each (the document's derivations, written out here).
TEST(SealedKitFiles, TheTwoKeysFileVerifiesUnderBothKeysAndIsRefusedByBoth) {
    const Bytes container = read_bytes(data_path("sealed/two-keys.rux"));
    const AdminSecretKey admin = kit_admin_key();
    std::uint8_t password_key[32];
    const std::string password = "kit-password";
    // The offsets here and below are fixed for this file's header and run on without gaps: salt 27
    // to 43, nonce 43 to 67, the boxed key of 32 + 16 bytes 67 to 115, 32 bytes for the payload
    // key's derivation 115 to 147, and the admin's sealed box of 32 + 48 bytes from 147. The
    // limits, 2 passes and 64 MiB, must equal those the file was sealed with, or the key differs
    // and the next open fails.
    ASSERT_EQ(crypto_pwhash(password_key, sizeof password_key, password.data(), password.size(),
                            container.data() + 27, 2, std::size_t{64} << 20,
                            crypto_pwhash_ALG_ARGON2ID13),
              0);
    std::uint8_t password_slot_key[32];
    ASSERT_EQ(crypto_secretbox_open_easy(password_slot_key, container.data() + 67, 48,
                                         container.data() + 43, password_key),
              0);
    std::uint8_t admin_slot_key[32];
    // Opening a sealed box takes the public key as well as the secret one, as its nonce is derived
    // from the sender's one-time key and the recipient's public key.
    ASSERT_EQ(crypto_box_seal_open(admin_slot_key, container.data() + 147, 80,
                                   admin.public_key().data(), admin.secret_bytes().data()),
              0);
    // Were the two slots to hold the same key, verifying under both would show nothing.
    EXPECT_NE(sodium_memcmp(password_slot_key, admin_slot_key, 32), 0);

    MemorySource source(container);
    SealedReader reader(source);
    // A returned failure tests as true, so false means the header was read; its length is needed
    // for the offsets that follow.
    ASSERT_FALSE(reader.read_header());
    const std::size_t header_length = reader.header().length;
    std::uint8_t ad[32];
    // The hash of the whole header is the piece's associated data, so the piece verifies only with
    // this very header.
    crypto_generichash(ad, sizeof ad, container.data(), header_length, nullptr, 0);
    const std::string context = "rux sealed v2 payload key";
    Bytes input(context.begin(), context.end());
    // The hash input is the 25 characters of the context, without a terminating zero, then the 32
    // header bytes at 115: 57 bytes, the same for both keys.
    input.insert(input.end(), container.begin() + 115, container.begin() + 147);
    std::uint8_t nonce[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const std::size_t piece_at = header_length + 32;
    std::vector<Bytes> plains;
    // Only the file key changes between the rounds, as the key of the hash; header hash, nonce and
    // ciphertext stay the same.
    for (const std::uint8_t* file_key : {password_slot_key, admin_slot_key}) {
        std::uint8_t payload_key[32];
        crypto_generichash(payload_key, sizeof payload_key, input.data(), input.size(), file_key,
                           32);
        // The plain bytes are the rest of the container less the 16-byte tag, as one piece runs
        // from `piece_at` to the end.
        Bytes plain(container.size() - piece_at - 16);
        EXPECT_EQ(crypto_aead_chacha20poly1305_ietf_decrypt(
                      plain.data(), nullptr, nullptr, container.data() + piece_at,
                      container.size() - piece_at, ad, sizeof ad, nonce, payload_key),
                  0);
        plains.push_back(plain);
    }
    EXPECT_NE(plains[0], plains[1]);

    // Both ways must be refused in the same words, and by `unlock` itself, before any contents are
    // asked for.
    const std::string refused =
        "The sealed container is damaged: its key is not the one its header commits to.";
    EXPECT_EQ(reader.unlock(password).message(), refused);
    // The second attempt gets its own source and reader, so it starts from the first byte and
    // takes nothing over from the password attempt.
    MemorySource again(container);
    SealedReader by_admin(again);
    ASSERT_FALSE(by_admin.read_header());
    EXPECT_EQ(by_admin.unlock(admin).message(), refused);
}

} // namespace
} // namespace rux::test

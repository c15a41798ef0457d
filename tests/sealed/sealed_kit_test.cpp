// The hostile kit in tests/data/sealed (its README lists the files): each file gives its
// failure, and the sound ones open, from a writer that is not ours.

#include "sealed_support.h"
#include "support/temp_tree.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sodium.h>

namespace rux::test {
namespace {

using namespace rux::sealed;

// The pair is computed, not stored: the unkeyed 32-byte hash of a fixed text serves as the secret
// key, and the public key is derived from that. admin-good.rux opens only with the secret key
// matching the one it was sealed for, so changing a byte of the text makes that case fail.
AdminSecretKey kit_admin_key() {
    const std::string seed = "rux sealed kit admin key";
    SecretBytes secret(32);
    crypto_generichash(secret.data(), 32, reinterpret_cast<const std::uint8_t*>(seed.data()),
                       seed.size(), nullptr, 0);
    AdminPublicKey public_key{};
    crypto_scalarmult_base(public_key.data(), secret.data());
    // The secret is moved away only after the public key has been computed from it.
    return {std::move(secret), public_key};
}

struct KitCase {
    const char* name;
    const char* file;
    // Picks how the file is unlocked: with the admin secret key when true, with the kit's password
    // when false.
    bool by_admin;
    // Problem::none marks a sound file and makes the test go on to compare what was read.
    Problem problem;
};

class SealedKit : public ::testing::TestWithParam<KitCase> {};

TEST_P(SealedKit, GivesItsFailure) {
    const AdminSecretKey admin = kit_admin_key();
    const Bytes container = read_bytes(data_path(std::string("sealed/") + GetParam().file));
    // Stops on an empty read, which would otherwise be judged by what the reader says of no bytes
    // at all.
    ASSERT_FALSE(container.empty());
    // The lambda refers to the local admin key, which outlives the call. read_all returns the
    // first failure from the header, the unlocking, the listing or the contents, so the check
    // below does not tell which of these steps refused the file.
    const Reading reading =
        read_all(container, GetParam().by_admin
                                ? Unlock([&](SealedReader& reader) { return reader.unlock(admin); })
                                : with_password("kit-password"));
    EXPECT_EQ(reading.failure.problem(), GetParam().problem) << reading.failure.message();
    if (GetParam().problem != Problem::none) {
        EXPECT_FALSE(reading.ended);
        // This is empty when reading failed before the listing, and the loop then checks nothing.
        // After the listing it has one entry for each record.
        for (const bool whole : reading.whole)
            EXPECT_FALSE(whole) << "no kit file has a record before its damage";
        return;
    }
    EXPECT_TRUE(reading.ended);
    EXPECT_EQ(reading.listing.display_name, "kit");
    EXPECT_EQ(reading.contents, (std::vector<std::string>{"alpha\n", "bravo\n"}));
    // The names come from the public header and not from the listing, so it must hold them when a
    // sound file gets here. The second name has a single backslash, escaped in the literal.
    EXPECT_EQ(*reading.header.file_names, (std::vector<std::string>{"a.txt", "dir\\b.txt"}));
}

// Each row becomes a test of its own, named by its first field through CaseName, so those names
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, SealedKit,
    ::testing::Values(
        KitCase{"Good", "good.rux", false, Problem::none},
        KitCase{"AdminGood", "admin-good.rux", true, Problem::none},
        KitCase{"AdminOtherKey", "admin-other-key.rux", true, Problem::other_admin_key},
        KitCase{"NotSealed", "header-not-sealed.rux", false, Problem::not_sealed},
        KitCase{"Version2", "header-version-2.rux", false, Problem::unsupported},
        KitCase{"UnknownHideFlag", "header-unknown-hide-flag.rux", false, Problem::unsupported},
        KitCase{"UnknownKeySlot", "header-unknown-key-slot.rux", false, Problem::unsupported},
        KitCase{"Argon2i", "header-argon2i.rux", false, Problem::unsupported},
        KitCase{"OpslimitAMillion", "header-opslimit-a-million.rux", false,
                Problem::limits_out_of_range},
        KitCase{"Memlimit4GiB", "header-memlimit-4-gib.rux", false, Problem::limits_out_of_range},
        KitCase{"LimitsBelowFloor", "header-limits-below-floor.rux", false,
                Problem::limits_out_of_range},
        KitCase{"Checksum", "header-checksum.rux", false, Problem::damaged_header},
        KitCase{"HeaderCut", "header-cut.rux", false, Problem::damaged_header},
        KitCase{"NameTooLong", "header-name-too-long.rux", false, Problem::damaged_header},
        KitCase{"NameNotUtf8", "header-name-not-utf8.rux", false, Problem::damaged_header},
        KitCase{"TooManyFiles", "header-too-many-files.rux", false, Problem::damaged_header},
        KitCase{"ChangedPublicName", "header-changed-public-name.rux", false, Problem::damaged},
        KitCase{"WrongPassword", "wrong-password.rux", false, Problem::incorrect_password},
        KitCase{"PieceFlipped", "piece-flipped.rux", false, Problem::damaged},
        KitCase{"PieceCut", "piece-cut.rux", false, Problem::damaged},
        KitCase{"NoFinalPiece", "no-final-piece.rux", false, Problem::damaged},
        KitCase{"FinalPieceFirst", "final-piece-first.rux", false, Problem::damaged},
        KitCase{"UnknownTag", "unknown-tag.rux", false, Problem::damaged},
        KitCase{"EmptyFinalPiece", "empty-final-piece.rux", false, Problem::damaged},
        KitCase{"BytesAfterFinalPiece", "bytes-after-final-piece.rux", false, Problem::damaged},
        KitCase{"ContentsLongerThanListed", "contents-longer-than-listed.rux", false,
                Problem::damaged},
        KitCase{"ContentsShorterThanListed", "contents-shorter-than-listed.rux", false,
                Problem::damaged},
        KitCase{"PublicSizeDisagrees", "public-size-disagrees.rux", false,
                Problem::listing_disagrees}),
    CaseName());

// Every file of the kit is listed above, and the README lists them too.
TEST(SealedKitFiles, AreAllCheckedAndDescribed) {
    const std::string readme = read_file(data_path("sealed/README.md"));
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data_path("sealed"))) {
        if (entry.path().extension() != ".rux")
            continue;
        ++files;
        const std::string name = entry.path().filename().string();
        // The bars make the name match a whole table cell. Without them good.rux would be found
        // inside admin-good.rux and could go undescribed.
        EXPECT_NE(readme.find("| " + name + " |"), std::string::npos) << name;
    }
    // The number of rows above. A file added to the folder without a row makes it 29 and fails
    // here, so a new kit file needs a row, a README cell and a higher count.
    EXPECT_EQ(files, 28u);
}

} // namespace
} // namespace rux::test

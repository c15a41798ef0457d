// Sealed containers written and read back: what the public header shows for each hide-flag
// set, what the private listing and contents hold, passwords, admin slots and keys. Version 1
// containers (written by the tests' own writer) still open.

#include "rux/container.h"
#include "rux/functions.h"
#include "rux/readers.h"
#include "rux/sealed/admin_key.h"
#include "rux/unique_fd.h"
#include "sealed_support.h"
#include "support/temp_tree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>

namespace rux::test {
namespace {

using namespace rux::sealed;

// The tests below repeat facts about these files: a count of 3, the stored names, the sizes 11, 0
// and 150'000 ("first file\n" is 11 bytes), and the indexes 0 and 2. A change here has to be
// carried into them.
const std::vector<PlainFile> sample_files = {
    {"notes.txt", "first file\n"},
    {"empty.bin", ""},
    {"folder\\big.dat", patterned_text(150'000)},
};

struct HideCase {
    std::string name;
    int flags;
    int version;
};

// Each case seals the same three files, so a failure that appears in only some cases points to the
// flag set or the version and not to the contents.
class SealedRoundTrip : public ::testing::TestWithParam<HideCase> {};

TEST_P(SealedRoundTrip, ShowsOnlyWhatTheFlagsAllowAndGivesBackEveryFile) {
    const int flags = GetParam().flags;
    // No password is given, so the default in the seal options has to be the "correct horse" that
    // the reading below unlocks with.
    const Bytes container =
        seal(sample_files,
             {.hide_flags = flags, .display_name = "Boîte", .version = GetParam().version});
    const Reading reading = read_all(container, with_password("correct horse"));
    ASSERT_FALSE(reading.failure) << reading.failure.message();
    ASSERT_TRUE(reading.ended);

    const PublicHeader& header = reading.header;
    EXPECT_EQ(header.version, GetParam().version);
    EXPECT_EQ(header.hide_flags, flags);
    // Each optional field must be present exactly when its bit is clear. With hide_names and
    // hide_sizes set, the header still has the display name and the count, and the other two
    // fields are absent rather than empty.
    EXPECT_EQ(header.display_name.has_value(), (flags & hide_name) == 0);
    EXPECT_EQ(header.file_count.has_value(), (flags & hide_count) == 0);
    EXPECT_EQ(header.file_names.has_value(), (flags & hide_names) == 0);
    EXPECT_EQ(header.file_sizes.has_value(), (flags & hide_sizes) == 0);
    // These checks look at the value only where the field is present. Whether it should be present
    // was settled above, so a missing field cannot pass unnoticed here.
    if (header.display_name) {
        EXPECT_EQ(*header.display_name, "Boîte");
    }
    if (header.file_count) {
        EXPECT_EQ(*header.file_count, 3u);
    }
    if (header.file_names) {
        EXPECT_EQ(*header.file_names,
                  (std::vector<std::string>{"notes.txt", "empty.bin", "folder\\big.dat"}));
    }
    if (header.file_sizes) {
        EXPECT_EQ(*header.file_sizes, (std::vector<std::uint64_t>{11, 0, 150'000}));
    }

    // From here on the flags no longer matter: the private listing must give the display name and
    // every stored name even when the public header hides all of them.
    EXPECT_EQ(reading.listing.display_name, "Boîte");
    // The loop indexes the records by the position of the sample files, so a wrong count has to
    // stop the test here.
    ASSERT_EQ(reading.listing.records.size(), sample_files.size());
    for (std::size_t i = 0; i < sample_files.size(); ++i) {
        EXPECT_EQ(reading.listing.records[i].stored_name, sample_files[i].stored_name);
        EXPECT_EQ(reading.contents[i], sample_files[i].contents);
        EXPECT_TRUE(reading.whole[i]);
    }
}

// Builds 2 × 16 = 32 cases. Counting from 0 to 15 reaches every combination because the four hide
// flags fill the four lowest bits; a fifth flag would need a higher bound and a name part of its
// own.
std::vector<HideCase> every_hide_flag_set() {
    std::vector<HideCase> cases;
    for (const int version : {2, 1}) {
        for (int flags = 0; flags < 16; ++flags) {
            std::string name;
            // Only the first element spells out std::pair. It fixes the element type, with the
            // text as a plain pointer, so that the other pairs can hold strings of other lengths.
            for (const auto& [bit, part] : {std::pair{hide_name, "Name"},
                                            {hide_count, "Count"},
                                            {hide_names, "Names"},
                                            {hide_sizes, "Sizes"}})
                if (flags & bit)
                    name += "Hide" + std::string(part);
            // The name is put together from the set bits: version 2 with hide_name and hide_sizes
            // gives "V2HideNameHideSizes", and no bits give "V2ShowEverything". GoogleTest needs
            // the names within a suite to be unique, hence the version in front.
            cases.push_back(
                {"V" + std::to_string(version) + (name.empty() ? "ShowEverything" : name), flags,
                 version});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(HideFlags, SealedRoundTrip, ::testing::ValuesIn(every_hide_flag_set()),
                         CaseName());

struct SizeCase {
    std::string name;
    std::vector<PlainFile> files;
    // The number of pieces expected for the listing and all contents together, not per file.
    std::size_t pieces;
    // Only a starting value: size_cases() sets the version on every case it returns.
    int version = 2;
};

class SealedPieceBoundaries : public ::testing::TestWithParam<SizeCase> {};

// The listing is display name (2 + 3), count (4), and 2 + 1 + 8 per record. The file's
// length is exactly what the document's formula gives, in either version, and it reads to its
// end as it was written, whether in order only or by offset on worker threads.
TEST_P(SealedPieceBoundaries, EndsWithExactlyOneFinalPieceAndNoEmptyOne) {
    const int version = GetParam().version;
    const Bytes container = seal(GetParam().files, {.version = version});
    const Reading reading = read_all(container, with_password("correct horse"));
    ASSERT_FALSE(reading.failure) << reading.failure.message();
    EXPECT_TRUE(reading.ended);
    // The bytes outside the header and the pieces, and the bytes each piece adds to its plaintext,
    // both depend on the version. For OneByteFile the plaintext is 9 + 11 + 1 = 21 bytes, so the
    // stream must be 38 bytes in version 1 and 37 in version 2.
    const std::size_t before_pieces = version == 1 ? 24 : 32;
    const std::size_t tag = version == 1 ? 17 : 16;
    const std::size_t stream = container.size() - reading.header.length - before_pieces;
    const std::size_t pieces = GetParam().pieces;
    // The 9 holds only while the default display name is three bytes long, and the 11 added per
    // file only while the stored names in the cases are one byte long. Longer names in the table
    // would make the expected length wrong.
    std::size_t plain = 9;
    for (const PlainFile& file : GetParam().files)
        plain += 11 + file.contents.size();
    // An extra empty piece at the end would add one more tag and show up here, even though the
    // contents would still read back correctly.
    EXPECT_EQ(stream, plain + tag * pieces);
    // Rounding up checks the case table itself. A plaintext of exactly piece_size gives 1 and one
    // byte more gives 2, so a case whose arithmetic has slipped fails here instead of testing the
    // wrong boundary.
    EXPECT_EQ((plain + piece_size - 1) / piece_size, pieces);
    for (std::size_t i = 0; i < GetParam().files.size(); ++i)
        EXPECT_EQ(reading.contents[i], GetParam().files[i].contents);
    const FileKey key = key_of(container, "correct horse");
    // Both ways of reading are compared with the first reading, not with the case, because the
    // case says nothing about what the parts should be. The file key is obtained once and serves
    // both.
    for (const ReadOptions options : {ReadOptions{0, false}, ReadOptions{3, true}}) {
        const Reading again = read_all(container, with_key(key), options);
        EXPECT_FALSE(again.failure) << again.failure.message();
        EXPECT_EQ(again.contents, reading.contents);
        EXPECT_EQ(again.parts, reading.parts);
    }
}

// The contents are sized so that the listing and the files together land on a boundary: 9 bytes,
// then 11 for each file. ExactlyTwoPieces has 9 + 22 + piece_size + (piece_size - 31), which is 2
// × piece_size. In EmptyFilesAroundABoundary the last file is empty and starts exactly where the
// full piece ends, and it must not cause a second piece.
std::vector<SizeCase> size_cases() {
    const std::vector<SizeCase> sizes = {
        {"NoFiles", {}, 1},
        {"OneByteFile", {{"a", "x"}}, 1},
        {"ExactlyOnePiece", {{"a", patterned_text(piece_size - 9 - 11)}}, 1},
        {"OneByteMoreThanAPiece", {{"a", patterned_text(piece_size - 9 - 11 + 1)}}, 2},
        {"ExactlyTwoPieces",
         {{"a", patterned_text(piece_size)}, {"b", patterned_text(piece_size - 9 - 22)}},
         2},
        {"EmptyFilesAroundABoundary",
         {{"a", ""}, {"b", patterned_text(piece_size - 9 - 33)}, {"c", ""}},
         1},
    };
    std::vector<SizeCase> cases;
    for (const int version : {2, 1})
        for (SizeCase c : sizes) {
            // The loop variable is a copy, so the prefix is put on afresh for each version and
            // does not pile up on the shared table.
            c.name = "V" + std::to_string(version) + c.name;
            c.version = version;
            cases.push_back(std::move(c));
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sizes, SealedPieceBoundaries, ::testing::ValuesIn(size_cases()),
                         CaseName());

// The longest names the format takes open, in the public header and in the private listing;
// one byte more is refused (by the writer here, by the reader in the kit).
TEST(SealedNames, TheLongestDisplayAndStoredNamesOpen) {
    const std::string display_name(max_display_name_bytes, 'd');
    // Four bytes are left free for the three-byte character and the final "n", so the name has
    // exactly the greatest number of bytes but two characters fewer. The letter after the last
    // escape must not be a hex digit, or it would be read as part of the escape.
    std::string stored_name(max_stored_name_bytes - 4, 'n');
    stored_name += "\xE6\x9D\xB1n"; // 東: the bound counts bytes, not characters
    for (const int version : {2, 1}) {
        const Bytes container =
            seal({{stored_name, "x"}}, {.display_name = display_name, .version = version});
        const Reading reading = read_all(container, with_password("correct horse"));
        ASSERT_FALSE(reading.failure) << "version " << version << ": " << reading.failure.message();
        // The optional fields are read without a check, which relies on the default options hiding
        // nothing.
        EXPECT_EQ(*reading.header.display_name, display_name);
        EXPECT_EQ(reading.header.file_names->at(0), stored_name);
        EXPECT_EQ(reading.listing.display_name, display_name);
        EXPECT_EQ(reading.listing.records.at(0).stored_name, stored_name);
        EXPECT_EQ(reading.contents.at(0), "x");
    }
}

TEST(SealedPassword, AWrongPasswordIsRefusedAndTheRightOneStillOpens) {
    const Bytes container = seal(sample_files);
    MemorySource source(container);
    // One reader serves all the attempts, so the test also shows that a refused password leaves it
    // able to try again. The header must be read before the first unlock, and the listing only
    // after one that succeeds.
    SealedReader reader(source);
    ASSERT_FALSE(reader.read_header());
    // The near misses differ in the last letter, in case and by a trailing space, so neither case
    // nor spaces may be evened out. When opening, an empty password is merely incorrect;
    // normalise_password itself refuses it as a request.
    for (const std::string wrong : {"correct horsf", "Correct horse", "", "correct horse "}) {
        const SealedFailure failure = reader.unlock(wrong);
        EXPECT_EQ(failure.problem(), Problem::incorrect_password) << wrong;
        EXPECT_EQ(failure.message(), "Incorrect password.");
    }
    EXPECT_FALSE(reader.unlock("correct horse"));
    EXPECT_FALSE(reader.read_listing());
}

// "é" typed as one character or as "e" and a combining accent is the same password.
TEST(SealedPassword, IsNormalisedSoEitherSpellingOpens) {
    // The angstrom sign U+212B is in neither normal form: Unicode normalisation always replaces
    // it. This spelling therefore opens the container only if the password given for unlocking is
    // normalised too, not just the one used for sealing.
    const std::string composed = "caf\xC3\xA9 \xE2\x84\xAB"; // café Å (angstrom sign)
    // The space after \x81 ends the escape. Without it the following "A" would be taken as another
    // hex digit.
    const std::string decomposed = "cafe\xCC\x81 A\xCC\x8A"; // cafe + U+0301, A + U+030A
    const Bytes container = seal({{"a", "x"}}, {.password = decomposed});
    EXPECT_FALSE(read_all(container, with_password(composed)).failure);
    EXPECT_FALSE(read_all(container, with_password(decomposed)).failure);
}

TEST(SealedPassword, TakesAnyUnicodeUpToTheBoundAndRefusesWhatCannotProtect) {
    std::string longest;
    // Characters of three and four bytes take turns, so the 1024 characters named in the message
    // below make 512 × 3 + 512 × 4 = 3584 bytes. A bound that counted bytes would refuse this
    // password.
    for (std::size_t i = 0; i < max_password_characters; ++i)
        longest += i % 2 ? "\xF0\x9F\x94\x91" : "\xE6\x9D\xB1"; // 🔑 東
    const Bytes container = seal({{"a", "x"}}, {.password = longest});
    EXPECT_FALSE(read_all(container, with_password(longest)).failure);

    const struct {
        const char* name;
        std::string password;
        const char* message;
    } refused[] = {
        {"empty", "", "A sealed container needs a password."},
        {"one character too long", longest + "x", "The password is longer than 1024 characters."},
        {"not UTF-8", "pass\xFFword", "The password is not valid UTF-8 text."},
    };
    // Calls the normalising step directly, so each refusal is seen with its exact text and without
    // sealing anything. Adding "x" to the longest password makes it exactly one character too
    // long.
    for (const auto& c : refused) {
        SecretBytes normalised;
        const SealedFailure failure = normalise_password(c.password, normalised);
        EXPECT_EQ(failure.problem(), Problem::request_refused) << c.name;
        EXPECT_EQ(failure.message(), c.message) << c.name;
    }
}

// Nothing of the password, the hidden name, the names or the contents lies in the file,
// whether read as it is or with the older kind's nibble exchange.
TEST(SealedSecrecy, NoPasswordNameOrContentsInTheFile) {
    const std::string password = "Hidden-Password-7319";
    const std::vector<std::string> secrets = {password, "Hidden-Name-0042", "hidden-file.txt",
                                              "HIDDEN CONTENTS MARKER"};
    std::string contents;
    // The marker and the password are repeated through more than 200'000 bytes, so a stretch left
    // readable anywhere in the contents would be found, not only one at the start.
    while (contents.size() < 200'000)
        contents += secrets[3] + password;
    // All hide flags are needed here: with fewer, the public header would rightly show the display
    // name or the file name, and the search would find it.
    const Bytes container =
        seal({{secrets[2], contents}},
             {.password = password, .hide_flags = all_hide_flags, .display_name = secrets[1]});
    std::string raw(container.begin(), container.end());
    Bytes exchanged = container;
    swap_nibbles(exchanged);
    const std::string swapped(exchanged.begin(), exchanged.end());
    for (const std::string& secret : secrets) {
        EXPECT_EQ(raw.find(secret), std::string::npos) << secret;
        EXPECT_EQ(swapped.find(secret), std::string::npos) << secret;
    }
    // Reading the contents back shows that they really are in the container, so the searches above
    // did not pass merely because something was left out.
    EXPECT_EQ(read_all(container, with_password(password)).contents[0], contents);
}

// A program that reads only the older kind stops at its first check.
TEST(SealedAndTheOlderKind, TheOlderReadersRefuseASealedContainer) {
    const Bytes container = seal(sample_files);
    // 0x12 is 0x21 with its two nibbles exchanged. Neither may occur in these first bytes, because
    // the older readers look there for their delimiter.
    for (std::size_t i = 0; i < 11; ++i) {
        EXPECT_NE(container[i], 0x21) << i;
        EXPECT_NE(container[i], 0x12) << i;
    }
    MemorySource peek_source(container);
    const PeekResult peek = peek_password(peek_source);
    EXPECT_EQ(peek.status, PeekResult::Status::no_delimiter);
    EXPECT_EQ(peek.message, "Invalid .rux file: no DELIMITER found in first 10 bytes.");
    MemorySource pane_source(container);
    const PaneResult pane = pane_text(pane_source);
    EXPECT_FALSE(pane.valid);
    EXPECT_EQ(pane.text, "Invalid .rux file: 2 DELIMITERS not found in first 14 bytes.");
}

TEST(SealedAndTheOlderKind, AnOlderContainerIsNotSealed) {
    const Bytes older = read_bytes(data_path("worked-example.rux"));
    EXPECT_FALSE(starts_as_sealed(older));
    MemorySource source(older);
    SealedReader reader(source);
    // The reader has to come to the same answer as the check on the bytes alone, with a problem of
    // its own, so that a caller can tell an older container from a damaged sealed one.
    EXPECT_EQ(reader.read_header().problem(), Problem::not_sealed);
}

// GoogleTest builds the fixture anew for each test, so every test gets two fresh, unrelated key
// pairs.
class SealedAdminSlot : public ::testing::Test {
protected:
    AdminSecretKey admin = make_admin_key_pair();
    AdminSecretKey other_admin = make_admin_key_pair();
};

TEST_F(SealedAdminSlot, OpensWithTheAdminKeyItWasSealedFor) {
    const Bytes container = seal(sample_files, {.admin_key = admin.public_key()});
    const Reading by_admin =
        read_all(container, [&](SealedReader& reader) { return reader.unlock(admin); });
    ASSERT_FALSE(by_admin.failure) << by_admin.failure.message();
    EXPECT_TRUE(by_admin.header.has_admin_slot);
    EXPECT_EQ(by_admin.contents[2], sample_files[2].contents);
    // The admin slot is a second way in, not a replacement: the same container still opens with
    // its own password.
    EXPECT_FALSE(read_all(container, with_password("correct horse")).failure);

    const Reading by_other =
        read_all(container, [&](SealedReader& reader) { return reader.unlock(other_admin); });
    // A valid key that is not the one sealed for gets its own problem, distinct from a wrong
    // password and from a container with no slot at all.
    EXPECT_EQ(by_other.failure.problem(), Problem::other_admin_key);
}

TEST_F(SealedAdminSlot, WithoutOneAdminModeIsToldToAskForThePassword) {
    const Bytes container = seal(sample_files);
    const Reading reading =
        read_all(container, [&](SealedReader& reader) { return reader.unlock(admin); });
    EXPECT_EQ(reading.failure.problem(), Problem::no_admin_slot);
    EXPECT_EQ(reading.failure.message(), "sealed without an admin key: its own password is needed");
    // The header is read before the unlock is tried, so it can still be examined after the unlock
    // has failed.
    EXPECT_FALSE(reading.header.has_admin_slot);
}

TEST_F(SealedAdminSlot, TheSecretKeyOpensOnlyWithTheAdminPasswordAndOnlyForItsPublicKey) {
    WrappedAdminKey wrapped;
    ASSERT_FALSE(wrap_admin_key(admin, "admin password", wrapped));
    EXPECT_EQ(wrapped.limits, admin_kdf_limits);
    // The stronger limits must themselves lie within the allowed range. Otherwise a key wrapped
    // with them would be refused when it is opened again.
    EXPECT_TRUE(limits_allowed(admin_kdf_limits));
    AdminSecretKey opened;
    EXPECT_EQ(unwrap_admin_key(wrapped, admin.public_key(), "admin passwort", opened).problem(),
              Problem::incorrect_password);
    // Here the password is right and the wrapped key opens, but the secret inside does not belong
    // to the public key given. That counts as damage, not as a wrong password.
    EXPECT_EQ(
        unwrap_admin_key(wrapped, other_admin.public_key(), "admin password", opened).problem(),
        Problem::damaged_header);
    ASSERT_FALSE(unwrap_admin_key(wrapped, admin.public_key(), "admin password", opened));
    EXPECT_TRUE(equal_secrets(opened.secret_bytes(), admin.secret_bytes()));
}

// A key wrapped before the admin limits were raised (with the containers' limits) still opens.
TEST_F(SealedAdminSlot, AKeyWrappedWithTheContainersLimitsStillOpens) {
    // The key is wrapped by hand because wrap_admin_key uses the admin limits. The steps must
    // match what unwrap_admin_key undoes: Argon2id over the password, then a secretbox under the
    // derived key.
    WrappedAdminKey wrapped;
    wrapped.limits = default_kdf_limits;
    randombytes_buf(wrapped.salt.data(), wrapped.salt.size());
    randombytes_buf(wrapped.nonce.data(), wrapped.nonce.size());
    const std::string password = "admin password";
    std::uint8_t password_key[32];
    // The password goes in as raw bytes, which works because it is plain ASCII and normalisation
    // leaves that unchanged. The memory limit is stored in KiB while libsodium takes bytes; it is
    // widened to size_t before multiplying so that the product is not formed in a narrower type.
    ASSERT_EQ(crypto_pwhash(password_key, sizeof password_key, password.data(), password.size(),
                            wrapped.salt.data(), default_kdf_limits.opslimit,
                            std::size_t{default_kdf_limits.memlimit_kib} * 1024,
                            crypto_pwhash_ALG_ARGON2ID13),
              0);
    // The output is 16 bytes longer than the 32-byte secret because secretbox puts its
    // authentication tag in front, so sealed_key needs room for 48 bytes.
    crypto_secretbox_easy(wrapped.sealed_key.data(), admin.secret_bytes().data(), 32,
                          wrapped.nonce.data(), password_key);
    AdminSecretKey opened;
    ASSERT_FALSE(unwrap_admin_key(wrapped, admin.public_key(), password, opened));
    EXPECT_TRUE(equal_secrets(opened.secret_bytes(), admin.secret_bytes()));
}

// Limits that would take minutes and gigabytes: refused before any key derivation starts.
TEST_F(SealedAdminSlot, AWrappedKeyWithHostileLimitsIsRefusedWithoutDerivingAnything) {
    WrappedAdminKey wrapped;
    ASSERT_FALSE(wrap_admin_key(admin, "admin password", wrapped));
    // The range is closed at both ends. The first two ask too much, one million passes or 64u <<
    // 20 KiB, which is 64 GiB; the last two ask too little, with 8 KiB and 1 MiB of memory.
    for (const KdfLimits limits : {KdfLimits{1'000'000, 64 * 1024}, KdfLimits{2, 64u << 20},
                                   KdfLimits{1, 8}, KdfLimits{2, 1024}}) {
        wrapped.limits = limits;
        AdminSecretKey opened;
        // The password and the public key are the right ones, so the limits are the only possible
        // reason for the refusal.
        EXPECT_EQ(unwrap_admin_key(wrapped, admin.public_key(), "admin password", opened).problem(),
                  Problem::limits_out_of_range)
            << limits.opslimit << " " << limits.memlimit_kib;
    }
}

TEST(SealedFileKey, ReopensTheSameContainerWithoutThePasswordButNoOther) {
    const Bytes container = seal(sample_files);
    const FileKey key = key_of(container, "correct horse");
    const Reading again = read_all(container, with_key(key));
    ASSERT_FALSE(again.failure) << again.failure.message();
    EXPECT_EQ(again.contents[0], sample_files[0].contents);
    // The same files and the same password still give a container with a different key, and the
    // old key is recognised as belonging elsewhere rather than reported as damage.
    const Bytes other = seal(sample_files);
    EXPECT_EQ(read_all(other, with_key(key)).failure.problem(), Problem::other_container);
}

TEST(SealedFreshness, EveryContainerHasItsOwnSaltKeyAndStream) {
    // With everything hidden, the names and sizes, which are equal in both containers, do not
    // stand openly in the header and raise the number of matching bytes.
    const SealOptions options{.hide_flags = all_hide_flags};
    const Bytes first = seal(sample_files, options);
    const Bytes second = seal(sample_files, options);
    ASSERT_EQ(first.size(), second.size());
    // Salt, password slot and every piece differ; only the fixed fields are alike.
    std::size_t same = 0;
    for (std::size_t i = 0; i < first.size(); ++i)
        same += first[i] == second[i];
    // Unrelated bytes agree about once in 256, and the limit allows four times that besides the
    // fixed fields. For 150'000 bytes some 586 matches are expected by chance, and the limit is 27
    // + 2343 = 2370.
    EXPECT_LT(same, 27 + first.size() / 64);
}

struct WriterCase {
    const char* name;
    std::vector<std::string> given; // per record, what the job hands over
    Problem problem;
    // The record the failure should name; 99 stands for a failure that names none.
    std::uint32_t record;
};

class SealedWriterSizes : public ::testing::TestWithParam<WriterCase> {};

// Listed as 5 and 3 bytes; a file that changed since is caught at the record it is in.
TEST_P(SealedWriterSizes, AFileThatChangedSinceListingFailsTheMerge) {
    Listing listing{"box", {{"a", 5}, {"b", 3}}};
    Bytes out;
    SealedWriter writer([&](std::span<const std::uint8_t> bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
        return Failure();
    });
    ASSERT_FALSE(writer.begin({"pw", 0, &listing, std::nullopt}));
    SealedFailure failure;
    for (const std::string& given : GetParam().given) {
        const Bytes bytes = bytes_of(given);
        // The record is ended only if its bytes were accepted. A file that shrank cannot be
        // noticed while appending, since more bytes might still come: in SecondFileShrank "ab" is
        // taken, and the missing third byte shows only when the record ends.
        if (!(failure = writer.append(bytes)))
            failure = writer.end_record();
        if (failure)
            break;
    }
    // FinishedEarly gets here without a failure: its one record is complete, but the listing
    // promises a second, so finishing is out of order and belongs to no record.
    if (!failure)
        failure = writer.finish();
    EXPECT_EQ(failure.problem(), GetParam().problem) << failure.message();
    EXPECT_EQ(failure.record().value_or(99), GetParam().record);
    EXPECT_EQ(writer.finish().problem(), GetParam().problem) << "a failed writer stays failed";
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SealedWriterSizes,
    ::testing::Values(WriterCase{"FirstFileGrew", {"123456", "abc"}, Problem::size_changed, 0},
                      WriterCase{"SecondFileShrank", {"12345", "ab"}, Problem::size_changed, 1},
                      WriterCase{"FinishedEarly", {"12345"}, Problem::out_of_order, 99}),
    CaseName());

TEST(SealedWriterRequest, RefusesWhatTheFormatCannotHold) {
    const std::string too_long_name(max_stored_name_bytes + 1, 'n');
    // Each case has a single fault. A listing without records is valid in itself, so only the flag
    // 16, the first bit above the four known ones, or the long display name can be the cause. The
    // byte 0xC0 never occurs in valid UTF-8.
    const struct {
        const char* name;
        Listing listing;
        int flags;
    } cases[] = {
        {"empty stored name", {"box", {{"", 1}}}, 0},
        {"stored name too long", {"box", {{too_long_name, 1}}}, 0},
        {"stored name not UTF-8", {"box", {{"a\xC0", 1}}}, 0},
        {"display name too long", {std::string(max_display_name_bytes + 1, 'd'), {}}, 0},
        {"unknown hide flag", {"box", {}}, 16},
    };
    for (const auto& c : cases) {
        // The sink accepts everything, so a refusal can come only from the check of the request.
        SealedWriter writer([](std::span<const std::uint8_t>) { return Failure(); });
        EXPECT_EQ(writer.begin({"pw", c.flags, &c.listing, std::nullopt}).problem(),
                  Problem::request_refused)
            << c.name;
    }
}

// A device that is always full: the file sink gives the system's reason, and the writer gives
// it on as it is.
TEST(SealedWriterSink, AWriteFailureIsReportedWithItsReason) {
    const UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full);
    Listing listing{"box", {{"a", 1}}};
    SealedWriter writer(file_sink(full.get()));
    // The failure already appears in begin, because that call writes the start of the container;
    // no file contents need to be appended first.
    const SealedFailure failure = writer.begin({"pw", 0, &listing, std::nullopt});
    EXPECT_EQ(failure.problem(), Problem::write_failed);
    EXPECT_EQ(failure.error_number(), ENOSPC);
    EXPECT_EQ(failure.message(), "cannot write the container: No space left on device");
}

// With workers, a sink that fails stops everything: nothing after the failing write reaches
// it, and every later call gives the same failure.
TEST(SealedWriterSink, AFailureWithWorkersStopsAtTheFailingPiece) {
    const std::string contents = patterned_text(40 * piece_size);
    Listing listing{"box", {{"a", contents.size()}}};
    // How far the workers have got when the sink fails differs from run to run, so the same
    // sequence is repeated to meet different timings.
    for (int round = 0; round < 20; ++round) {
        int calls = 0;
        int calls_after_failure = 0;
        // The counters are plain integers, so the test relies on the sink not being called from
        // two threads at once, even with workers. Calls 1 to 5 succeed, the sixth fails, and any
        // call after that is counted as one too many.
        SealedWriter writer([&](std::span<const std::uint8_t>) {
            ++calls;
            if (calls > 6)
                ++calls_after_failure;
            return calls >= 6 ? Failure("cannot write the container: disk gone", EIO) : Failure();
        });
        SealedFailure failure = writer.begin({"pw", 0, &listing, std::nullopt, 4});
        const Bytes bytes = bytes_of(contents);
        // The failure may come back from a later append than the one whose bytes met it, or only
        // from end_record or finish, so every step is taken only while there is no failure. The
        // last chunk is cut to the bytes that remain.
        for (std::size_t at = 0; !failure && at < bytes.size(); at += 10'000)
            failure = writer.append(
                {bytes.data() + at, std::min<std::size_t>(10'000, bytes.size() - at)});
        if (!failure)
            failure = writer.end_record();
        if (!failure)
            failure = writer.finish();
        EXPECT_EQ(failure.problem(), Problem::write_failed);
        EXPECT_EQ(failure.message(), "cannot write the container: disk gone");
        EXPECT_EQ(failure.error_number(), EIO);
        EXPECT_EQ(calls_after_failure, 0);
        EXPECT_EQ(writer.finish().problem(), Problem::write_failed);
    }
}

// The admin key opens every container sealed for it: its password must be long and not one of
// the first a guesser tries.
TEST(AdminPasswordRule, RefusesShortAndCommonPasswordsWithTheRule) {
    const std::string rule = "The admin password must have at least 12 characters and must not "
                             "be one of the most common passwords.";
    // The cases separate the two halves of the rule. Eleven characters of three bytes are 33 bytes
    // and still too short, while twelve pass, so characters are counted. "password1234" is long
    // enough and is refused only as common, in any case of letters. "password12345x" passes, so
    // starting with a common password is not enough for a refusal.
    const struct {
        const char* name;
        std::string password;
        bool refused;
    } cases[] = {
        {"empty", "", true},
        {"eleven characters", "abcdefghij1", true},
        {"eleven characters of several bytes each",
         "\xE6\x9D\xB1\xE6\x9D\xB1\xE6\x9D\xB1"
         "\xE6\x9D\xB1\xE6\x9D\xB1\xE6\x9D\xB1"
         "\xE6\x9D\xB1\xE6\x9D\xB1\xE6\x9D\xB1"
         "\xE6\x9D\xB1\xE6\x9D\xB1",
         true},
        {"twelve characters of several bytes each",
         "\xE6\x9D\xB1\xE6\x9D\xB1\xE6\x9D\xB1"
         "\xE6\x9D\xB1\xE6\x9D\xB1\xE6\x9D\xB1"
         "\xE6\x9D\xB1\xE6\x9D\xB1\xE6\x9D\xB1"
         "\xE6\x9D\xB1\xE6\x9D\xB1\xE6\x9D\xB1",
         false},
        {"a common one", "password1234", true},
        {"a common one in other case", "PassWord1234", true},
        {"a keyboard run", "1qaz2wsx3edc", true},
        {"a keyboard run in upper case", "QWERTYUIOPASDF", true},
        {"a common one with one more character", "password12345x", false},
        {"twelve ordinary characters", "tulip-orbit7", false},
        {"a long phrase", "violet kettle under the bridge", false},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> weakness = admin_password_weakness(c.password);
        EXPECT_EQ(weakness.has_value(), c.refused) << c.name;
        // An accepted password has no text to compare. A refused one gets the same full rule
        // whichever half it broke.
        if (weakness) {
            EXPECT_EQ(*weakness, rule) << c.name;
        }
    }
}

} // namespace
} // namespace rux::test

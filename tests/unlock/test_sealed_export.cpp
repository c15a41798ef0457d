// The export job over a sealed container on disk, read as the callers read it: the public
// header, the unlock, the private listing, then the job through the sealed body. Damage fails
// the file it falls in, removes that file's partial output, and asks nothing.

#include "export_job.h"
#include "rux/open_container.h"
#include "rux/sealed/reader.h"
#include "sealed_support.h"
#include "support/recording_ui.h"
#include "support/temp_tree.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using rux::ExportOutcome;
using rux::QuestionKind;
using rux::test::Bytes;
using rux::test::PlainFile;
using rux::test::RecordingUi;
using rux::test::TempTree;

const std::string password = "correct horse";

std::string relative_of(std::string stored_name) {
    std::replace(stored_name.begin(), stored_name.end(), '\\', '/');
    return stored_name;
}

// Where the plain byte at plain_offset lies in the container: pieces follow the public header
// and the 32-byte key commitment, each its plain bytes then its tag.
std::size_t sealed_offset(std::size_t header_length, std::size_t plain_offset) {
    constexpr std::size_t sealed_piece =
        rux::sealed::piece_size + crypto_aead_chacha20poly1305_ietf_ABYTES;
    return header_length + 32 + plain_offset / rux::sealed::piece_size * sealed_piece +
           plain_offset % rux::sealed::piece_size;
}

// Where file k's contents start in the plain stream: after the private listing.
std::size_t plain_start(const std::vector<PlainFile>& files, std::size_t k,
                        const std::string& display_name = "box") {
    std::size_t offset = 2 + display_name.size() + 4;
    for (const PlainFile& file : files)
        offset += 2 + file.stored_name.size() + 8;
    for (std::size_t i = 0; i < k; ++i)
        offset += files[i].contents.size();
    return offset;
}

// A sealed container in a real file, opened as a caller opens it, and the job run over it.
class SealedExport : public ::testing::Test {
protected:
    std::string out() const { return tree.path("out"); }
    std::string out(const std::string& stored_name) const {
        return out() + "/" + relative_of(stored_name);
    }

    std::size_t header_length(const Bytes& container) {
        rux::MemorySource source(container);
        rux::sealed::SealedReader reader(source);
        EXPECT_FALSE(reader.read_header());
        return reader.header().length;
    }

    // The job's result; false in listed when the reader refused before the job ran.
    rux::ExportResult export_container(const Bytes& container, bool& listed) {
        const std::string path =
            tree.write("c.rux", std::string(container.begin(), container.end()));
        rux::ContainerFailure failure;
        const auto locked = rux::LockedContainer::open(path, failure);
        std::unique_ptr<rux::UnlockedContainer> contents;
        listed = locked && !locked->unlock(password) && !locked->open_contents(contents);
        if (!listed)
            return {};
        // As the callers that read a regular file ask: writers, and the pieces opened ahead.
        rux::ExportRequest request = rux::export_request(*contents, out());
        request.writer_threads = writers;
        return rux::run_export_job(request, ui);
    }

    rux::ExportResult export_container(const Bytes& container) {
        bool listed = false;
        rux::ExportResult result = export_container(container, listed);
        EXPECT_TRUE(listed);
        return result;
    }

    bool asked(QuestionKind kind) const {
        return std::find(ui.question_kinds.begin(), ui.question_kinds.end(), kind) !=
               ui.question_kinds.end();
    }

    TempTree tree;
    RecordingUi ui;
    int writers = 0; // what a caller reading a regular file may ask for
};

struct RoundTripCase {
    std::string name;
    std::vector<PlainFile> files;
};

class SealedRoundTrip : public SealedExport, public ::testing::WithParamInterface<RoundTripCase> {
protected:
    void check_round_trip();
};

TEST_P(SealedRoundTrip, EveryFileAsSealed) {
    check_round_trip();
}

TEST_P(SealedRoundTrip, EveryFileAsSealedWithWriters) {
    writers = 4;
    check_round_trip();
}

void SealedRoundTrip::check_round_trip() {
    const std::vector<PlainFile>& files = GetParam().files;
    tree.make_folder("out");
    const rux::ExportResult result = export_container(rux::test::seal(files));
    EXPECT_EQ(result.outcome, ExportOutcome::done);
    EXPECT_EQ(result.files_written, files.size());
    EXPECT_TRUE(result.left_out.empty());
    EXPECT_TRUE(ui.question_kinds.empty());
    EXPECT_TRUE(ui.any_status_contains("Export done."));
    for (const PlainFile& file : files) {
        EXPECT_EQ(rux::test::read_file(out(file.stored_name)), file.contents) << file.stored_name;
        struct stat status {};
        ASSERT_EQ(::lstat(out(file.stored_name).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u) << file.stored_name;
    }
}

// The listing of one file named "f" and "box" as display name takes 21 bytes.
const std::size_t listing_of_one_f = 2 + 3 + 4 + 2 + 1 + 8;

INSTANTIATE_TEST_SUITE_P(
    Cases, SealedRoundTrip,
    ::testing::Values(RoundTripCase{"no_files", {}},
                      RoundTripCase{"small_and_empty_in_folders",
                                    {{"a.txt", "alpha"},
                                     {"empty", ""},
                                     {"sub\\deeper\\b.bin", rux::test::patterned_text(300000)},
                                     {"sub\\c", "c"},
                                     {"last_empty", ""}}},
                      RoundTripCase{"stream_an_exact_number_of_pieces",
                                    {{"f", rux::test::patterned_text(2 * rux::sealed::piece_size -
                                                                     listing_of_one_f)}}}),
    rux::test::CaseName{});

// Damage to a container of four files: a spans the listing's piece and the next, b spans
// several pieces and the last one, c and d sit in the last piece after b's last bytes.
const std::vector<PlainFile> four_files = {{"a", rux::test::patterned_text(70000, 1)},
                                           {"sub\\b", rux::test::patterned_text(300000, 2)},
                                           {"c", "charlie"},
                                           {"d", ""}};

struct DamageCase {
    std::string name;
    // Changes the container (header_length: its public header's).
    std::function<void(Bytes& container, std::size_t header_length)> damage;
    std::size_t failing_file; // index in four_files
};

class SealedDamage : public SealedExport, public ::testing::WithParamInterface<DamageCase> {
protected:
    void check_damage();
};

TEST_P(SealedDamage, FailsTheFileItFallsInAndRemovesIt) {
    check_damage();
}

// Files a writer made ahead of the damaged one's turn: the earlier ones stay, nothing after
// it does.
TEST_P(SealedDamage, FailsTheFileItFallsInAndRemovesItWithWriters) {
    writers = 4;
    check_damage();
}

void SealedDamage::check_damage() {
    Bytes container = rux::test::seal(four_files);
    GetParam().damage(container, header_length(container));
    tree.make_folder("out");
    const rux::ExportResult result = export_container(container);
    const std::size_t failing = GetParam().failing_file;
    EXPECT_EQ(result.outcome, ExportOutcome::failed);
    EXPECT_EQ(result.files_written, failing);
    EXPECT_FALSE(asked(QuestionKind::continue_after_damage));
    EXPECT_TRUE(ui.any_status_contains("Export failed."));
    ASSERT_FALSE(ui.boxes.empty());
    const std::string& message = ui.boxes.back().text;
    EXPECT_NE(message.find(out(four_files[failing].stored_name)), std::string::npos) << message;
    EXPECT_NE(message.find("damaged"), std::string::npos) << message;
    for (std::size_t k = 0; k < four_files.size(); ++k) {
        const std::string path = out(four_files[k].stored_name);
        if (k < failing)
            EXPECT_EQ(rux::test::read_file(path), four_files[k].contents) << path;
        else
            EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
    }
}

void flip_at_plain(Bytes& container, std::size_t header_length, std::size_t plain_offset) {
    container[sealed_offset(header_length, plain_offset)] ^= 0x20;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SealedDamage,
    ::testing::Values(DamageCase{"piece_after_the_listing",
                                 [](Bytes& c, std::size_t h) {
                                     flip_at_plain(c, h, plain_start(four_files, 0) + 69999);
                                 },
                                 0},
                      DamageCase{"piece_inside_a_file",
                                 [](Bytes& c, std::size_t h) {
                                     flip_at_plain(c, h, plain_start(four_files, 1) + 150000);
                                 },
                                 1},
                      DamageCase{"final_piece_tag", [](Bytes& c, std::size_t) { c.back() ^= 0x01; },
                                 1},
                      DamageCase{"last_byte_cut", [](Bytes& c, std::size_t) { c.pop_back(); }, 1},
                      DamageCase{"cut_at_a_piece_boundary",
                                 [](Bytes& c, std::size_t h) {
                                     c.resize(sealed_offset(h, 3 * rux::sealed::piece_size) - 1);
                                 },
                                 1},
                      DamageCase{"bytes_after_the_final_piece",
                                 [](Bytes& c, std::size_t) { c.push_back(0); }, 1}),
    rux::test::CaseName{});

// A file passed over (the Exists question answered No) is read all the same: its damage
// fails the run there, with nothing after it written.
TEST_F(SealedExport, DamageInAFileLeftOutFailsThere) {
    Bytes container = rux::test::seal(four_files);
    flip_at_plain(container, header_length(container), plain_start(four_files, 1) + 150000);
    tree.write("out/sub/b", "kept");
    const rux::ExportResult result = export_container(container);
    EXPECT_EQ(result.outcome, ExportOutcome::failed);
    EXPECT_TRUE(asked(QuestionKind::replace_existing_file));
    EXPECT_FALSE(asked(QuestionKind::continue_after_damage));
    EXPECT_EQ(rux::test::read_file(out("sub\\b")), "kept");
    EXPECT_FALSE(fs::exists(out("c")));
    EXPECT_NE(ui.boxes.back().text.find(out("sub\\b")), std::string::npos);
}

} // namespace

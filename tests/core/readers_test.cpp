#include "rux/container.h"
#include "rux/functions.h"
#include "rux/readers.h"
#include "support/temp_tree.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <stop_token>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using rux::test::data_path;

// The stored form of a logical stream.
std::vector<std::uint8_t> stored(const std::string& logical) {
    std::vector<std::uint8_t> bytes(logical.begin(), logical.end());
    // GeneratedSource::read puts its output through the same function, so a reader meets one
    // stored form whichever source it is given.
    rux::swap_nibbles(bytes);
    return bytes;
}

// Where a case takes its container from: a fixture, or a logical stream written here.
struct Container {
    // Null selects the logical text, so an empty stream is a case of its own: logical("") gives
    // zero bytes and opens no file.
    const char* fixture = nullptr;
    std::string logical;

    std::vector<std::uint8_t> bytes() const {
        return fixture ? rux::test::read_bytes(data_path(fixture)) : stored(logical);
    }
};

Container fixture(const char* name) {
    return {name, {}};
}
// Text with a zero byte must arrive as a std::string built with its length, as the "zero" peek
// case does with 15. Built from the literal alone it would end after "pw".
Container logical(std::string text) {
    return {nullptr, std::move(text)};
}

// ---- The Unlock command's peek ----

struct PeekCase {
    const char* what;
    Container container;
    rux::PeekResult::Status status;
    const char* password;
};

class Peek : public testing::TestWithParam<PeekCase> {};
using PeekStatus = rux::PeekResult::Status;

TEST_P(Peek, TakesThePasswordFromTheFirstElevenBytes) {
    const PeekCase& c = GetParam();
    const std::vector<std::uint8_t> bytes = c.container.bytes();
    rux::MemorySource source(bytes);
    const rux::PeekResult result = rux::peek_password(source);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.password, c.password);
    // The table holds two statuses: ok comes with an empty message and no_delimiter with this
    // fixed text. The unreadable status, whose message carries a path and the system's reason, is
    // tested in PeekFile.
    const char* const expected_message =
        c.status == PeekStatus::ok ? ""
                                   : "Invalid .rux file: no DELIMITER found in first 10 bytes.";
    EXPECT_EQ(result.message, expected_message);
}

// The delimiter must be among the first eleven bytes. After "0123456789" it is the eleventh and is
// found; after "0123456789a" it is the twelfth and is not. A zero byte ends the search, so
// "pw\0x!" fails although a '!' stands at index 4. "ab!" succeeds because the peek needs nothing
// of the header beyond the first delimiter.
INSTANTIATE_TEST_SUITE_P(
    Containers, Peek,
    testing::Values(PeekCase{"empty", fixture("worked-example.rux"), PeekStatus::ok, ""},
                    PeekCase{"ten", fixture("limits.rux"), PeekStatus::ok, "0123456789"},
                    PeekCase{"cp1252", fixture("cp1252.rux"), PeekStatus::ok, "pässwört"},
                    PeekCase{"eleven", logical("0123456789a!0!n!a!1!!x"), PeekStatus::no_delimiter,
                             ""},
                    PeekCase{"zero", logical(std::string("pw\0x!0!n!a!1!!x", 15)),
                             PeekStatus::no_delimiter, ""},
                    PeekCase{"short", logical("abc"), PeekStatus::no_delimiter, ""},
                    PeekCase{"nothing", logical(""), PeekStatus::no_delimiter, ""},
                    PeekCase{"short_ok", logical("ab!"), PeekStatus::ok, "ab"}),
    [](const auto& test) { return std::string(test.param.what); });

TEST(PeekFile, ReadsAFileAndNamesOneItCannotRead) {
    EXPECT_EQ(rux::peek_password(data_path("cp1252.rux")).password, "pässwört");
    rux::test::TempTree tree;
    // Nothing creates gone.rux in the tree, so opening it fails. The expected message is the path,
    // the system's own wording for the error and a full stop.
    const std::string missing = tree.path("gone.rux");
    const rux::PeekResult result = rux::peek_password(missing);
    EXPECT_EQ(result.status, PeekStatus::unreadable);
    EXPECT_EQ(result.message, missing + " cannot be read: No such file or directory.");
    // A folder opens but cannot be read.
    EXPECT_EQ(rux::peek_password(tree.path()).message,
              tree.path() + " cannot be read: Is a directory.");
}

// ---- The information pane ----

struct PaneCase {
    const char* what;
    Container container;
    std::string text;
    // When this is false, text is the error message, because the result uses one field for both. A
    // list that breaks off before its end marker still counts as valid.
    bool valid = true;
};

class Pane : public testing::TestWithParam<PaneCase> {};

// The second delimiter must be among the first 14 bytes: ten of password, a delimiter, two digits
// of flags and a delimiter. "0123456789!15!" just fits, while "0123456789!100!" has it as the
// fifteenth. A zero byte in the flags ends this search as it does in the peek. A name of 30
// characters is accepted and one of 31 puts the third delimiter out of reach.
TEST_P(Pane, ShowsWhatTheHideFlagsAllow) {
    const PaneCase& c = GetParam();
    const std::vector<std::uint8_t> bytes = c.container.bytes();
    rux::MemorySource source(bytes);
    const rux::PaneResult result = rux::pane_text(source);
    EXPECT_EQ(result.valid, c.valid);
    EXPECT_EQ(result.text, c.text);
}

// Follows the entries that could be read, so the pane still shows them. read_listing refuses the
// same fixture and returns no entries.
const std::string incomplete = "(The list is incomplete: the file ends before its end marker.)\r\n";

// The flags are a decimal number made of bits: 1 hides the name, 6 hides the count and the file
// names, and 8 hides the sizes. The blank line belongs to the count line and disappears with it.
// Flags that are not a number, as in "!x!", hide nothing. Sizes are shown as the text in the
// header, so "007" keeps its zeros.
INSTANTIATE_TEST_SUITE_P(
    Containers, Pane,
    testing::Values(
        PaneCase{"worked_example", fixture("worked-example.rux"),
                 "Name: demo\r\nNumber of files: 2\r\n\r\nFile names and sizes in bytes: \r\n"
                 "a.txt (3)\r\nb.txt (3)\r\n"},
        PaneCase{"name_hidden", logical("!1!demo!a.txt!3!!abc"),
                 "Number of files: 1\r\n\r\nFile names and sizes in bytes: \r\na.txt (3)\r\n"},
        PaneCase{"count_and_names_hidden", logical("!6!demo!a.txt!3!b!12!!abc"),
                 "Name: demo\r\nFile sizes in bytes: \r\n3\r\n12\r\n"},
        PaneCase{"sizes_hidden", logical("!8!demo!a.txt!3!b!12!!abc"),
                 "Name: demo\r\nNumber of files: 2\r\n\r\nFile names: \r\na.txt\r\nb\r\n"},
        PaneCase{"all_hidden_at_the_limits", fixture("limits.rux"), ""},
        PaneCase{"empty_name", fixture("empty-name.rux"),
                 "Name: \r\nNumber of files: 1\r\n\r\nFile names and sizes in bytes: \r\n"
                 "a.txt (3)\r\n"},
        PaneCase{"no_files", fixture("no-files.rux"),
                 "Name: nothing\r\nNumber of files: 0\r\n\r\nFile names and sizes in bytes: \r\n"},
        PaneCase{"cp1252", fixture("cp1252.rux"),
                 "Name: Café €\r\nNumber of files: 2\r\n\r\nFile names and sizes in bytes: \r\n"
                 "café.txt (1)\r\nsub\\naïve.txt (2)\r\n"},
        PaneCase{
            "flags_not_a_number", logical("!x!n!a!1!!"),
            "Name: n\r\nNumber of files: 1\r\n\r\nFile names and sizes in bytes: \r\na (1)\r\n"},
        PaneCase{"sizes_as_stored", logical("!6!n!a!007!!"),
                 "Name: n\r\nFile sizes in bytes: \r\n007\r\n"},
        PaneCase{"no_end_marker", fixture("no-end-marker.rux"),
                 "Name: n\r\nNumber of files: 2\r\n\r\nFile names and sizes in bytes: \r\n"
                 "a.txt (3)\r\nb.txt (3)\r\n" +
                     incomplete},
        PaneCase{"no_second_delimiter", logical("0123456789!15"),
                 "Invalid .rux file: 2 DELIMITERS not found in first 14 bytes.", false},
        PaneCase{"second_delimiter_too_late", logical("0123456789!100!n!a!1!!"),
                 "Invalid .rux file: 2 DELIMITERS not found in first 14 bytes.", false},
        PaneCase{"zero_byte_in_flags", logical(std::string("!1\0!n!a!1!!", 11)),
                 "Invalid .rux file: 2 DELIMITERS not found in first 14 bytes.", false},
        PaneCase{"no_third_delimiter", logical("0123456789!15!" + std::string(31, 'N') + "!a!1!!"),
                 "Invalid .rux file: cannot find 3rd DELIMITER.", false},
        PaneCase{"empty_file", logical(""),
                 "Invalid .rux file: 2 DELIMITERS not found in first 14 bytes.", false}),
    [](const auto& test) { return std::string(test.param.what); });

TEST(PaneLongList, ShowsEveryEntryOfAListOverManyPieces) {
    // The count is hidden in this fixture, so neither its line nor the blank line after it is
    // expected.
    std::string expected = "Name: many\r\nFile names and sizes in bytes: \r\n";
    for (int i = 0; i < 300; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "dir\\file%03d.bin", i);
        // Sizes run through 1 to 9 again and again, so a lost or doubled entry shows up in the
        // numbers as well as the names. For i = 299 the size is 299 % 9 + 1 = 3, which makes the
        // last line "dir\file299.bin (3)".
        expected += std::string(name) + " (" + std::to_string(i % 9 + 1) + ")\r\n";
    }
    const rux::PaneResult result = rux::pane_text(data_path("long-list.rux"));
    EXPECT_TRUE(result.valid);
    EXPECT_EQ(result.text, expected);
}

TEST(PaneFile, UsesTheGivenLineBreakAndNamesAFileItCannotRead) {
    // With everything hidden there is no line to end, so the text is empty whatever break is
    // passed. The next check has lines, and there "\n" takes the place of "\r\n" throughout.
    EXPECT_EQ(rux::pane_text(data_path("limits.rux"), "\n").text, "");
    EXPECT_EQ(rux::pane_text(data_path("empty-name.rux"), "\n").text,
              "Name: \nNumber of files: 1\n\nFile names and sizes in bytes: \na.txt (3)\n");
    rux::test::TempTree tree;
    const rux::PaneResult result = rux::pane_text(tree.path("gone.rux"));
    EXPECT_FALSE(result.valid);
    EXPECT_EQ(result.text, tree.path("gone.rux") + " cannot be read: No such file or directory.");
}

// ---- The unlock dialog's listing ----

struct ListingCase {
    const char* what;
    Container container;
    rux::ContainerListing::Status status;
    // The defaults from here on are empty, so a failing case also demands that the listing gives
    // no name and no entries, even when good records came first: "!0!n!b!1!a.txt!!x" has a
    // complete record b, yet nothing of it may be returned.
    std::string message = {};
    std::string name = {};
    std::vector<std::string> names = {};
    std::vector<std::string> size_texts = {};
    std::vector<std::int32_t> sizes = {};
};

class Listing : public testing::TestWithParam<ListingCase> {};

std::vector<std::string> names_of(const rux::ContainerListing& listing) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < listing.file_count(); ++i)
        names.push_back(listing.file_name(i));
    return names;
}

TEST_P(Listing, ReadsTheWholeHeader) {
    const ListingCase& c = GetParam();
    const std::vector<std::uint8_t> bytes = c.container.bytes();
    rux::MemorySource source(bytes);
    const rux::ContainerListing listing = rux::read_listing(source);
    EXPECT_EQ(listing.status, c.status);
    EXPECT_EQ(listing.message, c.message);
    EXPECT_EQ(listing.name, c.name);
    EXPECT_EQ(names_of(listing), c.names);
    std::vector<std::string> size_texts;
    std::vector<std::int32_t> sizes;
    // Each size is compared twice: as text, which shows what the header holds, and as a number,
    // which checks the conversion to a signed 32-bit value.
    for (std::size_t i = 0; i < listing.file_count(); ++i) {
        size_texts.emplace_back(listing.size_text(i));
        sizes.push_back(listing.file_size(i));
    }
    EXPECT_EQ(size_texts, c.size_texts);
    EXPECT_EQ(sizes, c.sizes);
}

using ListingStatus = rux::ContainerListing::Status;
// Shared by three cases. 2147483648 is one more than a signed 32-bit number can hold, and in
// size_missing the size is the empty text between two delimiters. The message names the entry at
// fault, there the second record.
const std::string bad_size_of_a =
    "is not a valid .rux file: the size of a.txt is not a number of bytes up to 2147483647.";

// Hide flags have no effect on a listing: limits.rux gives an empty pane but its name, file names
// and sizes here. Names come back as stored, so "..\\escape1.txt" is listed unchanged and being
// listed says nothing about where a name may lead. Delimiters inside the contents are not taken
// for records.
INSTANTIATE_TEST_SUITE_P(
    Containers, Listing,
    testing::Values(
        ListingCase{"worked_example",
                    fixture("worked-example.rux"),
                    ListingStatus::ok,
                    "",
                    "demo",
                    {"a.txt", "b.txt"},
                    {"3", "3"},
                    {3, 3}},
        ListingCase{"hidden_flags_list_everything",
                    fixture("limits.rux"),
                    ListingStatus::ok,
                    "",
                    std::string(30, 'N'),
                    {"a.txt", "b.txt"},
                    {"3", "4"},
                    {3, 4}},
        ListingCase{"empty_name",
                    fixture("empty-name.rux"),
                    ListingStatus::ok,
                    "",
                    "",
                    {"a.txt"},
                    {"3"},
                    {3}},
        ListingCase{"no_files", fixture("no-files.rux"), ListingStatus::ok, "", "nothing"},
        ListingCase{"cp1252",
                    fixture("cp1252.rux"),
                    ListingStatus::ok,
                    "",
                    "Café €",
                    {"café.txt", "sub\\naïve.txt"},
                    {"1", "2"},
                    {1, 2}},
        ListingCase{"names_as_stored",
                    fixture("hostile-names.rux"),
                    ListingStatus::ok,
                    "",
                    "hostile",
                    {"..\\escape1.txt", "\\escape2.txt", "a\\..\\..\\escape3.txt",
                     "a/../../escape4.txt", "good.txt"},
                    {"4", "4", "4", "4", "4"},
                    {4, 4, 4, 4, 4}},
        ListingCase{"delimiters_in_contents",
                    fixture("contents-with-delimiters.rux"),
                    ListingStatus::ok,
                    "",
                    "bangs",
                    {"bangs.bin", "tail.txt"},
                    {"8", "3"},
                    {8, 3}},
        ListingCase{"largest_size",
                    logical("!0!n!a.txt!2147483647!!"),
                    ListingStatus::ok,
                    "",
                    "n",
                    {"a.txt"},
                    {"2147483647"},
                    {2147483647}},
        ListingCase{"no_end_marker", fixture("no-end-marker.rux"), ListingStatus::no_end_marker,
                    "is not a valid .rux file: its header has no end marker."},
        ListingCase{"bad_size", fixture("bad-size.rux"), ListingStatus::bad_size, bad_size_of_a},
        ListingCase{"size_too_large", logical("!0!n!a.txt!2147483648!!"), ListingStatus::bad_size,
                    bad_size_of_a},
        ListingCase{"size_missing", logical("!0!n!b!1!a.txt!!x"), ListingStatus::bad_size,
                    bad_size_of_a},
        ListingCase{"two_delimiters", logical("!0!name"), ListingStatus::missing_delimiters,
                    "impossible: pos2=0 or pos3=0 in unlock_form"},
        ListingCase{"empty_file", logical(""), ListingStatus::missing_delimiters,
                    "impossible: pos2=0 or pos3=0 in unlock_form"}),
    [](const auto& test) { return std::string(test.param.what); });

// Counts what the reader takes, so a test sees where it stopped.
class CountingSource final : public rux::ByteSource {
public:
    explicit CountingSource(std::span<const std::uint8_t> bytes) : inner_(bytes) {}
    std::size_t read(std::uint8_t* buffer, std::size_t size) override {
        const std::size_t count = inner_.read(buffer, size);
        taken += count;
        return count;
    }
    std::int64_t skip(std::int64_t count) override { return inner_.skip(count); }
    const rux::Failure& failure() const override { return failure_; }
    rux::Failure failure_;
    std::size_t taken = 0;

private:
    rux::MemorySource inner_;
};

TEST(ListingLarge, ReadsAHundredThousandRecordsAndStopsAtTheEndMarker) {
    constexpr std::int32_t records = 100000;
    std::string logical_stream;
    rux::append_header_start(logical_stream, "", 0, "big");
    for (std::int32_t i = 0; i < records; ++i)
        rux::append_record(logical_stream, "d\\f" + std::to_string(i), i + 1);
    rux::append_end_marker(logical_stream);
    // Measured after the end marker and before the contents, so it is the number of bytes a reader
    // has to take.
    const std::size_t header_size = logical_stream.size();
    // A mebibyte of delimiters follows the end marker. A reader that went on would take over a
    // million more bytes and keep meeting what looks like another marker.
    logical_stream += std::string(1 << 20, '!');
    const std::vector<std::uint8_t> bytes = stored(logical_stream);

    CountingSource source(bytes);
    const rux::ContainerListing listing = rux::read_listing(source);
    ASSERT_EQ(listing.status, ListingStatus::ok);
    ASSERT_EQ(listing.file_count(), static_cast<std::size_t>(records));
    EXPECT_EQ(listing.file_name(records - 1), "d\\f99999");
    EXPECT_EQ(listing.file_size(records - 1), records);
    // Up to 100 bytes past the end marker are allowed, which leaves room for a reader that fetches
    // in small pieces and finds the marker in the middle of one.
    EXPECT_LT(source.taken, header_size + 101);

    // The first source already stands beyond the header and its count is not reset, so the pane
    // gets a new one over the same bytes.
    CountingSource pane_source(bytes);
    EXPECT_TRUE(rux::pane_text(pane_source).valid);
    EXPECT_LT(pane_source.taken, header_size + 101);
}

TEST(ListingFile, ReadsAFileAndGivesTheReasonForOneItCannotRead) {
    EXPECT_EQ(rux::read_listing(data_path("long-list.rux")).file_count(), 300u);
    rux::test::TempTree tree;
    const rux::ContainerListing missing = rux::read_listing(tree.path("gone.rux"));
    EXPECT_EQ(missing.status, ListingStatus::unreadable);
    // Listing messages begin at the verb and leave out the path, unlike those of the peek and the
    // pane, so whoever shows one has to put the subject in front.
    EXPECT_EQ(missing.message, "cannot be read: No such file or directory.");
    EXPECT_EQ(rux::read_listing(tree.path()).message, "cannot be read: Is a directory.");
}

// ---- Bounds: bytes read and memory ----

// A container made while it is read: a start, one unit over and over, an end, in logical
// bytes scrambled on the way out, so that gigabytes of it cost no memory.
class GeneratedSource final : public rux::ByteSource {
public:
    // The length of the middle is computed from the member unit_, not from the parameter, which
    // has been moved from by then. This depends on unit_ being declared before middle_, as members
    // are initialised in the order of declaration.
    GeneratedSource(std::string start, std::string unit, std::uint64_t repeats, std::string end)
        : start_(std::move(start)), unit_(std::move(unit)), middle_(unit_.size() * repeats),
          end_(std::move(end)) {}

    std::size_t read(std::uint8_t* buffer, std::size_t size) override {
        std::size_t done = 0;
        while (done < size && position_ < start_.size() + middle_ + end_.size()) {
            const std::size_t count = copy_from(position_, buffer + done, size - done);
            done += count;
            position_ += count;
        }
        rux::swap_nibbles(buffer, done);
        taken += done;
        return done;
    }
    std::int64_t skip(std::int64_t) override { return 0; }
    const rux::Failure& failure() const override { return failure_; }
    rux::Failure failure_;

    std::uint64_t taken = 0;

private:
    // Copies what lies at position, up to the end of its part.
    std::size_t copy_from(std::uint64_t position, std::uint8_t* out, std::size_t wanted) const {
        // Cuts the copy to the smaller of the room left and the text left, and returns that length
        // so that read can advance by it.
        const auto copy = [&](std::string_view text) {
            const std::size_t count = std::min(wanted, text.size());
            std::memcpy(out, text.data(), count);
            return count;
        };
        if (position < start_.size())
            return copy(std::string_view(start_).substr(position));
        position -= start_.size();
        if (position < middle_) {
            // The position within the current unit. With units of 4 bytes, position 6 of the
            // middle gives 6 % 4 = 2, so the last 2 bytes of the second unit are next. An empty
            // unit makes middle_ zero, and then this division is not reached.
            const std::size_t in_unit = position % unit_.size();
            const std::size_t left = static_cast<std::size_t>(
                std::min<std::uint64_t>(middle_ - position, unit_.size() - in_unit));
            // Without this branch a run of single bytes would go round the loop in read once for
            // each byte, which is slow over the megabytes that a reader takes here.
            if (unit_.size() == 1) { // a run of one byte goes out whole
                const std::size_t count =
                    static_cast<std::size_t>(std::min<std::uint64_t>(wanted, middle_ - position));
                std::memset(out, unit_[0], count);
                return count;
            }
            return copy(std::string_view(unit_).substr(in_unit, left));
        }
        // position now counts from the end of start_, so taking off middle_ gives the offset in
        // end_. The loop condition in read keeps it inside that text.
        return copy(std::string_view(end_).substr(position - middle_));
    }

    std::string start_;
    std::string unit_;
    // A length in bytes, not a number of repeats, and 64 bits wide because 16 GiB is more than 32
    // bits can count.
    std::uint64_t middle_;
    std::string end_;
    std::uint64_t position_ = 0;
};

// Widened before the shift, since 16 << 30 is too large for an int.
constexpr std::uint64_t sixteen_gib = std::uint64_t{16} << 30;

// 16 GiB of zeros between the name and a record: zeros add no text, yet each reader gives up
// after max_header_bytes read instead of reading through to the record.
GeneratedSource sparse_zeros() {
    return GeneratedSource("!0!n!", std::string(1, '\0'), sixteen_gib, "a!1!!x");
}

struct BoundCase {
    const char* what;
    std::function<void(rux::ByteSource&)> read_and_check;
};

// GoogleTest finds this through the argument's namespace and uses it to print a parameter. Without
// it the struct would be printed as raw bytes, as its std::function has no printed form.
void PrintTo(const BoundCase& c, std::ostream* out) {
    *out << c.what;
}

class HeaderBound : public testing::TestWithParam<BoundCase> {};

TEST_P(HeaderBound, EveryReaderStopsAfterTheBoundInBytesRead) {
    GeneratedSource source = sparse_zeros();
    GetParam().read_and_check(source);
    // The bound is exact, so a reader that fetches in pieces has to shorten its last one to stay
    // within it.
    EXPECT_LE(source.taken, rux::max_header_bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Readers, HeaderBound,
    testing::Values(
        BoundCase{"listing",
                  [](rux::ByteSource& source) {
                      const rux::ContainerListing listing = rux::read_listing(source);
                      EXPECT_EQ(listing.status, ListingStatus::no_end_marker);
                      EXPECT_EQ(listing.message, "is not a valid .rux file: no end marker in its "
                                                 "first 64000046 bytes.");
                  }},
        BoundCase{"pane",
                  [](rux::ByteSource& source) {
                      // The name was complete before the zeros began, so the pane still shows its
                      // lines, with a count of 0. The closing note differs from the one for a file
                      // that ends too early, because here the reader gave up while more data
                      // remained.
                      EXPECT_EQ(rux::pane_text(source).text,
                                "Name: n\r\nNumber of files: 0\r\n\r\n"
                                "File names and sizes in bytes: \r\n"
                                "(The list is incomplete: the header is too long to show.)\r\n");
                  }},
        BoundCase{"export_skip",
                  [](rux::ByteSource& source) {
                      EXPECT_EQ(rux::skip_header(source), rux::HeaderSkip::no_end_marker);
                  }}),
    [](const auto& test) { return std::string(test.param.what); });

// The smallest records fill the bound exactly: the end marker is the bound's last byte.
constexpr std::uint64_t largest_record_count = (rux::max_header_bytes - 6) / 4;
// With a bound of 64000046 bytes the count is (64000046 - 6) / 4 = 16000010. The 6 bytes are
// "!0!n!" and the end marker. The assertion fails if a changed bound leaves a remainder, since the
// marker would then no longer be its last byte.
static_assert(6 + 4 * largest_record_count == rux::max_header_bytes);

GeneratedSource tiny_records(std::uint64_t count) {
    // A '!' where a name would start is the end marker, so the "!" of "!x" closes the header and x
    // is the first byte of the contents.
    return GeneratedSource("!0!n!", "a!1!", count, "!x");
}

TEST(HeaderBound, TheLargestLegalHeaderIsReadWholeAndOneRecordMoreIsNot) {
    GeneratedSource largest = tiny_records(largest_record_count);
    const rux::ContainerListing listing = rux::read_listing(largest);
    ASSERT_EQ(listing.status, ListingStatus::ok) << listing.message;
    ASSERT_EQ(listing.file_count(), largest_record_count);
    EXPECT_EQ(listing.file_name(largest_record_count - 1), "a");
    EXPECT_EQ(listing.file_size(largest_record_count - 1), 1);

    // The extra record moves the end marker to byte 5 + 4 * 16000011 + 1 = 64000050, four past the
    // bound.
    GeneratedSource one_more = tiny_records(largest_record_count + 1);
    EXPECT_EQ(rux::read_listing(one_more).status, ListingStatus::no_end_marker);
}

// The reader's result in a child process whose address space may grow by allowance bytes
// (RLIMIT_AS): 0 when it was as expected, 1 when not, 128 + the signal when the child died.
int in_child_with_memory_limit(std::uint64_t allowance, const std::function<bool()>& read) {
    // A lowered hard limit cannot be raised again by an ordinary process and would hold for all
    // later tests, so a child takes it. The child leaves through _exit, which neither flushes
    // output buffers copied from the parent nor runs its exit handlers.
    const pid_t child = ::fork();
    if (child == 0) {
        // The first number in statm is the size of the address space in pages, the quantity that
        // RLIMIT_AS restricts. The limit has to be set on top of it, because the child starts with
        // everything the test program has mapped.
        std::ifstream statm("/proc/self/statm");
        std::uint64_t pages = 0;
        statm >> pages;
        const std::uint64_t now = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
        const rlimit limit{now + allowance, now + allowance};
        ::setrlimit(RLIMIT_AS, &limit);
        ::_exit(read() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A reader that lets std::bad_alloc escape ends the child through abort, signal 6, which gives
    // 134 and cannot be mistaken for a plain wrong result.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct MemoryCase {
    const char* what;
    std::uint64_t allowance;
    // Returns a bool instead of using expectations, because a failure recorded in the child would
    // be lost along with its memory.
    std::function<bool(rux::ByteSource&)> read;
};

void PrintTo(const MemoryCase& c, std::ostream* out) {
    *out << c.what;
}

class HeaderMemory : public testing::TestWithParam<MemoryCase> {};

TEST_P(HeaderMemory, TheLargestLegalHeaderFitsOrGivesAMessage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than any limit here allows";
#endif
    EXPECT_EQ(in_child_with_memory_limit(GetParam().allowance,
                                         [] {
                                             // Created in the child once the limit is in force. It
                                             // holds a few short strings, so nearly all of the
                                             // allowance is left to the reader.
                                             GeneratedSource source =
                                                 tiny_records(largest_record_count);
                                             return GetParam().read(source);
                                         }),
              0);
}

constexpr std::uint64_t header_size = rux::max_header_bytes;
constexpr std::uint64_t slack = 16 << 20;
// "a (1)" and a line break for each 4-byte record.
constexpr std::uint64_t pane_size = largest_record_count * 7;
const std::string memory_message = "cannot be read: not enough memory to hold its header.";

// The listing may use 2 * 64000046 + 16777216 = 144777308 bytes. Even 16 bytes of bookkeeping for
// each of the 16000010 records would exceed that, so a change that stores more per record fails
// here. The pane's text takes 16000010 * 7 = 112000070 bytes on top of the header. Half a header's
// size is too little for either reader, which must then return a message instead of dying.
INSTANTIATE_TEST_SUITE_P(
    Readers, HeaderMemory,
    testing::Values(MemoryCase{"listing_within_twice_the_header", 2 * header_size + slack,
                               [](rux::ByteSource& source) {
                                   const rux::ContainerListing listing = rux::read_listing(source);
                                   return listing.status == ListingStatus::ok &&
                                          listing.file_count() == largest_record_count;
                               }},
                    MemoryCase{"pane_within_the_header_and_its_text",
                               header_size + pane_size + slack,
                               [](rux::ByteSource& source) {
                                   const rux::PaneResult pane = rux::pane_text(source);
                                   // Greater, not equal, because the name, the count and the
                                   // heading come on top of the 7 bytes for each record.
                                   return pane.valid && pane.text.size() > pane_size;
                               }},
                    MemoryCase{"listing_short_of_memory", header_size / 2,
                               [](rux::ByteSource& source) {
                                   const rux::ContainerListing listing = rux::read_listing(source);
                                   return listing.status == ListingStatus::unreadable &&
                                          listing.message == memory_message;
                               }},
                    MemoryCase{"pane_short_of_memory", header_size / 2,
                               [](rux::ByteSource& source) {
                                   const rux::PaneResult pane = rux::pane_text(source);
                                   return !pane.valid && pane.text == "The file " + memory_message;
                               }}),
    [](const auto& test) { return std::string(test.param.what); });

TEST(PaneStop, ARequestedStopEndsTheReadingWithNoText) {
    std::stop_source stop;
    // Requested before reading starts, so the result does not depend on timing.
    stop.request_stop();
    GeneratedSource source = tiny_records(largest_record_count);
    const rux::PaneResult pane = rux::pane_text(source, "\n", stop.get_token());
    // stopped tells this result apart from a failure, which also has valid false but carries a
    // message in text.
    EXPECT_TRUE(pane.stopped);
    EXPECT_FALSE(pane.valid);
    EXPECT_EQ(pane.text, "");
    // The stream has more than 64 million bytes, so this shows that the token is looked at near
    // the start and not after the whole header.
    EXPECT_LT(source.taken, 1000u);
}

} // namespace

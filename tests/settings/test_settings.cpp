// The per-user settings store over real files, the default password through the real Secret
// Service of scripts/with-keyring.

#include "private_stores.h"
#include "settings.h"

#include <QByteArray>
#include <QDir>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

namespace {

using rux::read_setting;
using rux::write_setting;
using ::testing::HasSubstr;
using namespace std::string_literals;

// The text is UTF-8 and passes through text_of before it is written or compared.
struct StoredValue {
    const char* section;
    const char* key;
    const char* text;
};

// Every remembered value, each with a text that an INI file could easily mangle.
const StoredValue every_value[] = {
    {"main_form", "drive", "/media/ann/USB stick"},
    {"main_form", "dir", "/home/ann/Data, old"},
    {"main_form", "file", "notes = draft; final #2.txt"},
    {"main_form", "pattern", "*.t?t"},
    {"merge_form", "name", "Jahresbericht \u00e4\u00f6\u00fc \u20ac"},
    {"merge_form", "pw", "Q7#kLm!zR2"},
    {"merge_form", "hname", "1"},
    {"merge_form", "hfnum", "0"},
    {"merge_form", "hfname", "yes"},
    {"merge_form", "hfsize", "2"},
    {"merge_form", "savepath", "/home/ann/@backup \"q\"/out.rux"},
    {"merge_form", "seal", "0"},
    {"merge_form", "hidden", "1"},
    {"merge_form", "removesrc", "1"},
    {"unlock_form", "dir_to_export", "  /home/ann/export/  "},
    {"folder", "drive", "/"},
    {"folder", "dir", "C:\\legacy\\path"},
};

// pw_path is merge_section and pw_key joined by a slash, the form in which raw_value and
// write_raw_value address the entry. The three must change together, or the raw checks look at
// another entry than write_setting fills.
const QString merge_section = QStringLiteral("merge_form");
const QString pw_key = QStringLiteral("pw");
const QString pw_path = QStringLiteral("merge_form/pw");

QString text_of(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Adds to the private stores a search of the settings file for a password in readable form.
class SettingsStore : public rux::test::PrivateStores {
protected:
    // Looks for the secret as plain UTF-8, as Base64, and in the value that raw_value reads, which
    // catches text whose bytes are escaped in the file, such as a line break or a quote. The
    // secret must not be empty: an empty text is found in any file.
    bool settings_file_mentions(const QString& secret) const {
        const std::string bytes = bytes_of(settings_file());
        const QByteArray utf8 = secret.toUtf8();
        return bytes.find(utf8.toStdString()) != std::string::npos ||
               bytes.find(utf8.toBase64().toStdString()) != std::string::npos ||
               raw_value(settings_file(), pw_path).contains(secret);
    }
};

TEST_F(SettingsStore, EveryValueReadsBackAsWritten) {
    // All writes come before the first read, so that a write that disturbs an earlier entry shows.
    // main_form and folder both have a "drive" and a "dir", which must stay apart.
    for (const auto& value : every_value)
        ASSERT_FALSE(write_setting(value.section, value.key, text_of(value.text)))
            << value.section << "/" << value.key;
    for (const auto& value : every_value)
        EXPECT_EQ(read_setting(value.section, value.key), text_of(value.text))
            << value.section << "/" << value.key;
}

TEST_F(SettingsStore, ValuesNeverWrittenReadEmpty) {
    for (const auto& value : every_value)
        EXPECT_EQ(read_setting(value.section, value.key), QString())
            << value.section << "/" << value.key;
    // With one value stored, its neighbour in the same section and the same key in another section
    // must both still read empty.
    ASSERT_FALSE(write_setting("main_form", "dir", "/home/ann"));
    EXPECT_EQ(read_setting("main_form", "file"), QString());
    EXPECT_EQ(read_setting("folder", "dir"), QString());
}

TEST_F(SettingsStore, WritingAgainReplacesTheValue) {
    // One ordinary value and the password, since only the password goes through the Secret
    // Service.
    const StoredValue rewritten[] = {{"main_form", "dir", "/home/ann"},
                                     {"merge_form", "pw", "First-Pass"}};
    for (const auto& value : rewritten) {
        ASSERT_FALSE(write_setting(value.section, value.key, "old text"));
        ASSERT_FALSE(write_setting(value.section, value.key, text_of(value.text)));
        EXPECT_EQ(read_setting(value.section, value.key), text_of(value.text)) << value.key;
    }
}

TEST(SettingsFlags, OnlyZeroAndEmptyReadClear) {
    // The text is compared, not parsed as a number: "00" and " 0" both count as ticked, though a
    // parser would make zero of them.
    const struct {
        const char* text;
        bool ticked;
    } cases[] = {{"0", false},  {"", false},  {"1", true},  {"2", true},
                 {"yes", true}, {" 0", true}, {"00", true}, {"-1", true}};
    for (const auto& c : cases)
        EXPECT_EQ(rux::flag_is_set(c.text), c.ticked) << '"' << c.text << '"';
    // The two texts written for a flag are ones that flag_is_set reads back as the same answer:
    // "1" is set, "0" is clear.
    EXPECT_EQ(rux::flag_text(true), QStringLiteral("1"));
    EXPECT_EQ(rux::flag_text(false), QStringLiteral("0"));
}

// The name becomes part of the test's name, so it must be unique among the cases and hold only
// letters, digits and underscores.
struct NamedPassword {
    const char* name;
    QString text;
};

// gtest finds this by argument-dependent lookup and prints the name in place of the object's
// bytes.
void PrintTo(const NamedPassword& password, std::ostream* out) {
    *out << password.name;
}

class SettingsDefaultPassword : public SettingsStore,
                                public ::testing::WithParamInterface<NamedPassword> {};

TEST_P(SettingsDefaultPassword, RoundTripsWhileTheFileHoldsNoTraceOfIt) {
    const QString password = GetParam().text;
    ASSERT_FALSE(write_setting(merge_section, pw_key, password));
    EXPECT_EQ(read_setting(merge_section, pw_key), password);
    EXPECT_FALSE(settings_file_mentions(password));
    // An empty file would pass the check above as well, so this shows that the write did leave
    // something in it.
    EXPECT_FALSE(bytes_of(settings_file()).empty());
}

// The last case repeats 12 characters 40 times, giving 480, and cuts them to 400: 33 whole repeats
// and "Long".
INSTANTIATE_TEST_SUITE_P(
    Passwords, SettingsDefaultPassword,
    ::testing::Values(NamedPassword{"TenCharacters", QStringLiteral("Q7#kLm!zR2")},
                      NamedPassword{"NonAscii", QString::fromUtf8("P\u00e4ssw\u00f6rd\u20ac")},
                      NamedPassword{"LineBreakAndQuotes",
                                    QStringLiteral("line one\nline two = \"a, b\"")},
                      NamedPassword{"FourHundredCharacters",
                                    QStringLiteral("Long-Secret-").repeated(40).left(400)}),
    [](const ::testing::TestParamInfo<NamedPassword>& param) { return param.param.name; });

TEST_F(SettingsStore, AnEmptyDefaultPasswordReadsEmpty) {
    // A real password goes in first, so that the empty write has something to clear and the file
    // can be searched for its remains.
    ASSERT_FALSE(write_setting(merge_section, pw_key, "Before-1"));
    ASSERT_FALSE(write_setting(merge_section, pw_key, QString()));
    EXPECT_EQ(read_setting(merge_section, pw_key), QString());
    EXPECT_FALSE(settings_file_mentions("Before-1"));
}

TEST_F(SettingsStore, APasswordThatCannotBeUnprotectedReadsEmpty) {
    const char* stored_texts[] = {
        "hunter2",                                         // plain text written by hand
        "secret-service:00000000000000000000000000000000", // a reference to nothing
        "secret-service:abc",                              // a damaged reference
        "secret-service:",
    };
    // Each text is put in the file directly, past write_setting. Reading must give empty and not
    // the stored text, so "hunter2" never comes back as if it were a password.
    for (const char* stored : stored_texts) {
        write_raw_value(settings_file(), pw_path, stored);
        EXPECT_EQ(read_setting(merge_section, pw_key), QString()) << stored;
    }
}

TEST_F(SettingsStore, AStaleReferenceDoesNotUnprotectANewerPassword) {
    ASSERT_FALSE(write_setting(merge_section, pw_key, "Older-Pass"));
    // The reference has to be taken between the two writes. Put back after the second, it must
    // yield neither "Older-Pass" nor "Newer-Pass".
    const QString older_reference = raw_value(settings_file(), pw_path);
    ASSERT_FALSE(write_setting(merge_section, pw_key, "Newer-Pass"));
    write_raw_value(settings_file(), pw_path, older_reference);
    EXPECT_EQ(read_setting(merge_section, pw_key), QString());
}

TEST_F(SettingsStore, EachSettingsFileKeepsItsOwnPassword) {
    ASSERT_FALSE(write_setting(merge_section, pw_key, "First-Store"));
    // Changing the user folder changes the settings file in use. The second write must leave the
    // first file's password alone, which shows on going back to "user".
    use_user_folder("other user");
    ASSERT_FALSE(write_setting(merge_section, pw_key, "Second-Store"));
    use_user_folder("user");
    EXPECT_EQ(read_setting(merge_section, pw_key), QStringLiteral("First-Store"));
}

class SettingsRefusingStore : public SettingsStore {
public:
    // The path leads through a regular file, so no folder can be made below it.
    void arrange_under_a_file() {
        tree.write("blocker", "a file, not a folder");
        use_user_folder("blocker/user");
    }
    // mkpath makes a folder at the settings file's own path, so opening it for writing fails.
    void arrange_folder_in_place() { QDir().mkpath(settings_file()); }
};

TEST_F(SettingsRefusingStore, AWriteTheStoreRefusesIsReportedAndReadsGiveEmpty) {
    // Root ignores permission bits, so the store is made unwritable by its shape.
    const struct {
        const char* what;
        void (SettingsRefusingStore::*arrange)();
        const char* reason;
    } cases[] = {
        {"its folder lies under a regular file", &SettingsRefusingStore::arrange_under_a_file,
         "Not a directory"},
        {"a folder stands where the file goes", &SettingsRefusingStore::arrange_folder_in_place,
         "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        (this->*c.arrange)();
        for (const auto& value : {every_value[1], every_value[5]}) {
            const auto refused = write_setting(value.section, value.key, text_of(value.text));
            ASSERT_TRUE(refused) << value.key;
            EXPECT_THAT(refused.message(), HasSubstr(settings_file().toStdString()));
            EXPECT_THAT(refused.message(), HasSubstr("cannot be written"));
            EXPECT_THAT(refused.message(), HasSubstr(c.reason));
            EXPECT_EQ(read_setting(value.section, value.key), QString()) << value.key;
        }
        use_user_folder("user");
    }
}

// Settings kept with the other dotfiles, the settings file a link to them: the write
// replaces the file linked to and keeps the link.
TEST_F(SettingsStore, ALinkToARegularFileIsFollowedAndKept) {
    namespace fs = std::filesystem;
    const std::string kept = tree.write("dotfiles/rux.ini", "[main_form]\npattern=*.old\n");
    const fs::path link = settings_file().toStdString();
    fs::create_directories(link.parent_path());
    fs::create_symlink(kept, link);

    EXPECT_EQ(read_setting("main_form", "pattern"), QStringLiteral("*.old"));
    ASSERT_FALSE(write_setting("main_form", "pattern", "*.new"));

    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), kept);
    EXPECT_EQ(raw_value(QString::fromStdString(kept), "main_form/pattern"), "*.new");
}

// A link to a device: the write would put a regular file where the device node was. The node
// is one of the test's own (a null device, which only root may make), never one in /dev.
TEST_F(SettingsStore, ALinkToADeviceIsNeverWritten) {
    namespace fs = std::filesystem;
    tree.make_folder("nodes");
    const std::string node = tree.path("nodes/null");
    if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node (not root)";
    const fs::path link = settings_file().toStdString();
    fs::create_directories(link.parent_path());
    fs::create_symlink(node, link);

    for (const auto& value : {every_value[1], every_value[5]}) {
        SCOPED_TRACE(value.key);
        const auto refused = write_setting(value.section, value.key, text_of(value.text));

        ASSERT_TRUE(refused);
        EXPECT_EQ(refused.message(), "The settings file " + link.string() +
                                         " cannot be written: it is not a regular file.");
        EXPECT_EQ(read_setting(value.section, value.key), QString());
    }
    struct stat status {};
    ASSERT_EQ(::stat(node.c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode)) << "the device node was replaced";
    EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(SettingsStore, ACorruptFileReadsAsDefaults) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 generator(20261222);
    std::string random_bytes(4096, '\0');
    for (char& byte : random_bytes)
        byte = static_cast<char>(generator());
    // The s suffix keeps the zero bytes; as a plain literal the last text would end after
    // "[merge_form".
    const std::string contents[] = {
        random_bytes,
        std::string(512, '\0'),
        "\xff\xfe[merge_form\x00pw=\x01\x02\n[[[]]]==\n\\\\\\"s,
    };
    for (const auto& content : contents) {
        // This has to be the file the store opens for the folder "user". At any other path the
        // reads would find nothing and pass without meeting the damage.
        tree.write("user/Rux Files Merger/Rux Files Merger.ini", content);
        for (const auto& value : every_value)
            EXPECT_EQ(read_setting(value.section, value.key), QString())
                << value.section << "/" << value.key;
    }
}

TEST_F(SettingsStore, ACorruptFileIsReplacedByTheNextWrite) {
    // The content starts with a zero byte, so without the s suffix the file would be empty instead
    // of damaged.
    tree.write("user/Rux Files Merger/Rux Files Merger.ini", "\x00\xff\x01["s);
    ASSERT_FALSE(write_setting("main_form", "pattern", "*.txt"));
    EXPECT_EQ(read_setting("main_form", "pattern"), QStringLiteral("*.txt"));
}

} // namespace

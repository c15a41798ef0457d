// The system configuration file written and read without Qt, checked against QSettings on the
// same files: where it lies, how a value is spelled, and that the rest of the file stays.

#include "admin_password.h"
#include "private_stores.h"
#include "rux/application.h"
#include "system_configuration.h"

#include <QSettings>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
namespace config = rux::system_configuration;
using rux::test::TempTree;

const std::string hash_text =
    "$argon2id$v=19$m=65536,t=2,p=1$c29tZXNhbHQ$RdescudvJCsgt3ub+b+dWRWJTmaaJObG";
const QString qt_key = QStringLiteral("admin/password_hash");

QString qt_read(const std::string& file) {
    return QSettings(QString::fromStdString(file), QSettings::IniFormat).value(qt_key).toString();
}

void qt_write(const std::string& file, const std::string& value) {
    QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
    settings.setValue(qt_key, QString::fromStdString(value));
    settings.sync();
    ASSERT_EQ(settings.status(), QSettings::NoError);
}

std::error_code our_write(const std::string& file, const std::string& value) {
    return config::write_string(file, "admin", "password_hash", value);
}

std::optional<std::string> our_read(const std::string& file) {
    return config::read_string(file, "admin", "password_hash");
}

mode_t mode_of(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// The strings a value may hold, among them every character QSettings treats specially.
const struct {
    const char* label;
    std::string text;
} spelled_values[] = {
    {"an Argon2id hash", hash_text},
    {"plain text", "plain$text+with/slashes"},
    {"quote and backslash", R"(a"b\c)"},
    {"semicolon", "a;b"},
    {"comma", "a,b"},
    {"equals sign", "a=b"},
    {"spaces at both ends", "  padded  "},
    {"hash sign", "a # b"},
    {"tab and new line", "a\tb\nc\r"},
    {"control character before hex digits", "a\x01"
                                            "bc9"},
    {"leading at sign", "@Invalid()"},
    {"UTF-8", "Gr\xC3\xBC\xC3\x9F"
              "e"},
    {"empty", ""},
};

TEST(SystemConfigurationFile, OurValueIsSpelledAsQSettingsSpellsIt) {
    for (const auto& value : spelled_values) {
        TempTree tree;
        const std::string ours = tree.path("ours/c.ini");
        const std::string qts = tree.path("qt/c.ini");
        ASSERT_FALSE(our_write(ours, value.text)) << value.label;
        qt_write(qts, value.text);
        EXPECT_EQ(tree.read("ours/c.ini"), tree.read("qt/c.ini")) << value.label;
        EXPECT_EQ(qt_read(ours).toStdString(), value.text) << value.label;
        EXPECT_EQ(our_read(qts), value.text) << value.label;
    }
}

// Raw text after "password_hash=": what we read, or nothing for the forms we do not take as
// one plain string. What we do read, QSettings reads the same.
const struct {
    const char* raw;
    std::optional<std::string> read;
} raw_values[] = {
    {"plain", "plain"},
    {"   spaced out  ", "spaced out"},
    {R"("quoted, with; all=")", "quoted, with; all="},
    {R"(  "  inner spaces kept "  )", "  inner spaces kept "},
    {R"("with \"quotes\" and \\")", R"(with "quotes" and \)"},
    {R"(unquoted \"escapes\\)", R"(unquoted "escapes\)"},
    {R"(a\tb\x41-c)", "a\tbA-c"},
    {"value ; a comment", "value"},
    {R"("value" ; a comment)", "value"},
    {"a # not a comment", "a # not a comment"},
    {"a=b", "a=b"},
    {"@@at", "@at"},
    {R"("")", ""},
    {"", ""},
    {"two,items", std::nullopt},
    {R"("unfinished)", std::nullopt},
    {R"("two" "parts")", std::nullopt},
    {R"(mid"quote")", std::nullopt},
    {R"(continued\)", std::nullopt},
    {R"(unknown \q escape)", std::nullopt},
    {R"(\x)", std::nullopt},
    {R"(\x00)", std::nullopt},
    {R"(\x41c)", std::nullopt}, // the digits run on past ASCII
    {"@Invalid()", std::nullopt},
};

TEST(SystemConfigurationFile, ReadsTheFormsQSettingsWrites) {
    for (const auto& value : raw_values) {
        TempTree tree;
        const std::string file =
            tree.write("c.ini", std::string("[admin]\npassword_hash=") + value.raw + "\n");
        EXPECT_EQ(our_read(file), value.read) << value.raw;
        if (value.read) {
            EXPECT_EQ(qt_read(file).toStdString(), *value.read) << value.raw;
        }
    }
}

TEST(SystemConfigurationFile, TheLastOfSeveralKeysCountsAsForQSettings) {
    TempTree tree;
    const std::string file = tree.write("c.ini", "[admin]\npassword_hash=one\n[other]\n"
                                                 "password_hash=elsewhere\n[ admin ]\r\n"
                                                 "  password_hash = two\r\n[Admin]\n"
                                                 "password_hash=other case\n");
    EXPECT_EQ(our_read(file), "two");
    EXPECT_EQ(qt_read(file).toStdString(), "two");
}

// Files before and after setting password_hash to "new,value" ("\"new,value\"" in the file).
const struct {
    const char* label;
    const char* before;
    const char* after;
} rewrites[] = {
    {"no file yet", nullptr, "[admin]\npassword_hash=\"new,value\"\n"},
    {"empty file", "", "[admin]\npassword_hash=\"new,value\"\n"},
    {"other groups only", "; kept comment\n[zeta]\nb = 2 ; note\n\n[alpha]\na=1",
     "; kept comment\n[zeta]\nb = 2 ; note\n\n[alpha]\na=1\n\n[admin]\n"
     "password_hash=\"new,value\"\n"},
    {"key among others", "[admin]\nfirst=1\npassword_hash=old\nlast = 3\n[x]\ny=4\n",
     "[admin]\nfirst=1\npassword_hash=\"new,value\"\nlast = 3\n[x]\ny=4\n"},
    {"group without the key", "[x]\ny=4\n[admin]\nother=5\n",
     "[x]\ny=4\n[admin]\npassword_hash=\"new,value\"\nother=5\n"},
    {"group on the last line", "[admin]", "[admin]\npassword_hash=\"new,value\"\n"},
    {"copies of the key",
     "[admin]\npassword_hash=a\n[x]\npassword_hash=b\n[admin]\n"
     "password_hash=c\n",
     "[admin]\npassword_hash=\"new,value\"\n[x]\npassword_hash=b\n[admin]\n"},
    {"Windows line ends", "[x]\r\ny=4\r\n[admin]\r\npassword_hash=old\r\n",
     "[x]\r\ny=4\r\n[admin]\r\npassword_hash=\"new,value\"\r\n"},
    {"commented-out key", "[admin]\n;password_hash=old\n",
     "[admin]\npassword_hash=\"new,value\"\n;password_hash=old\n"},
};

TEST(SystemConfigurationFile, SettingTheKeyLeavesTheRestOfTheFileAsItWas) {
    for (const auto& rewrite : rewrites) {
        TempTree tree;
        if (rewrite.before)
            tree.write("c.ini", rewrite.before);
        ASSERT_FALSE(our_write(tree.path("c.ini"), "new,value")) << rewrite.label;
        EXPECT_EQ(tree.read("c.ini"), rewrite.after) << rewrite.label;
        EXPECT_EQ(qt_read(tree.path("c.ini")).toStdString(), "new,value") << rewrite.label;
        EXPECT_EQ(tree.files(), std::vector<std::string>{"c.ini"}) << rewrite.label;
    }
}

TEST(SystemConfigurationFile, ALinkedFileIsWrittenThroughTheLink) {
    TempTree tree;
    const std::string real = tree.write("real/c.ini", "[x]\ny=4\n");
    tree.make_folder("config");
    fs::create_symlink(real, tree.path("config/c.ini"));
    ASSERT_FALSE(our_write(tree.path("config/c.ini"), "v"));
    EXPECT_TRUE(fs::is_symlink(tree.path("config/c.ini")));
    EXPECT_EQ(tree.read("real/c.ini"), "[x]\ny=4\n\n[admin]\npassword_hash=v\n");
}

TEST(SystemConfigurationFile, AFileThatCannotBeReplacedIsReportedAndNothingIsLeft) {
    TempTree tree;
    tree.make_folder("config/c.ini");
    tree.write("blocker", "a file, not a folder");
    const struct {
        std::string file;
        std::errc reason;
    } cases[] = {
        {tree.path("config/c.ini"), std::errc::is_a_directory},
        {tree.path("blocker/c.ini"), std::errc::not_a_directory},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(our_write(c.file, "v"), c.reason) << c.file;
        EXPECT_EQ(tree.files(), std::vector<std::string>{"blocker"}) << c.file;
    }
}

TEST(SystemConfigurationFile, LiesWhereQSettingsLooksForIt) {
    const struct {
        const char* dirs; // nullptr: unset
        const char* folder;
    } cases[] = {
        {nullptr, "/etc/xdg"},
        {"", "/etc/xdg"},
        {"/opt/conf:/etc/xdg", "/opt/conf"},
        {"/opt//conf/", "/opt/conf"},
        {"relative:/opt/conf", "/opt/conf"},
        {"relative", "/etc/xdg"},
    };
    const char* before = std::getenv("XDG_CONFIG_DIRS");
    const std::string saved = before ? before : "";
    for (const auto& c : cases) {
        if (c.dirs)
            setenv("XDG_CONFIG_DIRS", c.dirs, 1);
        else
            unsetenv("XDG_CONFIG_DIRS");
        EXPECT_EQ(config::file_path("Org", "App").lexically_normal(),
                  fs::path(c.folder) / "Org" / "App.ini")
            << (c.dirs ? c.dirs : "(unset)");
    }
    setenv("XDG_CONFIG_DIRS", saved.c_str(), 1);
    const QString title = QString::fromUtf8(rux::application_title);
    EXPECT_EQ(config::file_path(rux::application_title, rux::application_title).string(),
              QSettings(QSettings::IniFormat, QSettings::SystemScope, title, title)
                  .fileName()
                  .toStdString());
}

using AdminPasswordFile = rux::test::PrivateStores;

TEST_F(AdminPasswordFile, AHashSetHereIsTheOneQSettingsReads) {
    write_raw_value(configuration_file(), QStringLiteral("other/kept"), QStringLiteral("a,b"));
    ASSERT_EQ(rux::admin_password::set("Shared-Admin"), std::nullopt);
    const QString stored = raw_value(configuration_file(), qt_key);
    EXPECT_TRUE(stored.startsWith("$argon2id$")) << stored.toStdString();
    EXPECT_EQ(raw_value(configuration_file(), QStringLiteral("other/kept")), "a,b");

    // The same hash written by QSettings alone still logs in.
    fs::remove(configuration_file().toStdString());
    write_raw_value(configuration_file(), qt_key, stored);
    EXPECT_TRUE(rux::admin_password::verify("Shared-Admin"));
    EXPECT_FALSE(rux::admin_password::verify("shared-admin"));
}

TEST_F(AdminPasswordFile, IsReadableByEveryoneWhateverTheUmask) {
    const mode_t old_mask = ::umask(077);
    const auto refused = rux::admin_password::set("Private-Umask");
    ::umask(old_mask);
    ASSERT_EQ(refused, std::nullopt);
    const std::string file = configuration_file().toStdString();
    EXPECT_EQ(mode_of(file), 0644u);
    EXPECT_EQ(mode_of(fs::path(file).parent_path().string()) & 0755u, 0755u);
}

// Qt Core alone costs `rux` several MiB of memory at start.
TEST(CommandLine, LoadsNoQt) {
    const std::string command = std::string("ldd '") + RUX_CLI_PATH + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string libraries;
    std::array<char, 4096> chunk{};
    while (const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), pipe))
        libraries.append(chunk.data(), got);
    ASSERT_EQ(::pclose(pipe), 0) << libraries;
    EXPECT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("libQt"), std::string::npos) << libraries;
}

} // namespace

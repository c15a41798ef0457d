// No password, whether a container's, the remembered default or the admin password, is ever
// on the disk or on `rux`'s output in plain form.

#include "admin_password.h"
#include "merge_job.h"
#include "reliability_support.h"
#include "rux/application.h"
#include "settings.h"
#include "support/private_admin_file.h"
#include "support/temp_tree.h"

#include <QFileInfo>
#include <QSettings>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace rux::test;

namespace {

// Ten characters each, none of them a palindrome of its nibble exchange.
const std::string container_password = "Zq7-secret";
const std::string default_password = "Dflt-9xQwZ";
const std::string admin_secret = "Adm1n-Pw#5";
// Written into the merged input files, so finding it in a container or temporary file means the
// contents were stored unscrambled.
const std::string plain_contents_marker = "PLAIN-CONTENTS-4e1b";

// Drops the last path component: "/a/b/x.ini" gives "/a/b". The tests search this whole folder, so
// a leak into a sibling file counts too.
std::string folder_of(const QString& file_path) {
    return QFileInfo(file_path).absolutePath().toStdString();
}

// Builds a QSettings only to learn its file name. With the title as both organization and
// application, the INI file lies in a folder named after the title.
std::string settings_folder() {
    const QString title = QString::fromUtf8(rux::application_title);
    return folder_of(
        QSettings(QSettings::IniFormat, QSettings::UserScope, title, title).fileName());
}

CliOptions with_input(const std::string& input) {
    CliOptions options;
    options.input = input;
    return options;
}

// The first write's result is ignored because both outcomes are acceptable. The second write, of
// an ordinary value, must succeed so that there is something on disk to search.
TEST(Secrets, DefaultPasswordNeverInTheSettingsFile) {
    // Stored through the Secret Service when one answers; refused otherwise. Either way the
    // settings file must not hold it.
    static_cast<void>(
        rux::write_setting("merge_form", "pw", QString::fromStdString(default_password)));
    ASSERT_FALSE(rux::write_setting("merge_form", "name", "n"));
    // Without the folder, an empty search result would prove nothing.
    ASSERT_TRUE(fs::exists(settings_folder()));
    EXPECT_TRUE(files_containing(settings_folder(), default_password).empty());
}

using SecretsInTheAdminFile = WithPrivateAdminFile<::testing::Test>;

TEST_F(SecretsInTheAdminFile, AdminPasswordNeverInIt) {
    ASSERT_FALSE(rux::admin_password::set(admin_secret));
    // Shows that the password was really stored before the search for its plain form.
    EXPECT_TRUE(rux::admin_password::verify(admin_secret));
    EXPECT_TRUE(
        files_containing(folder_of(QString::fromStdString(rux::admin_password::file_path())),
                         admin_secret)
            .empty());
}

// Runs a merge and then each reading command, keeps their output, and searches that and the
// container's folder for the password.
TEST(Secrets, ContainerPasswordNeverOnRuxOutputOrInPlainOnDisk) {
    TempTree tree;
    tree.write("in/a.txt", plain_contents_marker);
    const QString target = QString::fromStdString(tree.path("out/c.rux"));
    tree.make_folder("out");
    const CliRun merge = run_rux({"merge", "--scrambled", "--password-stdin", "--name", "n", target,
                                  QString::fromStdString(tree.path("in"))},
                                 with_input(container_password + "\n"));
    ASSERT_EQ(merge.exit_code, 0) << describe(merge);

    struct Command {
        QStringList arguments;
        std::string password;
        int exit_code;
    };
    const QString folder = QString::fromStdString(tree.path("exported"));
    // Each password goes to stdin with a newline, so info gets just an empty line. The wrong
    // password must end in exit code 3, which brings the failure message into the output check.
    const std::vector<Command> commands = {
        {{"info", target}, "", 0},
        {{"list", "--password-stdin", target}, container_password, 0},
        {{"list", "--password-stdin", target}, "wrong-pass", 3},
        {{"extract", "--password-stdin", target, folder}, container_password, 0},
    };
    // Starts with the merge, so its output is searched along with that of the later commands.
    std::vector<CliRun> runs{merge};
    for (const Command& command : commands) {
        const CliRun run = run_rux(command.arguments, with_input(command.password + "\n"));
        EXPECT_EQ(run.exit_code, command.exit_code) << describe(run);
        runs.push_back(run);
    }
    for (const CliRun& run : runs) {
        EXPECT_EQ(run.out.find(container_password), std::string::npos) << describe(run);
        EXPECT_EQ(run.err.find(container_password), std::string::npos) << describe(run);
        EXPECT_EQ(run.err.find("wrong-pass"), std::string::npos) << describe(run);
    }
    // Only "out" is searched: "in" and "exported" hold the marker in plain form by design.
    EXPECT_TRUE(files_containing(tree.path("out"), container_password).empty());
    EXPECT_TRUE(files_containing(tree.path("out"), plain_contents_marker).empty());
    // The marker comes back intact, so it really was in the container and the empty search above
    // means something.
    EXPECT_EQ(tree.read("exported/a.txt"), plain_contents_marker);
}

// The job's temporary file, looked at after every piece it wrote: scrambled from the start.
TEST(Secrets, TemporaryFileNeverHoldsPlainBytes) {
    TempTree tree;
    std::string contents;
    // Each round adds 19 + 10 = 29 bytes, so the loop stops after 12069 rounds at 350001 bytes.
    // That is enough for several progress events, and both searched strings recur throughout.
    while (contents.size() < 350000)
        contents += plain_contents_marker + container_password;
    tree.write("in/big.txt", contents);
    tree.make_folder("out");
    rux::MergeRequest request;
    request.name = "n";
    request.password = container_password;
    request.target_path = tree.path("out/c.rux");
    request.entries = {{tree.path("in/*"), "c"}};
    int looks = 0;
    // The job calls back into this lambda while it runs, so the temporary file is examined
    // half-written. Other events, and "value" events before the file exists, are skipped without
    // being counted.
    RecordingUi ui({}, [&](const std::string& event, const std::string&) {
        const std::string temporary = tree.path("out/t_c.rux0");
        if (event != "value" || !fs::exists(temporary))
            return;
        ++looks;
        EXPECT_FALSE(file_contains(temporary, plain_contents_marker));
        EXPECT_FALSE(file_contains(temporary, container_password));
    });
    ASSERT_EQ(rux::run_merge_job(request, ui).ending, rux::MergeEnding::success);
    // Guards against a test that passes without looking: if the temporary file had another name or
    // no "value" event came, looks would stay 0.
    EXPECT_GE(looks, 3);
    EXPECT_FALSE(file_contains(request.target_path, plain_contents_marker));
    EXPECT_FALSE(file_contains(request.target_path, container_password));
}

} // namespace

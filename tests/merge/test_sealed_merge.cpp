// Sealed containers made as a user makes them: the merge dialog with Seal ticked, the merge
// job behind it, and `rux merge --seal`; read back with the sealed reader.

#include "admin_password.h"
#include "merge_fields.h"
#include "merge_form_support.h"
#include "merge_job.h"
#include "merge_test_support.h"
#include "sealed_support.h"
#include "settings.h"
#include "support/private_admin_file.h"
#include "support/rux_runner.h"
#include "support/temp_tree.h"
#include "support/windows.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace rux::test {
namespace {

// Drives merges by three routes, the dialog, the merge job called directly and the command line,
// and compares what the reader gets back with what was put in. The form tests take their tree,
// open and control from MergeFormTest; the job tests build a request with sealed_request and steer
// the run through RecordingUi's answers and callbacks; the command-line tests pass the password on
// standard input. Both round-trip suites run over hide flags 0 to 15 and end in expect_round_trip.
// A Sample must be constructed before its merge starts, because its constructor writes the files
// and makes the out folder.
const std::string converting = "Converting/Encrypting...";
// Not Windows-1252, longer than the older kind's ten characters.
const std::string password = "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C-long-password";
// "!" and a character outside Windows-1252: the sealed kind stores both.
const std::string display_name = "Box! \xD0\x96";
// The same two kinds of character in a file's name, so they have to survive both the listing of
// the folder and the record stored for the file.
const std::string plan_name = "plan \xD0\x96!.txt";

// Looks at one folder level and keeps bare file names. directory_iterator gives entries in no
// fixed order, so the result is sorted before tests compare it with a literal list; a folder that
// doesn't exist throws.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Three files, one over several pieces, one in a folder below: stored in listing order (a
// folder's files before its folders').
struct Sample {
    // The members below are initialised before this body runs, in the order they are declared, so
    // big is already filled when it is written to disk.
    explicit Sample(TempTree& tree) {
        tree.write("d/a.txt", "abc");
        tree.write("d/sub/" + plan_name, big);
        tree.write("d/z.txt", "last");
        tree.make_folder("out");
    }
    // Three whole pieces and 17 bytes more, so the last piece is a short one.
    const std::string big = patterned_text(3 * sealed::piece_size + 17, 5);
    // Paths are relative to d and joined with a backslash, although the tree on disk uses slashes.
    // big must stay declared above this, since its size is read here.
    const std::vector<sealed::Record> records = {
        {"a.txt", 3}, {"z.txt", 4}, {"sub\\" + plan_name, big.size()}};
    // Index for index the contents of records above; reordering one list without the other breaks
    // each round trip.
    const std::vector<std::string> contents = {"abc", "last", big};
};

Bytes file_bytes(const std::string& path) {
    return bytes_of(read_file(path));
}

// The container read back whole: the public header shows exactly what the flags allow, the
// private listing and the contents are what was merged.
void expect_round_trip(const std::string& path, int flags, const Sample& sample) {
    // Unlocking with the shared password constant means that the caller must have sealed with it,
    // and with display_name too.
    const Reading reading = read_all(file_bytes(path), with_password(password));
    // ASSERT leaves this helper, not the test that called it, so steps a caller has after the call
    // still run.
    ASSERT_FALSE(reading.failure) << reading.failure.message();
    ASSERT_TRUE(reading.ended);
    const sealed::PublicHeader& header = reading.header;
    // Bit 1 hides the display name, 2 the count, 4 the file names and 8 the sizes; a hidden value
    // is an empty optional. With flags 5 (1 + 4) the display name and file names are absent while
    // the count and sizes are present.
    EXPECT_EQ(header.hide_flags, flags);
    EXPECT_EQ(header.display_name.has_value(), (flags & 1) == 0);
    if (header.display_name) {
        EXPECT_EQ(*header.display_name, display_name);
    }
    EXPECT_EQ(header.file_count.has_value(), (flags & 2) == 0);
    if (header.file_count) {
        EXPECT_EQ(*header.file_count, 3u);
    }
    EXPECT_EQ(header.file_names.has_value(), (flags & 4) == 0);
    EXPECT_EQ(header.file_sizes.has_value(), (flags & 8) == 0);
    // Compared whatever the flags are: hiding takes a value out of the public header only, and the
    // private listing still holds all of it.
    EXPECT_EQ(reading.listing.display_name, display_name);
    EXPECT_EQ(reading.listing.records, sample.records);
    // EXPECT_TRUE on the comparison, because EXPECT_EQ would print the whole contents of every
    // file on a mismatch.
    EXPECT_TRUE(reading.contents == sample.contents) << "the contents differ";
}

// Makes a readable, unique test name for each flag set from the letters and underscores GoogleTest
// accepts. Flags 5 has bits 0 and 2 set, so it joins "name" and "names" into "hides_name_names"; 0
// gets a name of its own because nothing would follow "hides_".
std::string flags_name(int flags) {
    if (flags == 0)
        return "nothing_hidden";
    std::string name;
    const char* parts[] = {"name", "count", "names", "sizes"};
    for (int bit = 0; bit < 4; ++bit) {
        if ((flags & (1 << bit)) != 0)
            name += (name.empty() ? "" : "_") + std::string(parts[bit]);
    }
    return "hides_" + name;
}
// Passed as the name generator of both HideFlags suites, so the same flag set has the same name in
// the dialog and command-line runs.
struct FlagsName {
    std::string operator()(const ::testing::TestParamInfo<int>& info) const {
        return flags_name(info.param);
    }
};

// The dialog, ticked and filled as a person would, OK clicked.
class SealedMergeForm : public MergeFormTest, public ::testing::WithParamInterface<int> {
protected:
    // Types the password into both fields, as a mismatch is refused. The names in boxes are in bit
    // order (cn 1, cnof 2, cfn 4, cfs 8) and must match the bits expect_round_trip tests. Boxes
    // for clear bits are unticked explicitly, so no earlier state of the dialog can leak into the
    // case.
    void fill(const std::string& target, int flags = 0) {
        control<QLineEdit>("tbn")->setText(QString::fromStdString(display_name));
        control<QLineEdit>("tbp")->setText(QString::fromStdString(password));
        control<QLineEdit>("tbr")->setText(QString::fromStdString(password));
        control<QLineEdit>("tbs")->setText(QString::fromStdString(target));
        const char* boxes[] = {"cn", "cnof", "cfn", "cfs"};
        for (int bit = 0; bit < 4; ++bit)
            control<QCheckBox>(boxes[bit])->setChecked((flags & (1 << bit)) != 0);
        control<QCheckBox>("cseal")->setChecked(true);
    }
};

TEST_P(SealedMergeForm, RoundTripsEveryHideFlagSet) {
    const Sample sample(tree);
    MergeForm& form = open({{tree.path("d/*"), "r"}});
    fill(tree.path("out/x.rux"), GetParam());
    // The click runs the whole merge before it returns, so the result and the recorded box can be
    // checked straight after it.
    QTest::mouseClick(control<QPushButton>("cbo"), Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].text, "File merge success");
    // The container is alone in the folder, so no temporary file was left beside it, and the next
    // check wants it readable and writable by its owner only.
    EXPECT_EQ(names_in(tree.path("out")), std::vector<std::string>{"x.rux"});
    EXPECT_EQ(permissions_of(tree.path("out/x.rux")), 0600u);
    expect_round_trip(tree.path("out/x.rux"), GetParam(), sample);
}
// Range leaves out its end: 0 to 15, every combination of the four bits.
INSTANTIATE_TEST_SUITE_P(HideFlags, SealedMergeForm, ::testing::Range(0, 16), FlagsName());

TEST_F(MergeFormTest, SealBoxSitsInMergeInfoAndTabsBeforeSetAsDefault) {
    MergeForm& form = open({{tree.path("a.txt"), "c"}});
    auto* seal = control<QCheckBox>("cseal");
    EXPECT_EQ(seal->text(), "Seal (encrypt) the contents");
    EXPECT_EQ(seal->parentWidget(), control<QWidget>("info_frame"));
    EXPECT_TRUE(seal->isChecked()) << "sealed by default";
    // The divisions are exact and give x 8, y 192, width 201 and height 25.
    EXPECT_EQ(seal->geometry(), QRect(120 / 15, 2880 / 15, 3015 / 15, 375 / 15));
    // Beside Set as default, overlapping nothing.
    for (QWidget* other : control<QWidget>("info_frame")->findChildren<QWidget*>()) {
        // geometry() is relative to a widget's parent, so only siblings of the box can be compared
        // with it; findChildren also returns deeper descendants, which are skipped here along with
        // hidden widgets.
        if (other == seal || !other->isVisible() || other->parentWidget() != seal->parentWidget())
            continue;
        EXPECT_FALSE(other->geometry().intersects(seal->geometry()))
            << other->objectName().toStdString();
    }
    // A box narrower than its size hint would cut its text off.
    EXPECT_GE(seal->width(), seal->sizeHint().width());
    // Needed before any key is sent: QApplication::focusWidget() is null unless a window of the
    // application is active.
    show_active(&form);
    seal->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), control<QWidget>("cbs"));
    // The first Backtab returns from cbs to the seal box, the second goes on to the control before
    // it. The focus widget is asked for anew each time because the key before has moved it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    // "..." stands on the row above, at its end.
    EXPECT_EQ(QApplication::focusWidget(), control<QWidget>("cbb"));
}

// While Seal is ticked the password label says what holds; both texts fit beside the field.
TEST_F(MergeFormTest, PasswordLabelFollowsTheSealBox) {
    open({{tree.path("a.txt"), "c"}});
    auto* label = control<QLabel>("Label4");
    auto* seal = control<QCheckBox>("cseal");
    ASSERT_TRUE(seal->isChecked());
    // Space on the focused box toggles it as a user does, which emits clicked as well as toggled;
    // setChecked would emit toggled alone.
    seal->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(seal, Qt::Key_Space);
    ASSERT_FALSE(seal->isChecked());
    EXPECT_EQ(label->text(), "Password (10 char. max):");
    // QRect::right() is x + width - 1, the last column inside the label, so strictly less than the
    // field's x means that they share no pixel.
    EXPECT_LT(label->geometry().right(), control<QWidget>("tbp")->x());
    QTest::keyClick(seal, Qt::Key_Space);
    ASSERT_TRUE(seal->isChecked());
    EXPECT_EQ(label->text(), "Password (1024 char. max):");
    // Checked for the sealed text, the longer of the two, which is the one at risk of being cut
    // off.
    EXPECT_GE(label->width(), label->sizeHint().width());
    EXPECT_LT(label->geometry().right(), control<QWidget>("tbp")->x());
}

// One password and the outcome expected of it. The test types it into both fields, so a refusal
// comes from the password rule and not from the comparison of the two.
struct SealedFieldCase {
    std::string name;
    QString password;
    const char* message; // nullptr: merged
};

class SealedFields : public MergeFormTest, public ::testing::WithParamInterface<SealedFieldCase> {};

// The older kind's password rules hold only while Seal is unticked.
TEST_P(SealedFields, PasswordRulesOfTheSealedKind) {
    const SealedFieldCase& c = GetParam();
    tree.write("d/a.txt", "abc");
    MergeForm& form = open({{tree.path("d/*"), "c"}});
    control<QLineEdit>("tbp")->setText(c.password);
    control<QLineEdit>("tbr")->setText(c.password);
    control<QLineEdit>("tbs")->setText(QString::fromStdString(tree.path("x.rux")));
    control<QCheckBox>("cseal")->setChecked(true);
    QTest::mouseClick(control<QPushButton>("cbo"), Qt::LeftButton);
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    if (c.message == nullptr) {
        EXPECT_EQ(MessageBox::shown()[0].text, "File merge success");
        EXPECT_EQ(form.result(), QDialog::Accepted);
        // Opening the container with the full text that was typed shows the password was not cut
        // to the older kind's length on the way to the key.
        const Reading reading =
            read_all(file_bytes(tree.path("x.rux")), with_password(c.password.toStdString()));
        EXPECT_FALSE(reading.failure) << reading.failure.message();
        return;
    }
    EXPECT_EQ(MessageBox::shown()[0].text, QString::fromUtf8(c.message));
    // Asked of the form rather than of QApplication: a window remembers its focus widget even
    // while it isn't the active one.
    EXPECT_EQ(form_->focusWidget(), control<QWidget>("tbp"));
    EXPECT_EQ(control<QLabel>("ls")->text(), "Fields verified error; operation failed");
    EXPECT_FALSE(fs::exists(tree.path("x.rux")));
}
// The limit counts characters, not bytes: 1024 times U+0416 is 2048 bytes in UTF-8 and is
// accepted, while 1025 times "p" is only 1025 bytes and is refused. The second case has 21
// characters, well over the older limit of ten.
INSTANTIATE_TEST_SUITE_P(
    Cases, SealedFields,
    ::testing::Values(
        SealedFieldCase{"empty_refused", "",
                        "A sealed container needs a password: an empty one would protect "
                        "nothing."},
        SealedFieldCase{"longer_than_ten_and_not_windows_1252",
                        QString::fromStdString(password + "!"), nullptr},
        SealedFieldCase{"exactly_1024_characters", QString(1024, QChar(0x416)), nullptr},
        SealedFieldCase{"1025_characters_refused", QString(1025, 'p'),
                        "Password must not exceed 1024 characters."}),
    CaseName());

TEST_F(MergeFormTest, SetAsDefaultRemembersTheSealBox) {
    // A new dialog starts ticked, so it is the false round that proves the saved value is read
    // back and not just the default shown.
    for (const bool sealed : {true, false}) {
        SCOPED_TRACE(sealed);
        open({{tree.path("a.txt"), "c"}});
        control<QLineEdit>("tbp")->setText("pw");
        control<QLineEdit>("tbr")->setText("pw");
        control<QLineEdit>("tbs")->setText("/home/ann/box.rux");
        control<QCheckBox>("cseal")->setChecked(sealed);
        QTest::mouseClick(control<QPushButton>("cbs"), Qt::LeftButton);
        EXPECT_EQ(control<QLabel>("ls")->text(), "Fields successfully set as default.");
        EXPECT_EQ(read_setting("merge_form", "seal"), flag_text(sealed));

        // A second dialog, opened after saving, has to pick up both the tick and the label text
        // that goes with it.
        open({{tree.path("a.txt"), "c"}});
        EXPECT_EQ(control<QCheckBox>("cseal")->isChecked(), sealed);
        EXPECT_EQ(control<QLabel>("Label4")->text(),
                  sealed ? "Password (1024 char. max):" : "Password (10 char. max):");
        EXPECT_FALSE(control<QCheckBox>("cn")->isChecked());
    }
    // Looks in the settings file itself, so a value that read_setting merely found in memory would
    // not be enough.
    EXPECT_NE(read_file(settings_file().toStdString()).find("seal="), std::string::npos);
}

// `rux merge --seal` started as a shell starts it.
class RuxMergeSeal : public ::testing::TestWithParam<int> {};

// Builds the value of --hide: flags 6 gives "count,names". Flags 0 gives an empty string, which
// the test still passes as an argument, so the command has to accept an empty list as hiding
// nothing.
std::string hide_list(int flags) {
    std::string list;
    const char* parts[] = {"name", "count", "names", "sizes"};
    for (int bit = 0; bit < 4; ++bit) {
        if ((flags & (1 << bit)) != 0)
            list += (list.empty() ? "" : ",") + std::string(parts[bit]);
    }
    return list;
}

TEST_P(RuxMergeSeal, RoundTripsEveryHideFlagSet) {
    TempTree tree;
    const Sample sample(tree);
    RuxOptions options;
    // The newline ends the password line and is not part of the password; expect_round_trip opens
    // the container without it.
    options.input = password + "\n";
    // Lets the relative paths out/x.rux and d in the command resolve inside this test's own tree.
    options.working_folder = tree.path();
    const RuxRun run = run_rux({"merge", "--seal", "--name", display_name, "--hide",
                                hide_list(GetParam()), "--password-stdin", "out/x.rux", "-r", "d"},
                               options);
    ASSERT_EQ(run.exit_code, 0) << describe(run);
    // A successful merge must be silent on the error stream, so a stray warning fails the case
    // too.
    EXPECT_EQ(run.err, "");
    expect_round_trip(tree.path("out/x.rux"), GetParam(), sample);
}
INSTANTIATE_TEST_SUITE_P(HideFlags, RuxMergeSeal, ::testing::Range(0, 16), FlagsName());

TEST(RuxMergeSealed, RefusesAnEmptyPasswordAndWritesNothing) {
    TempTree tree;
    tree.write("d/a.txt", "abc");
    RuxOptions options;
    // A bare newline is a line with nothing on it, which makes the password empty rather than
    // missing.
    options.input = "\n";
    options.working_folder = tree.path();
    const RuxRun run = run_rux(
        std::vector<std::string>{"merge", "--seal", "--password-stdin", "x.rux", "d"}, options);
    EXPECT_EQ(run.exit_code, 2) << describe(run);
    EXPECT_EQ(run.err, "rux merge: A sealed container needs a password: an empty one would "
                       "protect nothing.\n");
    EXPECT_FALSE(fs::exists(tree.path("x.rux")));
}

// A sealed container goes to standard output whole; a full disk leaves nothing behind.
TEST(RuxMergeSealed, StandardOutputAndAFileSizeLimit) {
    TempTree tree;
    const Sample sample(tree);
    RuxOptions options;
    options.input = password + "\n";
    options.working_folder = tree.path();
    // The target "-" sends the container to standard output, which this option collects in a file.
    // That allows the same round-trip check, with flags 0 because no --hide is given.
    options.output_file = tree.path("streamed.rux");
    const std::vector<std::string> streamed = {
        "merge", "--seal", "--name", display_name, "--password-stdin", "-", "-r", "d"};
    const RuxRun run = run_rux(streamed, options);
    ASSERT_EQ(run.exit_code, 0) << describe(run);
    expect_round_trip(tree.path("streamed.rux"), 0, sample);

    // The password input and working folder carry over to the second run, but its output must no
    // longer go to streamed.rux.
    options.output_file.clear();
    // The limit has to stay below the size of the container or the write would succeed; Sample's
    // big file provides that size, so a much smaller piece_size would break this test.
    options.file_size_limit = 100000;
    const RuxRun limited = run_rux(
        std::vector<std::string>{"merge", "--seal", "--password-stdin", "out/x.rux", "-r", "d"},
        options);
    EXPECT_EQ(limited.exit_code, 2) << describe(limited);
    // The error names t_x.rux0, the temporary file beside the target that the container is first
    // written to; the check after it shows that this file is removed on failure.
    EXPECT_EQ(limited.err,
              "rux merge: Error: cannot write " + tree.path("out/t_x.rux0") + ": File too large\n");
    EXPECT_TRUE(names_in(tree.path("out")).empty());
}

// Turns the flag bits into the request's four booleans, with the same bit values as
// expect_round_trip. The target lies in out, so that folder must be there first: Sample makes it,
// and a test without a Sample has to make it itself.
MergeRequest sealed_request(const TempTree& tree, int flags = 0) {
    MergeRequest request;
    request.name = display_name;
    request.password = password;
    request.seal = true;
    request.hide_name = (flags & 1) != 0;
    request.hide_count = (flags & 2) != 0;
    request.hide_names = (flags & 4) != 0;
    request.hide_sizes = (flags & 8) != 0;
    request.target_path = tree.path("out/x.rux");
    request.entries = {{tree.path("d/*"), "r"}};
    return request;
}

// Swaps the two halves of each byte: "a" is 0x61, its low half moves up to 0x10 and its high half
// down to 0x06, giving 0x16. The cast to unsigned matters for bytes from 0x80, which a signed char
// would shift with its sign. Applying it twice gives the text back.
std::string nibbles_exchanged(std::string text) {
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        c = static_cast<char>(((byte & 0x0F) << 4) | (byte >> 4));
    }
    return text;
}

// Nothing secret is in the file as it is, nor as the older kind would scramble it.
TEST(SealedMergeJob, NoPasswordNameOrContentsInTheFile) {
    // The two extremes: nothing hidden, and all four values hidden.
    for (const int flags : {0, 15}) {
        SCOPED_TRACE(flags);
        TempTree tree;
        const Sample sample(tree);
        // A fourth file on top of the sample, so sample.records and sample.contents no longer
        // describe this tree; the test searches the raw bytes and never compares with them.
        tree.write("d/secret.txt", "The treasure is buried under the old oak tree.");
        RecordingUi ui;
        ASSERT_EQ(run_merge_job(sealed_request(tree, flags), ui).ending, MergeEnding::success);
        const std::string file = read_file(tree.path("out/x.rux"));
        // These must be absent whatever the flags are: the password, a phrase from a small file
        // and 24 characters from inside the big one.
        std::vector<std::string> secrets = {password, "buried under the old oak",
                                            sample.big.substr(1000, 24)};
        // Names count as secret only when they are hidden; with flags 0 the public header carries
        // them by design, and searching for them would fail.
        if (flags == 15)
            secrets.insert(secrets.end(), {display_name, "secret.txt", plan_name, "a.txt"});
        for (const std::string& secret : secrets) {
            EXPECT_EQ(file.find(secret), std::string::npos) << secret;
            EXPECT_EQ(file.find(nibbles_exchanged(secret)), std::string::npos) << secret;
        }
    }
}

TEST(SealedMergeJob, StopAfterThePieceWrittenFirstLeavesNothing) {
    TempTree tree;
    const Sample sample(tree);
    // An old container at the target, so the test can tell a merge that wrote nothing from one
    // that damaged or removed what was there.
    tree.write("out/x.rux", "OLD");
    RecordingUi ui;
    ui.answers = {true};
    // Latches: a progress of 0 changes nothing, the first value above 0 sets stop, and later calls
    // cannot clear it again.
    ui.on_progress = [&](std::int64_t value) { ui.stop = ui.stop || value > 0; };
    const MergeOutcome outcome = run_merge_job(sealed_request(tree), ui);
    EXPECT_EQ(outcome.ending, MergeEnding::stopped);
    // The old file is still in place with its own bytes and nothing stands beside it, so the
    // unfinished container never took the target's name.
    EXPECT_EQ(outcome.left, WhatIsLeft::old_target);
    EXPECT_EQ(ui.statuses.back(), "Stopped; nothing was written.");
    EXPECT_EQ(names_in(tree.path("out")), std::vector<std::string>{"x.rux"});
    EXPECT_EQ(tree.read("out/x.rux"), "OLD");
}

// A named way to alter the tree in the middle of a merge; change is called from inside the job's
// status callback.
struct ChangeCase {
    std::string name;
    std::function<void(TempTree&)> change;
};

// The listing is sealed before any contents, so a file that is not what it was listed as
// fails the merge: no container, and an old one stays as it was.
class SealedFileChanged : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(SealedFileChanged, AfterTheListingFailsAndWritesNothing) {
    for (const bool old_target : {false, true}) {
        SCOPED_TRACE(old_target);
        TempTree tree;
        const Sample sample(tree);
        if (old_target)
            tree.write("out/x.rux", "OLD");
        RecordingUi ui;
        ui.answers = {true};
        // The converting status marks the point where the files have been listed but d/z.txt has
        // not been read yet. If the job's wording changed and this comparison stopped matching, no
        // file would be altered and the merge would succeed, failing the test.
        ui.on_status = [&](const std::string& text) {
            if (text == converting)
                GetParam().change(tree);
        };
        const MergeOutcome outcome = run_merge_job(sealed_request(tree), ui);
        EXPECT_EQ(outcome.ending, MergeEnding::failed);
        // One message serves all four changes, a vanished file included; the part about the target
        // is added only when there was an old one to keep.
        EXPECT_EQ(ui.statuses.back(),
                  "Error: " + tree.path("d/z.txt") +
                      " changed after it was listed; a sealed container cannot be corrected, so "
                      "none was written" +
                      (old_target ? "; " + tree.path("out/x.rux") + " is unchanged" : ""));
        // Without an old target the folder must be empty, which also rules out a temporary file
        // left behind.
        EXPECT_EQ(names_in(tree.path("out")),
                  old_target ? std::vector<std::string>{"x.rux"} : std::vector<std::string>{});
        if (old_target) {
            EXPECT_EQ(tree.read("out/x.rux"), "OLD");
        }
    }
}
// d/z.txt is listed with the 4 bytes of "last"; the cases make it 10, 2 and 0 bytes long or remove
// it.
INSTANTIATE_TEST_SUITE_P(
    Changes, SealedFileChanged,
    ::testing::Values(
        ChangeCase{"grew", [](TempTree& files) { files.write("d/z.txt", "longer now"); }},
        ChangeCase{"shrank", [](TempTree& files) { files.write("d/z.txt", "la"); }},
        ChangeCase{"emptied", [](TempTree& files) { files.write("d/z.txt", ""); }},
        ChangeCase{"vanished", [](TempTree& files) { fs::remove(files.path("d/z.txt")); }}),
    CaseName());

// Once open, a file is read for the length it had then: bytes added while it is read are not
// stored, so the listing still tells the truth; bytes taken away fail the merge.
TEST(SealedMergeJob, FileChangingLengthWhileRead) {
    for (const bool grows : {true, false}) {
        SCOPED_TRACE(grows);
        TempTree tree;
        // 8 << 20 is 8388608 bytes, long enough that progress is reported while the file is still
        // being read.
        const std::string contents = patterned_text(8 << 20, 3);
        const std::string big = tree.write("d/big.bin", contents);
        tree.make_folder("out");
        RecordingUi ui;
        bool changed = false;
        ui.on_progress = [&](std::int64_t) {
            // Progress is reported repeatedly, but the file may change only once; without this
            // guard the text would be appended again on each call.
            if (changed)
                return;
            changed = true;
            // The stream is a temporary, closed at the end of the statement, so the added bytes
            // are in the file before the job goes on reading.
            if (grows)
                std::ofstream(big, std::ios::app | std::ios::binary) << "more bytes";
            else
                fs::resize_file(big, 1000);
        };
        MergeRequest request = sealed_request(tree);
        const MergeOutcome outcome = run_merge_job(request, ui);
        if (!grows) {
            EXPECT_EQ(outcome.ending, MergeEnding::failed);
            // A different message from the one for a file changed between listing and opening, so
            // this also shows that the change came after the file was opened.
            EXPECT_EQ(ui.statuses.back(), "Error: " + big + " changed while it was being read");
            EXPECT_TRUE(names_in(tree.path("out")).empty());
            continue;
        }
        ASSERT_EQ(outcome.ending, MergeEnding::success) << ui.statuses.back();
        const Reading reading =
            read_all(file_bytes(tree.path("out/x.rux")), with_password(password));
        ASSERT_FALSE(reading.failure) << reading.failure.message();
        ASSERT_EQ(reading.listing.records.size(), 1u);
        // The length and contents are those from before the append: 8388608 bytes, without the 10
        // of "more bytes".
        EXPECT_EQ(reading.listing.records[0].size, contents.size());
        EXPECT_TRUE(reading.contents[0] == contents) << "the contents differ";
    }
}

// With an admin key configured, the file key is also sealed for it: admin mode opens the
// container; without one there is no admin slot.
using SealedAdminSlot = WithPrivateAdminFile<::testing::Test>;

TEST_F(SealedAdminSlot, PresentOnlyWhenAnAdminKeyIsConfigured) {
    // The order matters: nothing in the loop removes the admin key once it is set, so the round
    // without one has to come first.
    for (const bool configured : {false, true}) {
        SCOPED_TRACE(configured);
        if (configured) {
            // A result that tests true is a problem, so ASSERT_FALSE means the key was set.
            const auto problem = admin_password::set("admin secret");
            ASSERT_FALSE(problem) << problem.message();
        }
        TempTree tree;
        const Sample sample(tree);
        RecordingUi ui;
        ASSERT_EQ(run_merge_job(sealed_request(tree), ui).ending, MergeEnding::success);
        const Bytes container = file_bytes(tree.path("out/x.rux"));
        const Reading by_password = read_all(container, with_password(password));
        ASSERT_FALSE(by_password.failure) << by_password.failure.message();
        EXPECT_EQ(by_password.header.has_admin_slot, configured);
        if (!configured)
            continue;
        sealed::AdminSecretKey key;
        // The admin password does not open the container itself: it unlocks the secret key, and
        // the reader is then unlocked with that key in place of the merge password.
        ASSERT_FALSE(admin_password::unlock_secret_key("admin secret", key));
        const Reading by_admin =
            read_all(container, [&](sealed::SealedReader& reader) { return reader.unlock(key); });
        ASSERT_FALSE(by_admin.failure) << by_admin.failure.message();
        EXPECT_EQ(by_admin.listing.records, sample.records);
        EXPECT_TRUE(by_admin.contents == sample.contents) << "the contents differ";
    }
}

// An admin file that exists but is refused (here: writable by others) is never passed over
// in silence: the merge asks, No writes nothing, Yes seals without the slot and says so.
TEST_F(SealedAdminSlot, ARefusedAdminFileIsAskedAboutAndSaidAloud) {
    ASSERT_FALSE(admin_password::set("admin secret"));
    // Done after set, which needs to succeed first; the file then stays refused for both rounds
    // below and for the command-line run at the end.
    ASSERT_EQ(::chmod(admin_password::file_path().c_str(), 0666), 0);
    // Confirms the setup: if the file were still accepted, the merge would ask nothing and the
    // checks below would fail for a misleading reason.
    ASSERT_TRUE(admin_password::refusal());
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        TempTree tree;
        const Sample sample(tree);
        RecordingUi ui;
        ui.answers = {yes};
        const MergeOutcome outcome = run_merge_job(sealed_request(tree), ui);
        // Comparing the whole list means this question is asked exactly once and no other comes
        // with it.
        ASSERT_EQ(ui.question_kinds,
                  std::vector<QuestionKind>{QuestionKind::seal_without_admin_slot});
        EXPECT_NE(ui.boxes.front().text.find("is refused: it must be owned by root and writable "
                                             "by nobody else"),
                  std::string::npos)
            << ui.boxes.front().text;
        if (!yes) {
            EXPECT_EQ(outcome.ending, MergeEnding::declined);
            EXPECT_FALSE(fs::exists(tree.path("out/x.rux")));
            continue;
        }
        ASSERT_EQ(outcome.ending, MergeEnding::success) << outcome.failure;
        // Success alone is not enough: the outcome must also carry the text that says the slot was
        // left out.
        EXPECT_FALSE(outcome.without_admin_slot.empty());
        const Reading read = read_all(file_bytes(tree.path("out/x.rux")), with_password(password));
        EXPECT_FALSE(read.header.has_admin_slot);
    }

    TempTree tree;
    const Sample sample(tree);
    RuxOptions options;
    options.input = password + "\n";
    options.working_folder = tree.path();
    // No --seal here, yet the missing slot is reported, so the command seals without being told
    // to. It cannot ask as the dialog does and reports the matter through exit code 4 and the
    // error stream.
    const RuxRun run =
        run_rux(std::vector<std::string>{"merge", "--password-stdin", "out/x.rux", "d"}, options);
    EXPECT_EQ(run.exit_code, 4) << describe(run);
    EXPECT_NE(run.err.find("out/x.rux has no admin slot: the admin password file"),
              std::string::npos)
        << run.err;
}

// Real boxes for the time of a test; the tests' seam afterwards.
class RealBoxes {
public:
    RealBoxes() { MessageBox::enable_test_mode(false); }
    // Runs on every way out of the scope, a failed ASSERT included, so later tests get the
    // recorded boxes back.
    ~RealBoxes() { MessageBox::enable_test_mode(true); }
    // A copy would switch test mode back on when it was destroyed, while the original still needed
    // real boxes.
    RealBoxes(const RealBoxes&) = delete;
    RealBoxes& operator=(const RealBoxes&) = delete;
};

using DialogWithAnAdminFile = WithPrivateAdminFile<MergeFormTest>;

// The dialog puts the refused admin file's question in a box of Yes and No where Enter, pressed
// in the box as it opens, answers No: nothing is written and the dialog stays. Yes seals
// without the slot.
TEST_F(DialogWithAnAdminFile, ARefusedAdminFileIsAskedAndEnterAnswersNo) {
    ASSERT_FALSE(admin_password::set("admin secret"));
    ASSERT_EQ(::chmod(admin_password::file_path().c_str(), 0666), 0);
    ASSERT_TRUE(admin_password::refusal());
    const Sample sample(tree);
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        MergeForm& form = open({{tree.path("d/*"), "r"}});
        show_active(&form);
        control<QLineEdit>("tbp")->setText(QString::fromStdString(password));
        control<QLineEdit>("tbr")->setText(QString::fromStdString(password));
        control<QLineEdit>("tbs")->setText(QString::fromStdString(tree.path("out/x.rux")));
        // The box is not ticked by the test: sealing has to be the dialog's own default here.
        ASSERT_TRUE(control<QCheckBox>("cseal")->isChecked());
        QString question;
        QStringList buttons;
        RealBoxes real_boxes;
        // The steps must be queued before OK is pressed, because a modal box blocks that key press
        // until something closes it.
        ModalScript script;
        script.then([&](QWidget* window) {
            auto* box = qobject_cast<QMessageBox*>(window);
            // An ASSERT in here ends only this step, not the test; the checks after the key press
            // still run.
            ASSERT_NE(box, nullptr) << window->metaObject()->className();
            ASSERT_TRUE(QTest::qWaitForWindowActive(box));
            question = box->windowTitle() + ": " + box->text();
            for (QAbstractButton* button : box->buttons())
                buttons << button->text();
            if (yes) {
                QAbstractButton* button = box->button(QMessageBox::Yes);
                ASSERT_NE(button, nullptr);
                button->setFocus(Qt::TabFocusReason);
            }
            // The key goes to whatever has the focus. In the No round the test sets no focus, so
            // Return shows which answer the box itself offers first; in the Yes round the focus
            // was moved to Yes and Space presses it.
            QTest::keyClick(QApplication::focusWidget(), yes ? Qt::Key_Space : Qt::Key_Return);
        });
        // Only the Yes round reaches a second box; queued for No as well, this step would never be
        // taken and all_steps_taken would fail.
        if (yes) {
            // "File merge success", closed with Enter.
            script.then([](QWidget* window) {
                ASSERT_TRUE(QTest::qWaitForWindowActive(window));
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            });
        }
        control<QPushButton>("cbo")->setFocus(Qt::TabFocusReason);
        // Returns only after the boxes opened by the merge have been closed by the script, so
        // question and buttons are filled from here on.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        EXPECT_TRUE(script.all_steps_taken());
        EXPECT_TRUE(
            question.startsWith("No admin slot: " + QString::fromStdString(tree.path("out/x.rux")) +
                                " would have no admin slot"))
            << question.toStdString();
        // The order of a message box's buttons depends on the platform's style, so it is sorted
        // away before comparing; the ampersands mark the shortcut letters.
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{"&No", "&Yes"}));
        if (!yes) {
            EXPECT_TRUE(form.isVisible());
            EXPECT_EQ(control<QLabel>("ls")->text(),
                      "Not sealed without an admin slot; nothing was written.");
            EXPECT_TRUE(names_in(tree.path("out")).empty());
            continue;
        }
        EXPECT_EQ(form.result(), QDialog::Accepted);
        const Reading read = read_all(file_bytes(tree.path("out/x.rux")), with_password(password));
        ASSERT_FALSE(read.failure) << read.failure.message();
        EXPECT_FALSE(read.header.has_admin_slot);
    }
}

TEST(SealedMergeFields, OlderRulesOnlyWhileUnsealed) {
    const std::string target = "/tmp/x.rux";
    // A validator result that tests false means the fields are accepted. Sealed, both "!" and
    // U+0416 pass in the name, along with a password of 20 characters.
    EXPECT_FALSE(validate_merge_fields("a!b \xD0\x96", password, password, target, true));
    // The same "!" is refused once sealing is off, and the name is the field blamed for it.
    EXPECT_EQ(validate_merge_fields("a!b", "pw", "pw", target, false)->field, MergeField::name);
    EXPECT_EQ(validate_merge_fields("", "", "", target, true)->message, sealed_empty_password_text);
    // Unsealed, an empty password is allowed, so only the sealed argument separates this call from
    // the one above it.
    EXPECT_FALSE(validate_merge_fields("", "", "", target, false));
    // "ab" and "aB" differ in case alone, so the two entries are compared exactly.
    EXPECT_EQ(validate_merge_fields("", "ab", "aB", target, true)->message,
              "You re-entered a different password.");
    // 31 characters is one over the limit: the length rule for names holds for sealed containers
    // too, unlike the rule about which characters they may contain.
    EXPECT_EQ(validate_merge_fields(std::string(31, 'n'), "pw", "pw", target, true)->message,
              "Name must not exceed 30 characters.");
}

} // namespace
} // namespace rux::test

// Unlock on sealed containers, through the real windows: the password prompt is the attempt
// to open the container, the unlock dialog lists its private listing and exports through the
// key the prompt opened, and admin mode opens what was sealed for the admin key.

#include "admin_mode.h"
#include "admin_password.h"
#include "sealed_support.h"
#include "support/private_admin_file.h"
#include "test_unlock_support.h"
#include "unlock_form.h"
#include "unlock_launch.h"

#include <QLabel>
#include <QProgressBar>
#include <QTableView>

namespace rux::test {
namespace {

// Exercises unlock_command on sealed containers, either sealed on the spot into a temporary tree
// or taken from stored fixtures. Each test queues its answers in a ModalScript and then makes the
// call. The step from list_and_export runs while the unlock dialog is open and copies what it sees
// into fixture members, which the test body compares afterwards along with the files under out/.
// The admin tests first log in on the same prompt_state, since that login decides whether a
// password is asked for at all.
const std::string password = "correct horse";
const std::vector<PlainFile> two_files = {{"a.txt", "alpha\n"}, {"dir\\b.txt", "bravo!\n"}};

// The dialog's grid, row by row: name and size.
std::vector<std::pair<QString, QString>> grid_rows(QWidget* dialog) {
    std::vector<std::pair<QString, QString>> rows;
    auto* grid = child<QTableView>(dialog, "g");
    // child() has already recorded the failure; returning no rows avoids a null dereference and
    // lets the caller's comparison fail as well.
    if (grid == nullptr)
        return rows;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        rows.emplace_back(grid->model()->index(row, 0).data().toString(),
                          grid->model()->index(row, 1).data().toString());
    return rows;
}

class SealedUnlock : public WindowTest {
protected:
    QString write_container(const std::string& name, const Bytes& bytes) {
        // Building the string from the iterator pair keeps zero bytes, which sealed data may hold.
        return QString::fromStdString(tree_.write(name, std::string(bytes.begin(), bytes.end())));
    }

    // Checks the listed dialog, exports into out/ and closes it with Done.
    ModalScript::Step list_and_export() {
        return [this](QWidget* dialog) {
            auto* form = qobject_cast<UnlockForm*>(dialog);
            ASSERT_NE(form, nullptr);
            ASSERT_TRUE(form->wait_for_listing());
            ASSERT_TRUE(form->loaded());
            listed_name = child<QLineEdit>(dialog, "tbn")->text();
            listed_rows = grid_rows(dialog);
            child<QLineEdit>(dialog, "tbd")
                ->setText(QString::fromStdString(tree_.make_folder("out")));
            click(dialog, "cbe");
            export_status = child<QLabel>(dialog, "ls")->text();
            export_progress = child<QProgressBar>(dialog, "pb")->value();
            click(dialog, "cbd");
        };
    }

    QString listed_name;
    std::vector<std::pair<QString, QString>> listed_rows;
    QString export_status;
    int export_progress = -1;
};

// Everything hidden in the public header: what the dialog lists can only come from the
// private listing the password opened.
TEST_F(SealedUnlock, OnlyTheSealingPasswordOpensTheDialogAndItsExport) {
    // No password is set in these options, so the tests depend on seal() using the same password
    // as the constant above by default.
    SealOptions sealing;
    sealing.hide_flags = sealed::all_hide_flags;
    const QString path = write_container("c.rux", seal(two_files, sealing));
    // The right password has to come last: the refused cases check that "out" does not exist, and
    // only the successful one creates it.
    const struct {
        const char* label;
        QString typed;
        bool opens;
    } cases[] = {
        {"other case", QStringLiteral("Correct horse"), false},
        {"empty", QString(), false},
        {"one more character", QString::fromStdString(password + "!"), false},
        {"the one", QString::fromStdString(password), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MessageBox::clear();
        ModalScript script;
        script.then(type_password(c.typed));
        if (c.opens)
            script.then(list_and_export());
        unlock_command(nullptr, prompt_state, path);
        EXPECT_TRUE(script.all_steps_taken());
        if (!c.opens) {
            EXPECT_EQ(script.titles(), std::vector<QString>{"Enter Password"});
            ASSERT_EQ(boxes().size(), 1u);
            EXPECT_EQ(boxes()[0].text, QStringLiteral("Incorrect password."));
            EXPECT_EQ(boxes()[0].caption, QStringLiteral("Error"));
            EXPECT_EQ(boxes()[0].icon, BoxIcon::error);
            EXPECT_FALSE(tree_.exists("out"));
            continue;
        }
        EXPECT_EQ(script.titles(), (std::vector<QString>{"Enter Password", "Unlocked Files"}));
        EXPECT_EQ(listed_name, QStringLiteral("box"));
        // Sizes are shown as plain byte counts: "alpha\n" is five letters and a newline, hence 6,
        // and "bravo!\n" gives 7.
        EXPECT_EQ(listed_rows,
                  (std::vector<std::pair<QString, QString>>{{"a.txt", "6"}, {"dir\\b.txt", "7"}}));
        EXPECT_EQ(export_status, QStringLiteral("Export done."));
        EXPECT_EQ(tree_.read("out/a.txt"), "alpha\n");
        EXPECT_EQ(tree_.read("out/dir/b.txt"), "bravo!\n");
    }
}

// Sizes past 31 and 32 bits are listed whole: the dialog reads only the listing, which a
// container of a file of 4 GiB and a byte holds in its first piece.
TEST_F(SealedUnlock, SizesPastThirtyTwoBitsAreListedWhole) {
    const QString path = write_container(
        "big.rux",
        seal_start({{"big.bin", 4294967297}, {"two-gib.bin", 2147483648}}, {.password = password}));
    ModalScript script;
    script.then(type_password(QString::fromStdString(password)));
    script.then([this](QWidget* dialog) {
        auto* form = qobject_cast<UnlockForm*>(dialog);
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(form->wait_for_listing());
        listed_rows = grid_rows(dialog);
        click(dialog, "cbd");
    });
    unlock_command(nullptr, prompt_state, path);
    EXPECT_TRUE(script.all_steps_taken());
    EXPECT_EQ(listed_rows, (std::vector<std::pair<QString, QString>>{
                               {"big.bin", "4294967297"}, {"two-gib.bin", "2147483648"}}));
}

// The password opens the slot, the listing then fails to verify: told, and no dialog stays.
TEST_F(SealedUnlock, APrivateListingThatDoesNotVerifyIsToldAndOpensNothing) {
    const QString path = QString::fromStdString(data_path("sealed/piece-flipped.rux"));
    ModalScript script;
    script.then(type_password(QStringLiteral("kit-password")));
    unlock_command(nullptr, prompt_state, path);
    EXPECT_TRUE(script.all_steps_taken());
    // One title only: the unlock dialog must not appear even briefly before the error is told.
    EXPECT_EQ(script.titles(), std::vector<QString>{"Enter Password"});
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text,
              path + QStringLiteral(": The sealed container is damaged: piece 1 does not verify."));
    EXPECT_EQ(boxes()[0].icon, BoxIcon::error);
}

// A header that does not check is refused before any password is asked for.
TEST_F(SealedUnlock, AHeaderThatDoesNotCheckAsksForNoPassword) {
    ModalScript no_windows;
    const QString path = QString::fromStdString(data_path("sealed/header-checksum.rux"));
    unlock_command(nullptr, prompt_state, path);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_TRUE(boxes()[0].text.startsWith(path + QStringLiteral(": The sealed container's "
                                                                 "header is damaged")))
        << boxes()[0].text.toStdString();
    EXPECT_TRUE(no_windows.titles().empty());
}

// Piece 1 holds the listing and the first file exactly; the second file's piece is damaged:
// the first file is written whole, the second is named and leaves nothing behind.
TEST_F(SealedUnlock, DamageFoundDuringTheExportNamesTheFileAndRemovesIt) {
    // The sum is 39 bytes: 9 for the container's part, where the 3 matches the letters of "box",
    // and 15 for each file, where the 5 matches "a.bin" and "b.txt". A first file of piece_size -
    // 39 bytes then ends exactly where piece 1 ends. Renaming a file or the container means
    // changing the matching number, or the files no longer fall on the piece boundary.
    const std::size_t listing_length = 2 + 3 + 4 + (2 + 5 + 8) + (2 + 5 + 8);
    const std::vector<PlainFile> files = {
        {"a.bin", patterned_text(sealed::piece_size - listing_length)},
        {"b.txt", "the second file\n"}};
    Bytes bytes = seal(files);
    // XOR with 0xFF flips every bit, so the byte is sure to change whatever it was. The third byte
    // from the end lies in the last piece, clear of the first file.
    bytes[bytes.size() - 3] ^= 0xFF;
    const QString path = write_container("c.rux", bytes);
    ModalScript script;
    script.then(type_password(QString::fromStdString(password))).then(list_and_export());
    unlock_command(nullptr, prompt_state, path);
    EXPECT_TRUE(script.all_steps_taken());
    EXPECT_EQ(tree_.read("out/a.bin"), files[0].contents);
    EXPECT_FALSE(tree_.exists("out/b.txt"));
    // Neither the number nor the order of the boxes is fixed, so all are searched, but the file
    // name and the word "damaged" must stand in the same box.
    bool named = false;
    for (const ShownBox& box : boxes())
        named = named || (box.text.contains(QStringLiteral("b.txt")) &&
                          box.text.contains(QStringLiteral("damaged")));
    EXPECT_TRUE(named) << "a box names the damaged file";
}

// Damage far into a file that is written as it is read: the export stops there, and its bar
// goes back to empty as after any other failure.
TEST_F(SealedUnlock, DamageThatStopsTheExportEmptiesTheProgressBar) {
    const std::vector<PlainFile> files = {{"big.bin", patterned_text(2 * 1024 * 1024)}};
    Bytes bytes = seal(files);
    bytes[bytes.size() - sealed::piece_size] ^= 0xFF;
    const QString path = write_container("c.rux", bytes);
    ModalScript script;
    script.then(type_password(QString::fromStdString(password))).then(list_and_export());
    unlock_command(nullptr, prompt_state, path);
    EXPECT_TRUE(script.all_steps_taken());
    EXPECT_EQ(export_status, QStringLiteral("Export failed."));
    EXPECT_EQ(export_progress, 0);
    EXPECT_FALSE(tree_.exists("out/big.bin"));
}

const QString admin_secret = QStringLiteral("Adm1n-Secret");

// The private admin file is wrapped around SealedUnlock, so these tests keep write_container and
// list_and_export while the admin password they set goes to a file of their own.
class SealedAdminUnlock : public WithPrivateAdminFile<SealedUnlock> {
protected:
    void log_in_as_admin() {
        // set() gives a value that tests false on success, so a true one here is an error. The
        // password has to be set before the login below can accept it.
        ASSERT_FALSE(admin_password::set(admin_secret.toStdString()));
        ModalScript script;
        script.then(type_password(admin_secret));
        ASSERT_TRUE(admin_login(nullptr, prompt_state));
        // Drops whatever the login showed, so that boxes()[0] in the tests is the first box of the
        // unlock itself.
        MessageBox::clear();
    }
};

TEST_F(SealedAdminUnlock, TheAdminKeyOpensWhatWasSealedForItWithoutAPrompt) {
    log_in_as_admin();
    SealOptions sealing;
    // The key can be taken only after log_in_as_admin has set the password. The assertion below
    // matters: without a key the container would be sealed with no admin slot and this would test
    // a different case.
    sealing.admin_key = admin_password::public_key();
    ASSERT_TRUE(sealing.admin_key);
    const QString path = write_container("c.rux", seal(two_files, sealing));
    ModalScript script;
    // No password step is queued, so a prompt would find the wrong answer waiting and also show up
    // among the titles.
    script.then(list_and_export());
    unlock_command(nullptr, prompt_state, path);
    EXPECT_TRUE(script.all_steps_taken());
    EXPECT_EQ(script.titles(), std::vector<QString>{"Unlocked Files"});
    EXPECT_EQ(listed_rows.size(), 2u);
    EXPECT_EQ(tree_.read("out/dir/b.txt"), "bravo!\n");
}

TEST_F(SealedAdminUnlock, WithoutAnAdminSlotItSaysSoAndAsksForItsOwnPassword) {
    log_in_as_admin();
    const QString path = write_container("c.rux", seal(two_files));
    ModalScript script;
    // Being logged in as admin must not block the ordinary way in: after the notice, the
    // container's own password still opens it and the export works as usual.
    script.then(type_password(QString::fromStdString(password))).then(list_and_export());
    unlock_command(nullptr, prompt_state, path);
    EXPECT_TRUE(script.all_steps_taken());
    ASSERT_FALSE(boxes().empty());
    // The notice has to be the first box; further boxes are not ruled out.
    EXPECT_EQ(boxes()[0].text,
              QStringLiteral("sealed without an admin key: its own password is needed"));
    EXPECT_EQ(boxes()[0].caption, QStringLiteral("Admin"));
    EXPECT_EQ(script.titles(), (std::vector<QString>{"Enter Password", "Unlocked Files"}));
    EXPECT_EQ(tree_.read("out/a.txt"), "alpha\n");
}

TEST_F(SealedAdminUnlock, WithAnotherAdminKeysSlotItSaysSoAndAsksForItsOwnPassword) {
    log_in_as_admin();
    const QString path = QString::fromStdString(data_path("sealed/admin-other-key.rux"));
    ModalScript script;
    script.then(type_password(QStringLiteral("kit-password"))).then(list_and_export());
    unlock_command(nullptr, prompt_state, path);
    EXPECT_TRUE(script.all_steps_taken());
    ASSERT_FALSE(boxes().empty());
    EXPECT_EQ(boxes()[0].text,
              QStringLiteral("sealed for another admin key: its own password is needed"));
    EXPECT_EQ(script.titles(), (std::vector<QString>{"Enter Password", "Unlocked Files"}));
    // The stored fixture has contents of its own: "bravo" without the exclamation mark that
    // two_files has, and a password other than the constant above.
    EXPECT_EQ(tree_.read("out/dir/b.txt"), "bravo\n");
}

} // namespace
} // namespace rux::test

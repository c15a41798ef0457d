// The choose-folder dialog over real folders, with volumes from a source the test controls.

#include "dir_form.h"
#include "drive_list.h"
#include "folder_list.h"
#include "settings.h"
#include "support/container_keys.h"
#include "test_unlock_support.h"
#include "unlock_form.h"
#include "volumes.h"

#include <QDir>
#include <optional>
#include <set>

namespace rux::test {
namespace {

// Drives the choose-folder dialog with simulated clicks and keys over a temporary folder tree,
// checking what it hands back and what it stores. The fixture installs its own list of volumes and
// moves the process into the tree before a dialog is built, because both decide where the dialog
// opens. The dialog's callback fills chosen_, while the "drive" and "dir" settings are read back
// separately, since the highlighted folder and the open one may differ.
const QString section = QStringLiteral("folder");

// Volumes as the test lays them out; some of them cannot be opened, like a drive without its
// medium.
class TestVolumes final : public VolumeSource {
public:
    std::vector<Volume> mounted;
    // Mount paths whose open_error returns a message. A volume listed here still appears in
    // volumes(), so the dialog can offer it and then fail to open it.
    std::set<QString> failing;

    std::vector<Volume> volumes() const override { return mounted; }
    // A default Failure stands for success: it tests as false, as the
    // ASSERT_FALSE(write_setting(...)) lines below rely on.
    rux::Failure open_error(const QString& mount_path) const override {
        if (failing.count(mount_path))
            return rux::Failure("No medium found");
        return {};
    }
};

class ChooseFolder : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        good_ = QString::fromStdString(tree_.make_folder("good"));
        bad_ = QString::fromStdString(tree_.make_folder("bad"));
        work_ = QString::fromStdString(tree_.make_folder("good/work"));
        tree_.make_folder("good/work/sub1");
        tree_.make_folder("good/work/sub2");
        tree_.make_folder("bad/inside");
        volumes_ = std::make_shared<TestVolumes>();
        // The working folder lies below both "/" and good_, so the start volume is ambiguous by
        // prefix alone; the tests expect good_, the deeper mount.
        volumes_->mounted = {{"/", ""}, {bad_, "Removable"}, {good_, ""}};
        volumes_->failing = {bad_};
        set_volume_source(volumes_);
        // The working folder belongs to the whole process, so it is noted before the change and
        // put back in TearDown.
        previous_folder_ = QDir::currentPath();
        // The volume a person starts from is the one holding the working folder.
        QDir::setCurrent(work_);
    }
    void TearDown() override {
        QDir::setCurrent(previous_folder_);
        set_volume_source(nullptr);
        WindowTest::TearDown();
    }

    // A dialog whose OK result lands in chosen_.
    std::unique_ptr<DirForm> open_dialog() {
        // The callback writes into the fixture, so a dialog must not outlive its test. Being shown
        // rather than executed, it leaves control with the test.
        auto dialog =
            std::make_unique<DirForm>(nullptr, [this](const QString& folder) { chosen_ = folder; });
        dialog->show();
        return dialog;
    }
    static FolderList* folders(QWidget* dialog) { return child<FolderList>(dialog, "Dir1"); }
    static DriveList* drives(QWidget* dialog) { return child<DriveList>(dialog, "Drive1"); }

    // Fails the test unless exactly one line has this text; with several it goes on with the
    // first, with none it returns null.
    static QListWidgetItem* line(FolderList* list, const QString& text) {
        const auto found = list->findItems(text, Qt::MatchExactly);
        EXPECT_EQ(found.size(), 1) << text.toStdString();
        return found.isEmpty() ? nullptr : found.front();
    }
    static void click_line(FolderList* list, const QString& text) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(line(list, text)).center());
    }
    // Qt delivers a plain click before the double click, so both are sent. The centre is taken
    // once, beforehand, so that both land on the same point even if the first click changes the
    // list.
    static void double_click_line(FolderList* list, const QString& text) {
        const QPoint centre = list->visualItemRect(line(list, text)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
    }
    // Finds the entry by the mount path kept as its data, not by the text shown. A path not in the
    // list gives index -1, which leaves no entry current.
    static void select_drive(DriveList* list, const QString& mount_path) {
        list->setCurrentIndex(list->findData(mount_path));
    }

    QString good_, bad_, work_;
    std::shared_ptr<TestVolumes> volumes_;
    // Stays empty until the callback runs, which tells "nothing handed back" from an empty folder
    // name.
    std::optional<QString> chosen_;

private:
    QString previous_folder_;
};

TEST_F(ChooseFolder, OpensOnTheStartVolumeWithNothingRemembered) {
    auto dialog = open_dialog();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Choose Folder"));
    EXPECT_EQ(dialog->size(), QSize(247, 312));
    EXPECT_EQ(drives(dialog.get())->current_drive(), good_);
    EXPECT_EQ(folders(dialog.get())->open_folder(), work_);
    EXPECT_EQ(folders(dialog.get())->highlighted_folder(), work_);
    EXPECT_TRUE(folders(dialog.get())->isEnabled());
    EXPECT_EQ(dialog->focusWidget(), drives(dialog.get()));
    const QWidget* tab_stops[] = {folders(dialog.get()), child<QPushButton>(dialog.get(), "cbo"),
                                  child<QPushButton>(dialog.get(), "cbc")};
    // Each Tab goes to whatever has the focus at that moment, so the loop walks from the drive box
    // to the list, then OK, then Cancel.
    for (const QWidget* next : tab_stops) {
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(dialog->focusWidget(), next) << next->objectName().toStdString();
    }
    EXPECT_TRUE(boxes().empty());
}

struct Choice {
    const char* label;
    std::function<void(FolderList*)> act;
    // Appended to work_ as it stands, hence the leading slash: "/sub1" gives good/work/sub1, and
    // "" the working folder itself.
    QString handed_back; // relative to the working folder
    QString stored_open; // likewise
};

// A single click moves the highlight and leaves the open folder alone, so for sub1 the callback
// gets work_/sub1 while "dir" gets work_. A double click moves both, so sub2 is handed back and
// stored.
TEST_F(ChooseFolder, OkHandsBackTheHighlightedFolderAndStoresTheOpenOne) {
    const Choice choices[] = {
        {"nothing touched", [](FolderList*) {}, "", ""},
        {"single click on a sub-folder", [](FolderList* list) { click_line(list, "sub1"); },
         "/sub1", ""},
        {"double click on a sub-folder", [](FolderList* list) { double_click_line(list, "sub2"); },
         "/sub2", "/sub2"},
    };
    for (const auto& choice : choices) {
        SCOPED_TRACE(choice.label);
        // Forgets the folder stored by the round before, so that each round starts from the
        // working folder.
        ASSERT_FALSE(write_setting(section, "dir", ""));
        chosen_.reset();
        auto dialog = open_dialog();
        choice.act(folders(dialog.get()));
        click(dialog.get(), "cbo");
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(chosen_, work_ + choice.handed_back);
        EXPECT_EQ(read_setting(section, "drive"), good_);
        EXPECT_EQ(read_setting(section, "dir"), work_ + choice.stored_open);

        // A new dialog starts from the stored open folder: after the single click on sub1 it shows
        // work_, not sub1.
        auto reopened = open_dialog();
        EXPECT_EQ(folders(reopened.get())->open_folder(), work_ + choice.stored_open);
    }
}

TEST_F(ChooseFolder, DriveThatCannotBeReadGreysTheListWithoutAMessage) {
    auto dialog = open_dialog();
    FolderList* list = folders(dialog.get());
    const int lines = list->count();
    select_drive(drives(dialog.get()), bad_);
    EXPECT_FALSE(list->isEnabled());
    EXPECT_EQ(list->open_folder(), work_) << "it keeps what it showed";
    EXPECT_EQ(list->count(), lines);
    EXPECT_TRUE(boxes().empty());

    select_drive(drives(dialog.get()), QStringLiteral("/"));
    EXPECT_TRUE(list->isEnabled());
    EXPECT_EQ(list->open_folder(), QStringLiteral("/"));
    // Passing through the unreadable drive must not leave the list greyed, and coming back to
    // good_ from "/" lands on work_ rather than on the root of the volume.
    select_drive(drives(dialog.get()), bad_);
    select_drive(drives(dialog.get()), good_);
    EXPECT_TRUE(list->isEnabled());
    EXPECT_EQ(list->open_folder(), work_);

    // The two settings are stored independently here: "drive" becomes the unreadable one, while
    // "dir" keeps the folder of the volume shown before.
    select_drive(drives(dialog.get()), bad_);
    click(dialog.get(), "cbo");
    EXPECT_EQ(chosen_, work_) << "OK while greyed hands back what the list shows";
    EXPECT_EQ(read_setting(section, "drive"), bad_);
    EXPECT_EQ(read_setting(section, "dir"), work_);
}

TEST_F(ChooseFolder, RememberedPlacesThatFailStillOpenQuietly) {
    const struct {
        const char* label;
        QString drive;
        QString dir;
        bool list_enabled;
        // Both the folder the list must show and the one OK must hand back; empty means that the
        // callback must not run.
        QString open;
    } cases[] = {
        {"unreadable drive", bad_, "", false, ""},
        {"vanished folder", good_, work_ + "/gone", true, work_},
        {"unknown drive", "/no/such/volume", "", true, work_},
        {"remembered folder", good_, work_ + "/sub2", true, work_ + "/sub2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_FALSE(write_setting(section, "drive", c.drive));
        ASSERT_FALSE(write_setting(section, "dir", c.dir));
        auto dialog = open_dialog();
        EXPECT_EQ(folders(dialog.get())->isEnabled(), c.list_enabled);
        EXPECT_EQ(folders(dialog.get())->open_folder(), c.open);
        EXPECT_TRUE(boxes().empty());
        chosen_.reset();
        click(dialog.get(), "cbo");
        EXPECT_EQ(chosen_, c.open.isEmpty() ? std::nullopt : std::optional(c.open))
            << "nothing is handed back from a list that shows no folder";
    }
}

TEST_F(ChooseFolder, CancelAndTheCloseBoxStoreNothing) {
    ASSERT_FALSE(write_setting(section, "drive", good_));
    ASSERT_FALSE(write_setting(section, "dir", work_));
    for (const bool close_box : {false, true}) {
        auto dialog = open_dialog();
        // Changes both the open folder and the drive first, so that either setting would differ
        // from its old value if closing stored it.
        double_click_line(folders(dialog.get()), "sub1");
        select_drive(drives(dialog.get()), QStringLiteral("/"));
        if (close_box)
            dialog->close();
        else
            click(dialog.get(), "cbc");
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_FALSE(chosen_.has_value());
        EXPECT_EQ(read_setting(section, "drive"), good_);
        EXPECT_EQ(read_setting(section, "dir"), work_);
    }
}

// The margins are 8 pixels on each side, so a width of 500 gives lists of 484 and 247 gives 231.
// QRect's right() and bottom() name the last pixel inside, hence the + 1 before comparing with the
// edge.
TEST_F(ChooseFolder, LayoutStretchesTheListsAndKeepsTheButtonsAtTheRight) {
    auto dialog = open_dialog();
    auto* ok = child<QPushButton>(dialog.get(), "cbo");
    auto* cancel = child<QPushButton>(dialog.get(), "cbc");
    for (const QSize size : {QSize(500, 400), QSize(247, 312)}) {
        SCOPED_TRACE(size.width());
        dialog->resize(size);
        EXPECT_EQ(drives(dialog.get())->width(), size.width() - 16);
        EXPECT_EQ(folders(dialog.get())->width(), size.width() - 16);
        EXPECT_EQ(cancel->geometry().bottom() + 1, size.height() - 8);
        EXPECT_EQ(ok->geometry().right() + 1, size.width() - 8);
        EXPECT_EQ(cancel->x(), ok->x());
    }
    // 10 - 16 would be -6, so the lists keep the 231 they got from the last size of the loop, 247.
    dialog->resize(10, 10);
    EXPECT_EQ(drives(dialog.get())->width(), 231) << "a negative width is skipped";
}

TEST_F(ChooseFolder, BrowseButtonOfTheUnlockDialogReceivesTheFolder) {
    const QString path = QString::fromStdString(data_path("worked-example.rux"));
    UnlockForm form(nullptr, path, rux::test::key_as_admin(path));
    form.show();
    auto* folder_box = child<QLineEdit>(&form, "tbd");
    folder_box->setText(QStringLiteral("/typed"));
    // The steps are queued before the clicks because each click on "cbb" returns only after its
    // chooser has closed. The first chooser is cancelled and must leave "/typed" alone; the second
    // replaces it with the highlighted sub2.
    ModalScript script;
    script.then(press("cbc")).then([](QWidget* dialog) {
        click_line(folders(dialog), "sub2");
        click(dialog, "cbo");
    });
    click(&form, "cbb");
    EXPECT_EQ(folder_box->text(), QStringLiteral("/typed"));
    click(&form, "cbb");
    EXPECT_EQ(folder_box->text(), work_ + "/sub2");
    EXPECT_TRUE(script.all_steps_taken());
    EXPECT_EQ(script.titles(), (std::vector<QString>{"Choose Folder", "Choose Folder"}));
}

} // namespace
} // namespace rux::test

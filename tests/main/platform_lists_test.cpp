// The platform's volume, drive, folder and file lists on real folders.

#include "drive_list.h"
#include "file_list.h"
#include "folder_list.h"
#include "main_test_support.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>

namespace rux::test {
namespace {

// The displayed texts from the top row down, so comparisons check the order as well.
QStringList texts(const QListWidget& list) {
    QStringList result;
    for (int row = 0; row < list.count(); ++row)
        result << list.item(row)->text();
    return result;
}

// Besides plain files the folder holds one of each kind that needs a decision: a hidden file, a
// folder, a link to a file, a link to nothing and a pipe. The last four have names ending in .txt,
// so only their kind can keep them out of a list.
class FileListTest : public BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        for (const char* name :
             {"b.txt", "B.txt", "a.rux", "a.txt", "\xc3\xa9t\xc3\xa9.txt", ".hidden.txt", "notes"})
            tree_.write(name, "x");
        tree_.make_folder("folder.txt");
        std::filesystem::create_symlink(tree_.path("a.txt"), tree_.path("link.txt"));
        std::filesystem::create_symlink(tree_.path("gone"), tree_.path("dangling.txt"));
        // Opening a pipe to read can block until somebody writes, so the list has to judge it
        // without opening it.
        ASSERT_EQ(::mkfifo(tree_.path("pipe.txt").c_str(), 0600), 0);
    }
};

// Byte order puts B (0x42) before a (0x61), and the accented name, which begins with 0xC3, after
// all ASCII names. The link is listed because its target is a regular file.
TEST_F(FileListTest, ListsVisibleRegularFilesInByteOrder) {
    FileList list;
    list.set_folder(path());
    EXPECT_EQ(texts(list), (QStringList{"B.txt", "a.rux", "a.txt", "b.txt", "link.txt", "notes",
                                        QString::fromUtf8("\xc3\xa9t\xc3\xa9.txt")}));
}

TEST_F(FileListTest, FiltersByWildcardsCaseSensitively) {
    const struct {
        const char* filter;
        QStringList listed;
    } cases[] = {
        {"", {"B.txt", "a.rux", "a.txt", "b.txt", "link.txt", "notes", "été.txt"}},
        {"*", {"B.txt", "a.rux", "a.txt", "b.txt", "link.txt", "notes", "été.txt"}},
        {"?.txt", {"B.txt", "a.txt", "b.txt"}},
        {"b*", {"b.txt"}},
        {"*.rux;B*", {"B.txt", "a.rux"}},
        {"*.RUX", {}},
    };
    FileList list;
    list.set_folder(path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        // Setting the filter is enough to list the folder again; the folder is set only once,
        // before the loop.
        list.set_name_filter(QString::fromUtf8(c.filter));
        EXPECT_EQ(texts(list), c.listed);
    }
}

TEST_F(FileListTest, AnnouncesEverySelectionChange) {
    FileList list;
    list.set_folder(path());
    QSignalSpy changes(&list, &FileList::selection_changed);

    EXPECT_TRUE(list.select_name("a.txt"));
    EXPECT_EQ(changes.count(), 1) << "selected by code";
    EXPECT_EQ(list.selected_name(), QStringLiteral("a.txt"));
    // A name that is not in the list, here because of its case, leaves the selection alone and
    // sends no signal.
    EXPECT_FALSE(list.select_name("A.TXT"));
    EXPECT_EQ(list.selected_name(), QStringLiteral("a.txt"));

    // A refresh finds the selected name again and keeps it silently; only when the file is gone
    // does it clear the selection and announce that.
    list.refresh();
    EXPECT_EQ(list.selected_name(), QStringLiteral("a.txt")) << "still there";
    EXPECT_EQ(changes.count(), 1);

    std::filesystem::remove(tree_.path("a.txt"));
    list.refresh();
    EXPECT_EQ(list.selected_name(), QString());
    EXPECT_EQ(changes.count(), 2) << "cleared by the reload";

    // Selecting b.txt is the third change. Setting the folder, even the same one, clears the
    // selection and makes the fourth, unlike a refresh.
    list.select_name("b.txt");
    list.set_folder(path());
    EXPECT_EQ(list.selected_name(), QString());
    EXPECT_EQ(changes.count(), 4);
}

TEST_F(FileListTest, AnUnreadableFolderListsNothingAndSaysWhy) {
    FileList list;
    list.set_folder(path("missing"));
    EXPECT_EQ(list.count(), 0);
    // The reason is the system's own message, so it is compared with that and not with fixed
    // words.
    EXPECT_EQ(list.last_error().toStdString(),
              std::make_error_code(std::errc::no_such_file_or_directory).message());
}

// Holds names that differ only in case, a folder with a child, a hidden folder, a file and a link
// to a folder. The hidden folder and the file must not show up among the sub-folders, while the
// link must.
class FolderListTest : public BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        for (const char* folder : {"top/b", "top/B", "top/a/deep", "top/.hidden"})
            tree_.make_folder(folder);
        tree_.write("top/file.txt", "x");
        std::filesystem::create_directory_symlink(tree_.path("top/a"), tree_.path("top/link"));
    }
    // Row of the first exact match, or -1 when no row has that text.
    int row_of(const FolderList& list, const QString& text) const {
        const auto found = list.findItems(text, Qt::MatchExactly);
        return found.isEmpty() ? -1 : list.row(found.front());
    }
};

TEST_F(FolderListTest, ShowsParentsTheOpenFolderAndItsSubFolders) {
    FolderList list;
    // The slash at the end is dropped, as the next line checks.
    ASSERT_TRUE(list.set_open_folder(path("top/")));
    EXPECT_EQ(list.open_folder(), path("top"));
    EXPECT_EQ(list.highlighted_folder(), path("top"));
    // One row for the root, one for each part of the path, then the sub-folders in byte order.
    // With the tree at /tmp/x the rows would be /, tmp, x, top, B, a, b, link.
    QStringList expected{"/"};
    expected << path("top").split('/', Qt::SkipEmptyParts);
    expected << QStringList{"B", "a", "b", "link"};
    EXPECT_EQ(texts(list), expected);

    ASSERT_TRUE(list.set_open_folder("/"));
    EXPECT_EQ(list.item(0)->text(), QStringLiteral("/"));
    EXPECT_EQ(list.open_folder(), QStringLiteral("/"));
}

TEST_F(FolderListTest, ClickHighlightsAndDoubleClickOrEnterOpens) {
    FolderList list;
    // The list needs a size and has to be on the screen, because the clicks below go to the places
    // where its rows are drawn.
    list.resize(300, 400);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    ASSERT_TRUE(list.set_open_folder(path("top")));
    QSignalSpy opened(&list, &FolderList::open_folder_changed);

    // Worked out anew at each call, since opening a folder changes the rows.
    const auto centre = [&](const QString& text) {
        return list.visualItemRect(list.item(row_of(list, text))).center();
    };
    // A single click moves only the highlight: the open folder stays and no signal is sent.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, centre("b"));
    EXPECT_EQ(list.highlighted_folder(), path("top/b"));
    EXPECT_EQ(list.open_folder(), path("top"));
    EXPECT_EQ(opened.count(), 0);

    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, centre("a"));
    EXPECT_EQ(list.open_folder(), path("top/a"));
    EXPECT_EQ(list.highlighted_folder(), path("top/a")) << "the highlight follows";
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.front().front().toString(), path("top/a"));

    // The parents stay listed above the open folder, so Enter on the row of top goes one level up
    // from top/a.
    list.setCurrentRow(row_of(list, "top"));
    QTest::keyClick(&list, Qt::Key_Return);
    EXPECT_EQ(list.open_folder(), path("top"));

    list.setEnabled(false);
    EXPECT_EQ(row_of(list, "link") >= 0, true) << "a disabled list keeps its content";
}

TEST_F(FolderListTest, AFolderThatCannotBeListedChangesNothing) {
    FolderList list;
    ASSERT_TRUE(list.set_open_folder(path("top")));
    const QStringList before = texts(list);
    // Created after the first successful open, so it would count only signals from the failed
    // ones.
    QSignalSpy opened(&list, &FolderList::open_folder_changed);
    EXPECT_FALSE(list.set_open_folder(path("top/missing")));
    EXPECT_EQ(list.last_error().toStdString(),
              std::make_error_code(std::errc::no_such_file_or_directory).message());
    // A file is refused like a missing folder, although it exists.
    EXPECT_FALSE(list.set_open_folder(path("top/file.txt")));
    EXPECT_EQ(list.open_folder(), path("top"));
    EXPECT_EQ(texts(list), before);
    EXPECT_EQ(opened.count(), 0);
}

// Both top/a/deep and top/a are gone, so the nearest folder left is top. The new folder c shows
// that its content was read again and not taken from an earlier listing.
TEST_F(FolderListTest, RefreshFallsBackToTheNearestRemainingParent) {
    FolderList list;
    ASSERT_TRUE(list.set_open_folder(path("top/a/deep")));
    std::filesystem::remove_all(tree_.path("top/a"));
    tree_.make_folder("top/c");
    list.refresh();
    EXPECT_EQ(list.open_folder(), path("top"));
    EXPECT_GE(row_of(list, "c"), 0);
}

TEST_F(BrowserTest, DriveListNamesVolumesByMountPath) {
    auto volumes = offer_volumes({{"/", "", std::nullopt},
                                  {path(), "WORK", std::nullopt},
                                  {"/media/usb", "", std::nullopt}});
    DriveList drives;
    // Both the root and the tree hold the working folder; the more specific mount path is chosen.
    EXPECT_EQ(drives.current_drive(), path()) << "the volume holding the working folder";
    EXPECT_EQ(drives.currentText(), path() + "  [WORK]");
    // Connected after construction, so the first choice of a drive is not counted.
    QSignalSpy changes(&drives, &DriveList::drive_changed);

    drives.set_current_drive("/media/usb");
    EXPECT_EQ(drives.current_drive(), QStringLiteral("/media/usb"));
    // An unknown mount path falls back to the volume of the working folder, and so does an empty
    // one below.
    drives.set_current_drive("/media/unknown");
    EXPECT_EQ(drives.current_drive(), path());
    drives.set_current_drive("/");
    drives.set_current_drive("");
    EXPECT_EQ(drives.current_drive(), path());
    // One change for each call: to the usb volume, back to the tree, to the root, and back to the
    // tree.
    EXPECT_EQ(changes.count(), 4);

    drives.set_current_drive("/media/usb");
    // Changes the source that is already in use; the list takes notice at the refresh.
    volumes->entries().pop_back();
    drives.refresh();
    EXPECT_EQ(drives.current_drive(), path()) << "the unplugged volume is gone";
    EXPECT_EQ(drives.count(), 2);
    // The fifth change was choosing the usb volume again, the sixth is the fallback after it went
    // away.
    EXPECT_EQ(changes.count(), 6);
    drives.refresh();
    EXPECT_EQ(changes.count(), 6) << "a refresh that keeps the drive changes nothing";
}

// A volume holds a path only at a folder boundary: the path ending in 2 starts with the same
// letters as the tree but lies outside it. The root answers with itself although the working
// folder is below it, because the tree is a volume of its own and holds that folder.
TEST_F(BrowserTest, AVolumesCurrentFolderIsTheWorkingFolderOnlyWhenItHoldsIt) {
    const std::vector<Volume> volumes{{"/", ""}, {path(), ""}, {path() + "2", ""}};
    EXPECT_EQ(volume_of(path("x/y"), volumes), path());
    EXPECT_EQ(volume_of(path() + "2/y", volumes), path() + "2");
    EXPECT_EQ(volume_of("/etc", volumes), QStringLiteral("/"));
    EXPECT_EQ(current_folder_of(path(), volumes), path());
    EXPECT_EQ(current_folder_of("/", volumes), QStringLiteral("/"));
    EXPECT_EQ(current_folder_of(path() + "2", volumes), path() + "2");
}

// The table has one line for each reason to keep or drop a mount. The root is kept although it is
// an overlay, a type that is dropped for the layer folder. The squashfs and tmpfs mounts are
// dropped by type, hosts because it is a file, and unmounted because no such folder exists. The
// last line is skipped without stopping the reading.
TEST_F(BrowserTest, OnlyRealFileSystemsOnFoldersAreVolumes) {
    tree_.make_folder("data");
    tree_.make_folder("with space");
    tree_.make_folder("snap");
    tree_.make_folder("scratch");
    tree_.make_folder("layer");
    tree_.write("hosts", "");
    const std::string root = tree_.path();
    // The type follows the lone hyphen, since the number of fields before it varies: the data line
    // has shared:1 there and others have nothing. A space in a mount path is written as the octal
    // escape \040 and has to be decoded.
    std::istringstream table("22 28 0:21 / /proc rw,relatime - proc proc rw\n"
                             "28 1 254:0 / / rw,relatime - overlay overlay rw\n"
                             "30 28 8:1 / " +
                             root +
                             "/data rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                             "31 28 8:2 / " +
                             root +
                             "/with\\040space rw - xfs /dev/sda2 rw\n"
                             "32 28 7:0 / " +
                             root +
                             "/snap ro,nodev - squashfs /dev/loop0 ro\n"
                             "33 28 0:40 / " +
                             root +
                             "/scratch rw - tmpfs tmpfs rw\n"
                             "34 28 0:41 / " +
                             root +
                             "/layer rw - overlay overlay rw\n"
                             "35 28 254:0 /etc/hosts " +
                             root +
                             "/hosts rw - ext4 /dev/vda rw\n"
                             "36 28 8:3 / " +
                             root +
                             "/unmounted rw - ext4 /dev/sda3 rw\n"
                             "37 24 0:25 / /dev/pts rw - devpts devpts rw\n"
                             "a line that is no mount\n");
    std::vector<QString> paths;
    for (const Volume& volume : volumes_in_mountinfo(table))
        paths.push_back(volume.mount_path);
    EXPECT_EQ(paths, (std::vector<QString>{"/", path("data"), path("with space")}));
}

// Reads the real mounts of the machine, so it checks only what should hold on any of them.
TEST(MountedVolumes, StartWithTheRootAndLeaveOutPseudoFileSystems) {
    const std::vector<Volume> volumes = MountedVolumes().volumes();
    ASSERT_FALSE(volumes.empty());
    EXPECT_EQ(volumes.front().mount_path, QStringLiteral("/"));
    for (const Volume& volume : volumes) {
        EXPECT_FALSE(volume.mount_path.startsWith("/proc") ||
                     volume.mount_path.startsWith("/sys") || volume.mount_path.startsWith("/dev"))
            << volume.mount_path.toStdString();
        EXPECT_TRUE(std::filesystem::is_directory(volume.mount_path.toStdString()));
    }
    // No value means that the folder could be opened.
    EXPECT_FALSE(MountedVolumes().open_error("/"));
}

} // namespace
} // namespace rux::test

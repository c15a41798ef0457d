// Names that are not UTF-8 (a folder named with the byte 0xFF) go from the file system to the
// path as bytes: they open, list, queue and merge as `rux` handles them.

#include "main_form.h"
#include "main_test_support.h"
#include "merge_job.h"
#include "native_names.h"
#include "rux/readers.h"
#include "support/recording_ui.h"
#include "support/rux_runner.h"
#include "support/stored_files.h"

#include <QTest>
#include <algorithm>

namespace rux::test {
namespace {

// Two separate promises are checked for each name: to_native gives back the exact bytes, and
// shown_text gives something readable. The shown form loses information, so it cannot be turned
// back into a path. Each byte that does not decode becomes one U+FFFD: the overlong slash C0 AF
// shows two, the encoded surrogate ED A0 80 shows three. Control characters show as their picture
// symbols, such as U+240A for a line break.
TEST(NativeNames, EveryByteSequenceComesBackAsItWent) {
    const struct {
        const char* label;
        std::string bytes;
        QString shown;
    } cases[] = {
        {"ASCII", "notes.txt", "notes.txt"},
        {"UTF-8", "\xc3\xa9t\xc3\xa9", QString::fromUtf8("\xc3\xa9t\xc3\xa9")},
        {"a four-byte character", "\xf0\x9f\x93\x81", QString::fromUtf8("\xf0\x9f\x93\x81")},
        {"byte 0xFF", "caf\xff", QString::fromUtf8("caf\xef\xbf\xbd")},
        {"a sequence cut short", "a\xc3", QString::fromUtf8("a\xef\xbf\xbd")},
        {"an overlong slash", "\xc0\xaf", QString::fromUtf8("\xef\xbf\xbd\xef\xbf\xbd")},
        {"an encoded surrogate", "\xed\xa0\x80",
         QString::fromUtf8("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd")},
        {"Latin-1 between UTF-8", "\xc3\xa9-\xe9-\xc3\xa9",
         QString::fromUtf8("\xc3\xa9-\xef\xbf\xbd-\xc3\xa9")},
        {"a line break and a tab", "two\nlines\t.txt",
         QString::fromUtf8("two\xe2\x90\x8alines\xe2\x90\x89.txt")},
        {"DEL", "a\x7f", QString::fromUtf8("a\xe2\x90\xa1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString text = from_native(c.bytes);
        EXPECT_EQ(to_native(text), c.bytes);
        EXPECT_EQ(shown_text(text), c.shown);
    }
    // Text that did not come from from_native, such as typed text, has to turn into plain UTF-8
    // bytes.
    EXPECT_EQ(to_native(QString::fromUtf8("typed \xc3\xa9")), "typed \xc3\xa9");
}

class ByteNamesTest : public BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        // Three files with separate roles: one that can be merged, one whose name a container
        // cannot hold, and a container for the pane to read. The tests below count on exactly
        // these three.
        tree_.write(folder_ + "/ok.txt", "fine");
        tree_.write(folder_ + "/bad\xff.txt", "its name cannot be stored");
        tree_.write(folder_ + "/box.rux", scrambled_container("pw", "Box", {{"a.txt", "abc"}}));
    }

    // Goes through from_native because path() decodes as UTF-8, which would replace the byte 0xFF
    // with U+FFFD and name a folder that does not exist.
    QString folder() const { return from_native(tree_.path(folder_)); }

    // Collects the text of the rows as displayed, so a byte that is not UTF-8 appears here as
    // U+FFFD.
    static QStringList file_names(const MainForm& window) {
        QStringList names;
        for (int row = 0; row < window.File1->count(); ++row)
            names << window.File1->item(row)->text();
        return names;
    }

    // A hex escape swallows every hex digit that follows it, so a letter from a to f directly
    // after \xff would need a split string literal.
    const std::string folder_ = "caf\xff";
};

TEST_F(ByteNamesTest, AFolderNamedWithByte0xFFOpensAndItsFilesAreQueued) {
    MainForm window;
    const auto lines =
        window.Dir1->findItems(QString::fromUtf8("caf\xef\xbf\xbd"), Qt::MatchExactly);
    ASSERT_EQ(lines.size(), 1) << "shown with U+FFFD";
    window.Dir1->setCurrentItem(lines.front());
    QTest::keyClick(window.Dir1, Qt::Key_Return);
    EXPECT_TRUE(MessageBox::shown().empty());
    // The row clicked held only U+FFFD, so equal bytes here prove that the path was not rebuilt
    // from the displayed text.
    EXPECT_EQ(to_native(window.Dir1->open_folder()), tree_.path(folder_));
    EXPECT_EQ(file_names(window),
              (QStringList{QString::fromUtf8("bad\xef\xbf\xbd.txt"), "box.rux", "ok.txt"}));

    // select_name is given the from_native form, which still carries the byte, and not the text
    // the row displays.
    ASSERT_TRUE(window.File1->select_name(from_native("bad\xff.txt")));
    window.add_file();
    window.add_folder();
    // Percent-encoding turns the byte 0xFF into %FF and leaves the slashes alone, so the dropped
    // URL carries the raw byte too.
    window.add_dropped({QUrl::fromEncoded(
        "file://" + QByteArray::fromStdString(tree_.path(folder_)).toPercentEncoding("/") +
        "/ok.txt")});
    EXPECT_EQ(window.queue_entries(), (Queue{{tree_.path(folder_ + "/bad\xff.txt"), "c"},
                                             {tree_.path(folder_ + "/*"), "c"},
                                             {tree_.path(folder_ + "/ok.txt"), "c"}}));
    EXPECT_EQ(window.node(3)->text(0),
              shown_text(from_native(tree_.path(folder_ + "/bad\xff.txt"))));

    ASSERT_TRUE(window.File1->select_name("box.rux"));
    ASSERT_TRUE(wait_for_pane(window));
    EXPECT_EQ(window.tbi->toPlainText().toStdString(),
              pane_text(tree_.path(folder_ + "/box.rux"), "\n").text);
}

TEST_F(ByteNamesTest, StartedInsideSuchAFolderTheListsShowIt) {
    // Has to come before the window is created: with no folder remembered in the fresh settings,
    // the window starts in the working folder.
    std::filesystem::current_path(tree_.path(folder_));
    MainForm window;
    EXPECT_EQ(to_native(window.Dir1->open_folder()), tree_.path(folder_));
    EXPECT_EQ(file_names(window).size(), 3);
    EXPECT_GT(window.Dir1->count(), 0);
}

// The window's merge job gets the same bytes `rux merge` gets from a shell: the same files
// are packed, and the one whose name cannot be stored is left out by both.
TEST_F(ByteNamesTest, MergedAndRefusedAsRuxDoes) {
    MainForm window;
    // Opened directly by path, as the list's own way in is covered by the test above.
    ASSERT_TRUE(window.Dir1->set_open_folder(folder()));
    window.add_folder();
    MergeRequest request;
    request.name = "n";
    request.password = "pw";
    request.target_path = tree_.path("window.rux");
    request.entries = window.queue_entries();
    RecordingUi ui;
    // A file left out does not make the job fail: the ending is still success, and the refusal is
    // only reported through the ui.
    ASSERT_EQ(run_merge_job(request, ui).ending, MergeEnding::success);
    // Looks for the raw byte, not U+FFFD, so the report has to carry the name as the file system
    // has it. A message box or a status line will do.
    const auto names_it = [](const std::string& text) {
        return text.find("bad\xff.txt") != std::string::npos;
    };
    const std::vector<std::string> shown = ui.box_texts();
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), names_it) ||
                std::any_of(ui.statuses.begin(), ui.statuses.end(), names_it))
        << "the refusal names the file";

    RuxOptions options;
    // The password goes in on standard input, as --password-stdin asks, and matches the one in the
    // window's request.
    options.input = "pw\n";
    // Lets the relative rux.rux and the folder pattern resolve inside the tree, next to
    // window.rux.
    options.working_folder = tree_.path();
    const RuxRun run = run_rux(
        {"merge", "--scrambled", "--name", "n", "--password-stdin", "rux.rux", folder_ + "/*"},
        options);
    EXPECT_EQ(run.exit_code, 4) << "done, with a file left out: " << describe(run);
    EXPECT_NE(run.err.find("bad\xff.txt"), std::string::npos) << describe(run);
    const ContainerListing by_window = read_listing(tree_.path("window.rux"));
    const ContainerListing by_rux = read_listing(tree_.path("rux.rux"));
    // Keeps the order of the files, so the comparison below also fails if the two merges pack the
    // same files in a different order.
    const auto names_and_sizes = [](const ContainerListing& listing) {
        std::vector<std::pair<std::string, std::int32_t>> files;
        for (std::size_t i = 0; i < listing.file_count(); ++i)
            files.emplace_back(listing.file_name(i), listing.file_size(i));
        return files;
    };
    // Three files less the refused one. Asserted first because the next lines index entries 0 and
    // 1.
    ASSERT_EQ(by_window.file_count(), 2u);
    EXPECT_EQ(by_window.file_name(0), "box.rux");
    EXPECT_EQ(by_window.file_name(1), "ok.txt");
    EXPECT_EQ(names_and_sizes(by_window), names_and_sizes(by_rux));
}

} // namespace
} // namespace rux::test

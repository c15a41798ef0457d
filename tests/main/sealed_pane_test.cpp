// The information pane on sealed containers: the public header alone, as much as the hide
// flags let through, in the lines the older kind shows; a header that does not check shows
// why.

#include "main_form.h"
#include "main_test_support.h"
#include "sealed_support.h"

namespace rux::test {
namespace {

// The contents are 6 and 7 bytes long, newline included, which are the sizes the expected pane
// texts below spell out.
const std::vector<PlainFile> two_files = {{"a.txt", "alpha\n"}, {"dir\\b.txt", "bravo!\n"}};

class SealedPane : public BrowserTest {
protected:
    // The list is refreshed first because the container is written while the window already
    // exists. The text is read only after the wait, or it could still be that of the previous
    // selection. The checks are EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    QString pane_after_selecting(MainForm& window, const std::string& name) {
        window.File1->refresh();
        EXPECT_TRUE(window.File1->select_name(QString::fromStdString(name)));
        EXPECT_TRUE(wait_for_pane(window));
        return window.tbi->toPlainText();
    }
};

TEST_F(SealedPane, ShowsWhatTheHideFlagsAllowAndNothingElse) {
    const struct {
        const char* label;
        // The flags are bits that add up: 1 name, 2 count, 4 file names, 8 sizes. So 12 is 4 + 8
        // and drops the whole file list, heading included, and 15 leaves the pane empty.
        int hide_flags;
        const char* shown;
    } cases[] = {
        {"nothing hidden", 0,
         "Name: box\nNumber of files: 2\n\nFile names and sizes in bytes: \na.txt (6)\n"
         "dir\\b.txt (7)\n"},
        {"name hidden", 1,
         "Number of files: 2\n\nFile names and sizes in bytes: \na.txt (6)\ndir\\b.txt (7)\n"},
        {"count hidden", 2,
         "Name: box\nFile names and sizes in bytes: \na.txt (6)\ndir\\b.txt (7)\n"},
        {"names hidden", 4, "Name: box\nNumber of files: 2\n\nFile sizes in bytes: \n6\n7\n"},
        {"sizes hidden", 8, "Name: box\nNumber of files: 2\n\nFile names: \na.txt\ndir\\b.txt\n"},
        {"names and sizes hidden", 12, "Name: box\nNumber of files: 2\n\n"},
        {"everything hidden", 15, ""},
    };
    MainForm window;
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SealOptions sealing;
        sealing.hide_flags = c.hide_flags;
        const Bytes bytes = seal(two_files, sealing);
        // One window serves every case, so each container gets a file name of its own (c0.rux,
        // c1.rux and so on). The pane's "Name: box" therefore cannot come from the file name.
        const std::string name = "c" + std::to_string(made++) + ".rux";
        tree_.write(name, std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(pane_after_selecting(window, name), QString::fromUtf8(c.shown));
    }
}

// Sizes past 31 and 32 bits show whole, as the header holds them.
TEST_F(SealedPane, SizesPastThirtyTwoBitsShowWhole) {
    // 4294967297 is 2^32 + 1 and would show as 1 if cut to 32 bits; 2147483648 is 2^31, one more
    // than a signed 32-bit int holds.
    const Bytes bytes =
        seal_start({{"big.bin", 4294967297}, {"two-gib.bin", 2147483648}, {"last.bin", 1}});
    tree_.write("big.rux", std::string(bytes.begin(), bytes.end()));
    MainForm window;
    EXPECT_EQ(pane_after_selecting(window, "big.rux"),
              QStringLiteral("Name: box\nNumber of files: 3\n\nFile names and sizes in bytes: "
                             "\nbig.bin (4294967297)\ntwo-gib.bin (2147483648)\nlast.bin (1)\n"));
}

TEST_F(SealedPane, AHeaderThatDoesNotCheckShowsWhy) {
    Bytes bytes = seal(two_files);
    bytes[20] ^= 0xFF; // inside the limits, under the checksum
    tree_.write("damaged.rux", std::string(bytes.begin(), bytes.end()));
    MainForm window;
    const QString shown = pane_after_selecting(window, "damaged.rux");
    EXPECT_TRUE(shown.startsWith(QStringLiteral("The sealed container's"))) << shown.toStdString();
    // The damaged header still lists a.txt, but no name from it may be shown.
    EXPECT_FALSE(shown.contains(QStringLiteral("a.txt")));
}

} // namespace
} // namespace rux::test

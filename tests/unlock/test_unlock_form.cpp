// The unlock dialog over real containers: its listing, its refusals, its boxes and Export.

#include "settings.h"
#include "test_unlock_support.h"
#include "unlock_form.h"

#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTableWidget>
#include <functional>

namespace rux::test {
namespace {

const QString export_section = QStringLiteral("unlock_form");
const QString export_key = QStringLiteral("dir_to_export");

class UnlockDialog : public WindowTest {
protected:
    static QString path_of(const std::string& file) { return QString::fromStdString(file); }
    static QString fixture(const char* name) { return path_of(data_path(name)); }
};

struct Row {
    int number;
    QString name;
    QString size;
};

struct Listing {
    const char* fixture;
    QString name;
    int rows;
    std::vector<Row> sample_rows;
};

QString cell_text(QTableWidgetItem* item) {
    return item ? item->text() : QString();
}

TEST_F(UnlockDialog, ListsEveryFileAsStoredWhateverTheHideFlags) {
    const Listing listings[] = {
        {"worked-example.rux", "demo", 2, {{1, "a.txt", "3"}, {2, "b.txt", "3"}}},
        {"no-files.rux", "nothing", 0, {}},
        {"long-list.rux",
         "many",
         300,
         {{1, "dir\\file000.bin", "1"},
          {101, "dir\\file100.bin", "2"},
          {300, "dir\\file299.bin", "3"}}},
        {"empty-name.rux", "", 1, {{1, "a.txt", "3"}}},
        {"cp1252.rux",
         QStringLiteral("Café €"),
         2,
         {{1, QStringLiteral("café.txt"), "1"}, {2, QStringLiteral("sub\\naïve.txt"), "2"}}},
        {"limits.rux", QString(30, QLatin1Char('N')), 2, {{1, "a.txt", "3"}, {2, "b.txt", "4"}}},
    };
    for (const auto& expected : listings) {
        SCOPED_TRACE(expected.fixture);
        UnlockForm form(nullptr, fixture(expected.fixture));
        ASSERT_TRUE(form.loaded());
        EXPECT_TRUE(boxes().empty());
        EXPECT_EQ(child<QLineEdit>(&form, "tbn")->text(), expected.name);
        EXPECT_EQ(child<QLabel>(&form, "ls")->text(), QStringLiteral("Ready"));
        auto* grid = child<QTableWidget>(&form, "g");
        ASSERT_EQ(grid->rowCount(), expected.rows);
        ASSERT_EQ(grid->columnCount(), 2);
        EXPECT_EQ(cell_text(grid->horizontalHeaderItem(0)), QStringLiteral("File Name"));
        EXPECT_EQ(cell_text(grid->horizontalHeaderItem(1)), QStringLiteral("File Size (Bytes)"));
        for (const auto& row : expected.sample_rows) {
            const int index = row.number - 1;
            EXPECT_EQ(cell_text(grid->verticalHeaderItem(index)), QString::number(row.number));
            EXPECT_EQ(cell_text(grid->item(index, 0)), row.name);
            EXPECT_EQ(cell_text(grid->item(index, 1)), row.size);
        }
        EXPECT_EQ(form.listing().file_count(), static_cast<std::size_t>(expected.rows));
    }
}

TEST_F(UnlockDialog, GridCellsCannotBeEdited) {
    UnlockForm form(nullptr, fixture("worked-example.rux"));
    auto* grid = child<QTableWidget>(&form, "g");
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
}

struct Malformed {
    const char* label;
    std::function<std::string(TempTree&)> make_container;
    QString caption;
    BoxIcon icon;
};

TEST_F(UnlockDialog, MalformedOrUnreadableContainerIsReportedAndTheDialogNotShown) {
    const QString title = QStringLiteral("Rux Files Merger");
    const Malformed cases[] = {
        {"size not decimal", [](TempTree&) { return data_path("bad-size.rux"); }, "Error",
         BoxIcon::error},
        {"no end marker", [](TempTree&) { return data_path("no-end-marker.rux"); }, "Error",
         BoxIcon::error},
        {"only two delimiters",
         [](TempTree& tree) { return tree.write("two.rux", scrambled("pw!0")); }, title,
         BoxIcon::none},
        {"vanished file", [](TempTree& tree) { return tree.path("missing.rux"); }, "Error",
         BoxIcon::error},
        {"a folder", [](TempTree& tree) { return tree.make_folder("folder.rux"); }, "Error",
         BoxIcon::error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MessageBox::clear();
        const QString path = path_of(c.make_container(tree_));
        UnlockForm form(nullptr, path);
        EXPECT_FALSE(form.loaded());
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].caption, c.caption);
        EXPECT_EQ(boxes()[0].icon, c.icon);
        EXPECT_EQ(boxes()[0].buttons, BoxButtons::ok);
        if (c.icon == BoxIcon::none)
            EXPECT_EQ(boxes()[0].text,
                      QStringLiteral("impossible: pos2=0 or pos3=0 in unlock_form"));
        else
            EXPECT_TRUE(boxes()[0].text.startsWith(path + QStringLiteral(" ")))
                << boxes()[0].text.toStdString();
    }
}

TEST_F(UnlockDialog, ExportFolderComesFromTheSettingsAndGetsItsSeparatorOnLeaving) {
    const struct {
        QString remembered;
        QString typed;
        QString after_leaving;
    } cases[] = {
        {"", "", ""},
        {"", "/tmp/out", "/tmp/out/"},
        {"/data/", "", "/data/"},
        {"/data", "", "/data/"},
        {"", "/", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString() + " after " + c.remembered.toStdString());
        ASSERT_FALSE(write_setting(export_section, export_key, c.remembered));
        UnlockForm form(nullptr, fixture("worked-example.rux"));
        form.show();
        QApplication::setActiveWindow(&form);
        auto* folder = child<QLineEdit>(&form, "tbd");
        EXPECT_EQ(folder->text(), c.remembered);
        folder->setFocus();
        QTest::keyClicks(folder, c.typed);
        child<QPushButton>(&form, "cbd")->setFocus();
        EXPECT_EQ(folder->text(), c.after_leaving);
    }
}

TEST_F(UnlockDialog, NameBoxDiscardsEveryKey) {
    UnlockForm form(nullptr, fixture("worked-example.rux"));
    form.show();
    auto* name = child<QLineEdit>(&form, "tbn");
    QTest::keyClicks(name, "xyz");
    QTest::keyClick(name, Qt::Key_Backspace);
    QTest::keyClick(name, Qt::Key_Delete);
    EXPECT_EQ(name->text(), QStringLiteral("demo"));
}

TEST_F(UnlockDialog, LayoutFollowsTheWindowAndSkipsWhatCannotFit) {
    UnlockForm form(nullptr, fixture("worked-example.rux"));
    form.show();
    auto* grid = child<QTableWidget>(&form, "g");
    auto* folder = child<QLineEdit>(&form, "tbd");
    auto* progress = child<QProgressBar>(&form, "pb");
    auto* done = child<QPushButton>(&form, "cbd");
    auto* export_button = child<QPushButton>(&form, "cbe");
    std::vector<int> space_below_bar;
    for (const QSize size : {QSize(600, 500), QSize(374, 359), QSize(800, 300)}) {
        form.resize(size);
        SCOPED_TRACE(size.width());
        EXPECT_EQ(grid->width(), size.width() - 16);
        EXPECT_EQ(progress->width(), size.width() - 16);
        space_below_bar.push_back(size.height() - progress->y() - progress->height());
        EXPECT_EQ(folder->y(), grid->geometry().bottom() + 1 + 8);
        EXPECT_EQ(done->x(), export_button->x() + export_button->width() + 8);
        EXPECT_EQ(child<QPushButton>(&form, "cbb")->x(), folder->x() + folder->width() + 8);
    }
    EXPECT_EQ(space_below_bar, std::vector<int>(3, space_below_bar[0]))
        << "only the grid grows with the height";
    form.setMinimumSize(0, 0);
    form.resize(40, 40);
    EXPECT_EQ(grid->width(), 24) << "a width that fits is still applied";
    form.resize(10, 10);
    EXPECT_EQ(grid->width(), 24) << "a negative width is skipped";
}

class UnlockExport : public UnlockDialog {
protected:
    QString export_folder_setting() { return read_setting(export_section, export_key); }
};

TEST_F(UnlockExport, WritesTheFilesAndRemembersTheFolderOnlyWhenDone) {
    const QString folder = path_of(tree_.make_folder("out"));
    UnlockForm form(nullptr, fixture("cp1252.rux"));
    form.show();
    child<QLineEdit>(&form, "tbd")->setText(folder);
    click(&form, "cbe");
    EXPECT_EQ(child<QLabel>(&form, "ls")->text(), QStringLiteral("Export done."));
    EXPECT_EQ(tree_.read("out/café.txt"), "x");
    EXPECT_EQ(tree_.read("out/sub/naïve.txt"), "yy");
    EXPECT_EQ(export_folder_setting(), folder) << "stored as the box held it";
    EXPECT_TRUE(boxes().empty());
    EXPECT_TRUE(form.isVisible());
}

TEST_F(UnlockExport, CanceledExportLeavesTheRememberedFolder) {
    ASSERT_FALSE(write_setting(export_section, export_key, QStringLiteral("/before/")));
    UnlockForm form(nullptr, fixture("worked-example.rux"));
    form.show();
    child<QLineEdit>(&form, "tbd")->setText(path_of(tree_.path("missing/")));
    MessageBox::set_next_answer(BoxAnswer::no);
    click(&form, "cbe");
    EXPECT_EQ(child<QLabel>(&form, "ls")->text(), QStringLiteral("Export canceled."));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].caption, QStringLiteral("Question"));
    EXPECT_FALSE(tree_.exists("missing"));
    EXPECT_EQ(export_folder_setting(), QStringLiteral("/before/"));
}

TEST_F(UnlockExport, ExportTwiceAsksAgainAboutEveryExistingFile) {
    const QString folder = path_of(tree_.make_folder("out")) + QLatin1Char('/');
    UnlockForm form(nullptr, fixture("worked-example.rux"));
    form.show();
    child<QLineEdit>(&form, "tbd")->setText(folder);
    click(&form, "cbe");
    ASSERT_TRUE(boxes().empty());
    tree_.write("out/a.txt", "old");
    tree_.write("out/b.txt", "old");
    MessageBox::set_next_answer(BoxAnswer::no);
    MessageBox::set_next_answer(BoxAnswer::yes);
    click(&form, "cbe");
    ASSERT_EQ(boxes().size(), 2u);
    for (const auto& box : boxes())
        EXPECT_EQ(box.caption, QStringLiteral("Exists"));
    EXPECT_EQ(tree_.read("out/a.txt"), "old");
    EXPECT_EQ(tree_.read("out/b.txt"), "abc");
    EXPECT_EQ(child<QLabel>(&form, "ls")->text(), QStringLiteral("Export done."));
}

TEST_F(UnlockExport, WhileRunningItCannotRestartOrClose) {
    const QString folder = path_of(tree_.make_folder("out"));
    UnlockForm form(nullptr, fixture("worked-example.rux"));
    form.show();
    child<QLineEdit>(&form, "tbd")->setText(folder);
    bool tried = false;
    // Runs from the first moment the job lets window events run.
    QTimer::singleShot(0, &form, [&] {
        tried = true;
        EXPECT_TRUE(form.exporting());
        EXPECT_FALSE(child<QPushButton>(&form, "cbe")->isEnabled());
        EXPECT_FALSE(child<QPushButton>(&form, "cbd")->isEnabled());
        form.close();
        QTest::keyClick(&form, Qt::Key_Escape);
        form.done(QDialog::Accepted);
        EXPECT_TRUE(form.isVisible());
    });
    click(&form, "cbe");
    EXPECT_TRUE(tried);
    EXPECT_FALSE(form.exporting());
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(child<QPushButton>(&form, "cbe")->isEnabled());
    EXPECT_EQ(tree_.read("out/a.txt"), "abc");
    click(&form, "cbd");
    EXPECT_FALSE(form.isVisible());
}

} // namespace
} // namespace rux::test

// "Unlocked Files" changing its container and opening its files, as a person does it: Add
// Files... through the file chooser, Remove after its question, the password typed again for
// a sealed one, the real merge job writing the container; Open, Enter and a double click
// handing a file, read from a real FUSE mount, to the desktop's default application (a
// stand-in registered in a private XDG data folder, started by the real gio or xdg-open).

#include "container_editing.h"
#include "container_mount.h"
#include "file_dialog.h"
#include "merge_job.h"
#include "message_box.h"
#include "status_line.h"
#include "support/case_names.h"
#include "support/container_keys.h"
#include "support/mounts.h"
#include "support/recording_ui.h"
#include "test_unlock_support.h"
#include "unlock_form.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QStandardPaths>
#include <QTableView>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace rux::test {
namespace {

const std::string password = "pw secret";

struct Kind {
    const char* label;
    bool seal;
};

void PrintTo(const Kind& kind, std::ostream* out) {
    *out << kind.label;
}

QString cell(QTableView* grid, int row, int column) {
    return grid->model()->index(row, column).data().toString();
}

std::vector<std::string> names_in(QTableView* grid) {
    std::vector<std::string> names;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        names.push_back(cell(grid, row, 0).toStdString());
    return names;
}

// The container's stored names and contents, as its password opens it.
std::vector<std::pair<std::string, std::string>> stored(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> found;
    ContainerFailure failure;
    const auto locked = LockedContainer::open(path, failure);
    std::unique_ptr<UnlockedContainer> contents;
    if (!locked || locked->unlock(password) || locked->open_contents(contents))
        return found;
    ContainerBody* body = nullptr;
    if (contents->open_body(body))
        return found;
    for (std::size_t i = 0; i < contents->files().count(); ++i) {
        std::string bytes(contents->files().size(i), '\0');
        if (!body->read({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()}).is_whole())
            return {};
        found.emplace_back(contents->files().name(i), std::move(bytes));
    }
    return found;
}

class UnlockedFilesTest : public WindowTest {
protected:
    // A container of a.txt and b.txt, of the kind asked for.
    std::string make_container(bool seal, const std::string& name = "box.rux") {
        tree_.write("in/a.txt", "alpha\n");
        tree_.write("in/b.txt", "bravo\n");
        MergeRequest request;
        request.name = "Box";
        request.password = password;
        request.seal = seal;
        request.hide_sizes = true;
        request.target_path = tree_.path(name);
        request.entries.push_back({tree_.path("in/*"), "c"});
        RecordingUi ui;
        EXPECT_EQ(run_merge_job(request, ui).ending, MergeEnding::success);
        return request.target_path;
    }

    std::unique_ptr<UnlockForm> listed_form(const std::string& path) {
        auto form = std::make_unique<UnlockForm>(nullptr, QString::fromStdString(path),
                                                 key_with_password(path, password), &editor);
        EXPECT_TRUE(form->wait_for_listing());
        EXPECT_TRUE(form->loaded());
        show_active(form.get());
        return form;
    }

    // Waits until the dialog lists the container again after a change.
    static bool relisted(UnlockForm* form, std::size_t rows) {
        auto* grid = child<QTableView>(form, "g");
        return QTest::qWaitFor(
            [&] {
                return form->loaded() &&
                       static_cast<std::size_t>(grid->model()->rowCount()) == rows;
            },
            30000);
    }

    MergeJobEditor editor;
};

void grid_select_first(QWidget* form) {
    child<QTableView>(form, "g")->selectRow(0);
}

class UnlockedFilesKinds : public UnlockedFilesTest, public ::testing::WithParamInterface<Kind> {
protected:
    // Presses a button that writes the container: a sealed one asks for its password first.
    void press_writing(UnlockForm* form, const char* button, ModalScript& script) {
        if (GetParam().seal)
            script.then(type_password(QString::fromStdString(password)));
        click(form, button);
    }
};

// The chooser's files join the container, which the dialog lists again; a sealed container's
// password is asked again, the prompt naming the container.
TEST_P(UnlockedFilesKinds, AddFilesWritesTheChosenFilesIntoTheContainer) {
    const std::string container = make_container(GetParam().seal);
    const std::string c = tree_.write("more/c.txt", "charlie\n");
    const std::string d = tree_.write("more/.d", "delta\n");
    auto form = listed_form(container);
    FileDialog::set_next_file_names(
        QStringList{QString::fromStdString(c), QString::fromStdString(d)});
    ModalScript script;
    QString whose;
    if (GetParam().seal)
        script.then([&whose](QWidget* prompt) {
            whose = child<QLabel>(prompt, "lw")->text();
            type_password(QString::fromStdString(password))(prompt);
        });
    QTest::keyClick(child<QPushButton>(form.get(), "cbaf"), Qt::Key_Space);

    ASSERT_TRUE(relisted(form.get(), 4));
    EXPECT_TRUE(script.all_steps_taken());
    if (GetParam().seal) {
        EXPECT_EQ(whose, QStringLiteral("Container: box.rux"));
    }
    auto* grid = child<QTableView>(form.get(), "g");
    EXPECT_EQ(names_in(grid), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", ".d"}));
    EXPECT_EQ(child<QLineEdit>(form.get(), "tbn")->text(), QStringLiteral("Box"));
    EXPECT_EQ(child<StatusLine>(form.get(), "ls")->text(), QStringLiteral("Added 2 files."));
    EXPECT_EQ(stored(container),
              (std::vector<std::pair<std::string, std::string>>{{"a.txt", "alpha\n"},
                                                                {"b.txt", "bravo\n"},
                                                                {"c.txt", "charlie\n"},
                                                                {".d", "delta\n"}}));
    EXPECT_TRUE(boxes().empty()) << boxes().front().text.toStdString();
    // The export reads the new container with the key the change gave.
    tree_.make_folder("out");
    child<QLineEdit>(form.get(), "tbd")->setText(QString::fromStdString(tree_.path("out/")));
    click(form.get(), "cbe");
    EXPECT_EQ(tree_.read("out/c.txt"), "charlie\n");
}

// Remove asks first, No being Enter's answer; No keeps everything, Yes writes the container
// again without the rows chosen.
TEST_P(UnlockedFilesKinds, RemoveTakesTheChosenRowsAfterItsQuestion) {
    const std::string container = make_container(GetParam().seal);
    const std::vector<std::uint8_t> before = read_bytes(container);
    auto form = listed_form(container);
    auto* grid = child<QTableView>(form.get(), "g");
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
    ASSERT_EQ(grid->selectionModel()->selectedRows().size(), 2);

    click(form.get(), "cbr");
    ASSERT_EQ(boxes().size(), 1U);
    EXPECT_EQ(boxes()[0].caption, QStringLiteral("Remove?"));
    EXPECT_EQ(boxes()[0].buttons, BoxButtons::yes_no_enter_no);
    EXPECT_TRUE(boxes()[0].text.startsWith(QStringLiteral("Remove 2 files from ")))
        << boxes()[0].text.toStdString();
    EXPECT_EQ(read_bytes(container), before) << "No wrote the container";

    MessageBox::clear();
    grid->selectRow(0);
    MessageBox::set_next_answer(BoxAnswer::yes);
    ModalScript script;
    press_writing(form.get(), "cbr", script);
    ASSERT_TRUE(relisted(form.get(), 1));
    EXPECT_EQ(boxes().size(), 1U);
    EXPECT_EQ(boxes()[0].text.left(14), QStringLiteral("Remove a.txt f"));
    EXPECT_EQ(names_in(grid), (std::vector<std::string>{"b.txt"}));
    EXPECT_EQ(child<StatusLine>(form.get(), "ls")->text(), QStringLiteral("Removed 1 file."));
    EXPECT_EQ(stored(container),
              (std::vector<std::pair<std::string, std::string>>{{"b.txt", "bravo\n"}}));
}

// A name already stored is refused and told; nothing is written.
TEST_P(UnlockedFilesKinds, ANameAlreadyStoredIsRefused) {
    const std::string container = make_container(GetParam().seal);
    const std::vector<std::uint8_t> before = read_bytes(container);
    auto form = listed_form(container);
    FileDialog::set_next_file_names(
        QStringList{QString::fromStdString(tree_.write("again/a.txt", "other\n"))});
    ModalScript script;
    press_writing(form.get(), "cbaf", script);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes().empty(); }, 30000));
    EXPECT_TRUE(boxes().back().text.startsWith(QStringLiteral("a.txt is in the container already")))
        << boxes().back().text.toStdString();
    EXPECT_EQ(read_bytes(container), before);
    EXPECT_EQ(names_in(child<QTableView>(form.get(), "g")),
              (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_TRUE(child<QPushButton>(form.get(), "cbd")->isEnabled());
    EXPECT_EQ(tree_.files().size(), 4U) << "a temporary file stays";
}

// A container opened through a link: the link stays, and points to the new container.
TEST_P(UnlockedFilesKinds, ALinkToTheContainerStaysALink) {
    const std::string container = make_container(GetParam().seal);
    const std::string link = tree_.path("link.rux");
    fs::create_symlink(container, link);
    auto form = listed_form(link);
    grid_select_first(form.get());
    MessageBox::set_next_answer(BoxAnswer::yes);
    ModalScript script;
    press_writing(form.get(), "cbr", script);
    ASSERT_TRUE(relisted(form.get(), 1));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(stored(link),
              (std::vector<std::pair<std::string, std::string>>{{"b.txt", "bravo\n"}}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnlockedFilesKinds,
                         ::testing::Values(Kind{"Scrambled", false}, Kind{"Sealed", true}),
                         ByLabel());

// A wrong password typed again writes nothing, and the chooser cancelled asks nothing.
TEST_F(UnlockedFilesTest, AWrongPasswordOrACancelWritesNothing) {
    const std::string container = make_container(true);
    const std::vector<std::uint8_t> before = read_bytes(container);
    auto form = listed_form(container);
    FileDialog::set_next_file_names(std::nullopt);
    click(form.get(), "cbaf");
    EXPECT_TRUE(boxes().empty());

    FileDialog::set_next_file_names(QStringList{QString::fromStdString(tree_.write("c.txt", "c"))});
    ModalScript script;
    script.then(type_password(QStringLiteral("wrong")));
    click(form.get(), "cbaf");
    EXPECT_TRUE(script.all_steps_taken());
    ASSERT_EQ(boxes().size(), 1U);
    EXPECT_EQ(boxes()[0].text, QStringLiteral("Incorrect password."));
    EXPECT_EQ(read_bytes(container), before);
    EXPECT_TRUE(form->loaded());
}

// Without an editor (the dialog alone) Add Files... and Remove are not offered; Open is.
TEST_F(UnlockedFilesTest, WithoutAnEditorOnlyOpenIsOffered) {
    const std::string container = make_container(false);
    UnlockForm form(nullptr, QString::fromStdString(container),
                    key_with_password(container, password));
    ASSERT_TRUE(form.wait_for_listing());
    EXPECT_TRUE(child<QPushButton>(&form, "cbop")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(&form, "cbaf")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(&form, "cbr")->isEnabled());
    auto with_editor = listed_form(container);
    child<QWidget>(with_editor.get(), "tbn")->setFocus();
    expect_tab_order({"tbn", "g", "tbd", "cbb", "cbop", "cbaf", "cbr", "cbe", "cbd"});
}

// The desktop of a person whose default application for text files is a stand-in that
// copies the file it is given, and notes its path, where the test reads them.
class OpenTest : public UnlockedFilesTest {
protected:
    void SetUp() override {
        UnlockedFilesTest::SetUp();
        if (const Failure missing = mounting_available())
            GTEST_SKIP() << "FUSE cannot be used on this machine: " << missing.message();
        if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty() &&
            QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty())
            GTEST_SKIP() << "neither xdg-open nor gio is installed";
        runtime = tree_.make_folder("runtime");
        ::chmod(runtime.c_str(), 0700);
        const std::string script = tree_.write(
            "standin.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + tree_.path("opened") +
                              "'\ncat \"$1\" > '" + tree_.path("copy") + "'.tmp && mv '" +
                              tree_.path("copy") + "'.tmp '" + tree_.path("copy") + "'\n");
        ::chmod(script.c_str(), 0700);
        tree_.write("data/applications/standin.desktop",
                    "[Desktop Entry]\nType=Application\nName=Stand-in\nExec=" + script +
                        " %f\nMimeType=text/plain;\n");
        tree_.write("config/mimeapps.list", "[Default Applications]\ntext/plain=standin.desktop\n");
        for (const auto& [name, value] :
             {std::pair{"XDG_RUNTIME_DIR", runtime}, std::pair{"XDG_DATA_HOME", tree_.path("data")},
              std::pair{"XDG_CONFIG_HOME", tree_.path("config")},
              std::pair{"XDG_DATA_DIRS", std::string("/usr/local/share:/usr/share")}}) {
            const char* old = std::getenv(name);
            saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            setenv(name, value.c_str(), 1);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        UnlockedFilesTest::TearDown();
    }

    // What the stand-in was given last, once it has copied it.
    bool standin_copied(const std::string& contents) const {
        return QTest::qWaitFor(
            [&] { return tree_.exists("copy") && tree_.read("copy") == contents; }, 30000);
    }
    std::vector<std::string> opened_paths() const {
        std::vector<std::string> paths;
        std::ifstream in(tree_.path("opened"));
        for (std::string line; std::getline(in, line);)
            paths.push_back(line);
        return paths;
    }

    std::string runtime;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// Enter on a row, then a double click on another: the file as the default application reads
// it from a mount in a private folder; closing the dialog ends the mount.
TEST_F(OpenTest, EnterAndADoubleClickOpenTheFileFromAPrivateMount) {
    const std::string container = make_container(false);
    auto form = listed_form(container);
    auto* grid = child<QTableView>(form.get(), "g");
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, 0));
    QTest::keyClick(grid, Qt::Key_Return);
    ASSERT_TRUE(standin_copied("alpha\n"))
        << (boxes().empty() ? "" : boxes()[0].text.toStdString());

    const std::string folder = form->mount().folder();
    EXPECT_TRUE(folder.starts_with(runtime + "/rux-files-merger/")) << folder;
    EXPECT_TRUE(is_mounted(folder));
    struct stat info {};
    ASSERT_EQ(::stat((runtime + "/rux-files-merger").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700U);
    EXPECT_EQ(opened_paths(), std::vector<std::string>{folder + "/a.txt"});
    EXPECT_FALSE(fs::exists(tree_.path("in/../a.txt"))) << "a plain copy on the disk";

    const QRect row = grid->visualRect(grid->model()->index(1, 0));
    // A double click: the first press and release, then the second press as the double.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    ASSERT_TRUE(standin_copied("bravo\n"));
    EXPECT_EQ(opened_paths().back(), folder + "/b.txt");
    EXPECT_EQ(form->mount().folder(), folder) << "one mount for the dialog";

    click(form.get(), "cbd");
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(is_mounted(folder));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(boxes().empty());
}

// A file still held open when the dialog closes: the folder is detached at once, and the
// user is told.
TEST_F(OpenTest, AFileHeldOpenIsDetachedAndTold) {
    const std::string container = make_container(false);
    auto form = listed_form(container);
    child<QTableView>(form.get(), "g")
        ->setCurrentIndex(child<QTableView>(form.get(), "g")->model()->index(0, 0));
    click(form.get(), "cbop");
    ASSERT_TRUE(standin_copied("alpha\n"));
    const std::string folder = form->mount().folder();
    const int held = ::open((folder + "/a.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);

    click(form.get(), "cbd");
    EXPECT_FALSE(is_mounted(folder));
    ASSERT_EQ(boxes().size(), 1U);
    EXPECT_TRUE(boxes()[0].text.startsWith(QStringLiteral("A program still has a file")));
    ::close(held);
}

// Changing the container ends the mount of the old one; the next Open mounts the new one.
TEST_F(OpenTest, AChangeEndsTheMountOfTheOldContainer) {
    const std::string container = make_container(false);
    auto form = listed_form(container);
    auto* grid = child<QTableView>(form.get(), "g");
    grid->setCurrentIndex(grid->model()->index(0, 0));
    click(form.get(), "cbop");
    ASSERT_TRUE(standin_copied("alpha\n"));
    const std::string first = form->mount().folder();

    grid->selectRow(0);
    MessageBox::set_next_answer(BoxAnswer::yes);
    click(form.get(), "cbr");
    EXPECT_FALSE(is_mounted(first));
    ASSERT_TRUE(relisted(form.get(), 1));
    grid->setCurrentIndex(grid->model()->index(0, 0));
    click(form.get(), "cbop");
    ASSERT_TRUE(standin_copied("bravo\n"));
    EXPECT_NE(form->mount().folder(), first);
}

// A sealed container of the first format reads only from start to end: Open says so and
// offers nothing else, no copy on the disk.
TEST_F(OpenTest, AContainerThatCannotBeReadInPlaceIsTold) {
    const std::string container = data_path("sealed/v1-good.rux");
    UnlockForm form(nullptr, QString::fromStdString(container),
                    key_with_password(container, "kit-password"), &editor);
    ASSERT_TRUE(form.wait_for_listing());
    show_active(&form);
    auto* grid = child<QTableView>(&form, "g");
    grid->setCurrentIndex(grid->model()->index(0, 0));
    click(&form, "cbop");
    ASSERT_EQ(boxes().size(), 1U);
    EXPECT_TRUE(boxes()[0].text.contains(QStringLiteral("can only be read from its start")))
        << boxes()[0].text.toStdString();
    EXPECT_FALSE(form.mount().active());
    EXPECT_FALSE(fs::exists(tree_.path("opened")));
    EXPECT_TRUE(!fs::exists(runtime + "/rux-files-merger") ||
                fs::is_empty(runtime + "/rux-files-merger"));
}

} // namespace
} // namespace rux::test

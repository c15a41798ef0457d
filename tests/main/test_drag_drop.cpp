// Files and folders dragged from a file manager onto the merge queue, delivered to the real
// tree offscreen the way the window system delivers a drag: enter, move, drop.

#include "main_form.h"
#include "main_test_support.h"
#include "support/case_names.h"

#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace rux::test {
namespace {

// What a drag ended with, as the file manager would learn it.
struct DragResult {
    // These defaults describe a refused drag: drag() returns early when the enter is not accepted,
    // so dropped stays false and the action stays IgnoreAction.
    bool entered = false;
    bool dropped = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

class DragDropTest : public BrowserTest {
protected:
    // The tree is filled before the form is built, so the form never sees it half made. The wait
    // matters because drag() aims at the middle of the list's viewport, which has its real size
    // only once the window is shown.
    void SetUp() override {
        BrowserTest::SetUp();
        tree_.write("a.txt", "a");
        tree_.write("b.txt", "b");
        tree_.write(".profile", "p");
        tree_.write("sub/inner.txt", "i");
        tree_.make_folder(".config");
        window_ = std::make_unique<MainForm>();
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }

    // "@name" is a file URL of that path inside the tree, "/" the root folder, anything else
    // a URL as written.
    QUrl url(const std::string& written) const {
        if (written.starts_with('@'))
            return QUrl::fromLocalFile(path(written.substr(1)));
        if (written == "/")
            return QUrl::fromLocalFile(QStringLiteral("/"));
        return QUrl(QString::fromStdString(written));
    }

    QList<QUrl> urls(const std::vector<std::string>& written) const {
        QList<QUrl> result;
        for (const std::string& item : written)
            result << url(item);
        return result;
    }

    // An entry text: "@name" inside the tree, else as written.
    std::string text(const std::string& written) const {
        return written.starts_with('@') ? tree_.path(written.substr(1)) : written;
    }

    // A drop follows an accepted enter, as the window system sends it.
    DragResult drag(const QMimeData& data,
                    Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction) {
        // An item view is a scroll area and gets its drag events through the viewport, so the
        // viewport is the target rather than tv itself.
        QWidget* target = window_->tv->viewport();
        const QPoint middle = target->rect().center();
        DragResult result;
        QDragEnterEvent enter(middle, offered, &data, Qt::LeftButton, Qt::NoModifier);
        // sendEvent returns after the handlers have run, so the accepted flag can be read on the
        // next line and the event can live on the stack.
        QCoreApplication::sendEvent(target, &enter);
        result.entered = enter.isAccepted();
        if (!result.entered)
            return result;
        QDragMoveEvent move(middle, offered, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
        QDropEvent drop(middle, offered, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        // A move that is turned down would show the user a refusing cursor, so it counts as a
        // failed drop even if the drop event itself was accepted. The action is read from the drop
        // event, where the receiver leaves its choice.
        result.dropped = move.isAccepted() && drop.isAccepted();
        result.action = drop.dropAction();
        return result;
    }

    // The events keep just a pointer to the data. It may be a local here because drag() has
    // delivered them all by the time it returns.
    DragResult drop_urls(const std::vector<std::string>& written) {
        QMimeData data;
        data.setUrls(urls(written));
        return drag(data);
    }

    Queue entries() const { return window_->queue_entries(); }

    std::unique_ptr<MainForm> window_;
};

// One drop and the queue it must leave. The order of expected counts, since the queues are
// compared entry by entry.
struct DropCase {
    const char* label;
    std::vector<std::string> dropped;
    bool recursive;
    std::vector<std::pair<std::string, std::string>> expected; // text, tag
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// DropCase. Without it a failure would print the case as raw bytes.
void PrintTo(const DropCase& drop_case, std::ostream* out) {
    *out << drop_case.label;
}

class DroppedItems : public DragDropTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DroppedItems, AreQueuedAsTheAddButtonsWould) {
    const DropCase& drop_case = GetParam();
    std::filesystem::create_symlink(path("a.txt").toStdString(), path("to-a").toStdString());
    std::filesystem::create_symlink(path("sub").toStdString(), path("to-sub").toStdString());
    // The target "gone" is never written, which makes this link dangle; creating a link does not
    // need its target to exist.
    std::filesystem::create_symlink(path("gone").toStdString(), path("dangling").toStdString());
    // Asserted because a pipe that could not be made would be passed over as a missing file, and
    // the case would pass without testing a pipe.
    ASSERT_EQ(::mkfifo(tree_.path("pipe").c_str(), 0600), 0);
    // The box must be set before the drop, as its state then decides the tag: "r" when ticked, "c"
    // when clear.
    window_->chr->setChecked(drop_case.recursive);

    drop_urls(drop_case.dropped);

    Queue expected;
    for (const auto& [written, tag] : drop_case.expected)
        expected.push_back({text(written), tag});
    EXPECT_EQ(entries(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Drops, DroppedItems,
    ::testing::Values(
        DropCase{"file", {"@sub/inner.txt"}, false, {{"@sub/inner.txt", "c"}}},
        DropCase{"file_recursive", {"@a.txt"}, true, {{"@a.txt", "r"}}},
        DropCase{"folder", {"@sub"}, false, {{"@sub/*", "c"}}},
        DropCase{"folder_recursive", {"@sub"}, true, {{"@sub/*", "r"}}},
        DropCase{"folder_with_trailing_separator", {"@sub/"}, false, {{"@sub/*", "c"}}},
        DropCase{"root_folder", {"/"}, false, {{"/*", "c"}}},
        DropCase{"several_in_the_order_given",
                 {"@b.txt", "@sub", "@a.txt"},
                 false,
                 {{"@b.txt", "c"}, {"@sub/*", "c"}, {"@a.txt", "c"}}},
        DropCase{"link_to_a_file_keeps_its_own_name", {"@to-a"}, false, {{"@to-a", "c"}}},
        DropCase{"link_to_a_folder", {"@to-sub"}, true, {{"@to-sub/*", "r"}}},
        DropCase{"hidden_folder", {"@.config"}, false, {{"@.config/*", "c"}}},
        DropCase{"missing_dangling_fifo_and_hidden_file_passed_over",
                 {"@missing.txt", "@dangling", "@pipe", "@.profile", "@a.txt"},
                 false,
                 {{"@a.txt", "c"}}},
        DropCase{"other_places_passed_over",
                 {"https://example.com/a.txt", "file://elsewhere/etc/hostname", "sftp://host/home",
                  "@b.txt"},
                 false,
                 {{"@b.txt", "c"}}},
        DropCase{"named_host_localhost", {"file://localhost/"}, false, {{"/*", "c"}}}),
    ByLabel());

TEST_F(DragDropTest, DuplicatesAreRefusedWhicheverWayTheyCame) {
    ASSERT_TRUE(window_->File1->select_name(QStringLiteral("a.txt")));
    window_->add_file();
    window_->chr->setChecked(true);
    drop_urls({"@a.txt", "@b.txt", "@b.txt", "@sub"});
    window_->chr->setChecked(false);
    drop_urls({"@b.txt", "@sub/", "@"});
    window_->add_folder(); // the open folder, dropped just before
    EXPECT_EQ(entries(), (Queue{{text("@a.txt"), "c"},
                                {text("@b.txt"), "r"},
                                {text("@sub/*"), "r"},
                                {text("@*"), "c"}}));
    // The list holds the texts without their tags, and "!" follows each entry, the last one
    // included.
    EXPECT_EQ(window_->queue_list(),
              path("a.txt") + "!" + path("b.txt") + "!" + path("sub/*") + "!" + path("*") + "!");
}

struct DragCase {
    const char* label;
    // The case with no URLs carries the path of a file that does exist, so its refusal can come
    // from the missing URL alone.
    std::vector<std::string> dropped; // as URLs; empty: plain text only
    Qt::DropActions offered;
    bool accepted;
    Qt::DropAction action;
};

void PrintTo(const DragCase& drag_case, std::ostream* out) {
    *out << drag_case.label;
}

class DragOffers : public DragDropTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(DragOffers, AreTakenOnlyWithALocalFileAndNeverAsAMove) {
    const DragCase& drag_case = GetParam();
    QMimeData data;
    if (drag_case.dropped.empty())
        data.setText(path("a.txt"));
    else
        data.setUrls(urls(drag_case.dropped));

    const DragResult result = drag(data, drag_case.offered);

    EXPECT_EQ(result.entered, drag_case.accepted);
    EXPECT_EQ(result.dropped, drag_case.accepted);
    if (drag_case.accepted) {
        EXPECT_EQ(result.action, drag_case.action);
        // One entry even where two URLs were dropped: the remote one beside a.txt is not queued.
        EXPECT_EQ(entries().size(), 1U);
    } else {
        EXPECT_TRUE(entries().empty());
    }
}

constexpr Qt::DropActions every_action = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

// Copy wins when it is offered, link is the second choice, and an offer of move alone is refused.
// After a move the source may delete its file, yet the queue holds just a path to it.
INSTANTIATE_TEST_SUITE_P(
    Offers, DragOffers,
    ::testing::Values(
        DragCase{"local_file_copied", {"@a.txt"}, every_action, true, Qt::CopyAction},
        DragCase{"one_local_among_remote",
                 {"https://example.com/x", "@a.txt"},
                 every_action,
                 true,
                 Qt::CopyAction},
        DragCase{"link_when_no_copy_is_offered",
                 {"@a.txt"},
                 Qt::MoveAction | Qt::LinkAction,
                 true,
                 Qt::LinkAction},
        DragCase{"move_only_refused", {"@a.txt"}, Qt::MoveAction, false, Qt::IgnoreAction},
        DragCase{"remote_only_refused",
                 {"https://example.com/a.txt", "file://elsewhere/a.txt"},
                 every_action,
                 false,
                 Qt::IgnoreAction},
        DragCase{"text_without_urls_refused", {}, every_action, false, Qt::IgnoreAction}),
    ByLabel());

// A drag that carries a local file is taken even when what it names is gone by the drop.
TEST_F(DragDropTest, AVanishedFileIsTakenButQueuesNothing) {
    // The file is never written, so the enter is judged by the URL and not by the disk. The drop
    // then finds nothing to queue and says so in no message box.
    const DragResult result = drop_urls({"@vanished.txt"});
    EXPECT_TRUE(result.dropped);
    EXPECT_TRUE(entries().empty());
    EXPECT_TRUE(MessageBox::shown().empty());
}

TEST_F(DragDropTest, TheListAreaTakesDrops) {
    // Qt hands drag events to a widget only if this flag is set on it.
    EXPECT_TRUE(window_->tv->viewport()->acceptDrops());
}

} // namespace
} // namespace rux::test

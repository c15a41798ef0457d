/*
 * Gives window tests private surroundings and the means to wait on a live window. SetUp points the
 * settings at a temporary folder, moves the process into the test's tree and installs a fake
 * volume source; TearDown restores the working folder and drops that source. Tests act on a window
 * first and then poll with wait_until, which keeps the event loop turning.
 */
#include "main_test_support.h"

#include "main_form.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QSettings>
#include <QTest>
#include <filesystem>

namespace rux::test {

bool wait_until(const std::function<bool()>& condition, int timeout_ms) {
    const QDeadlineTimer deadline(timeout_ms);
    while (!condition()) {
        // Checked after the condition, so one that already holds passes even with a timeout of 0.
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}

std::unique_ptr<MainForm> shown_main_window() {
    auto window = std::make_unique<MainForm>();
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    return window;
}

bool wait_for_pane(const MainForm& window) {
    return wait_until([&] { return !window.pane_pending(); });
}

std::vector<Volume> FakeVolumes::volumes() const {
    std::vector<Volume> result;
    for (const Entry& entry : entries_)
        result.push_back({entry.mount_path, entry.label});
    return result;
}

rux::Failure FakeVolumes::open_error(const QString& mount_path) const {
    // A listed volume without a forced error, like a path that is not listed, falls through to
    // really opening the folder.
    for (const Entry& entry : entries_) {
        if (entry.mount_path == mount_path && entry.forced_error)
            return rux::Failure(entry.forced_error->toStdString());
    }
    return folder_open_error(mount_path);
}

void BrowserTest::SetUp() {
    ASSERT_TRUE(config_.isValid());
    // Has to come before a test creates its window, since existing QSettings objects keep their
    // old path.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config_.filePath("user"));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, config_.filePath("system"));
    old_working_folder_ = std::filesystem::current_path().string();
    std::filesystem::current_path(tree_.path());
    offer_volumes({{QStringLiteral("/"), QString(), std::nullopt}});
    MessageBox::clear();
}

void BrowserTest::TearDown() {
    std::filesystem::current_path(old_working_folder_);
    set_volume_source(nullptr);
    MessageBox::clear();
}

std::shared_ptr<FakeVolumes> BrowserTest::offer_volumes(std::vector<FakeVolumes::Entry> entries) {
    // The caller gets the installed object itself, so editing its entries() changes what it
    // reports afterwards.
    auto source = std::make_shared<FakeVolumes>(std::move(entries));
    set_volume_source(source);
    return source;
}

} // namespace rux::test

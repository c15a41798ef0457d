#pragma once
// Volumes chosen by the test, a private settings store and working folder per test.

#include "message_box.h"
#include "support/temp_tree.h"
#include "support/windows.h"
#include "volumes.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace rux {
class MainForm;
}

namespace rux::test {

// A main window on the screen, active, so that its shortcuts reach it.
std::unique_ptr<MainForm> shown_main_window();

// Lets events run until condition holds; false when it still does not after timeout_ms.
bool wait_until(const std::function<bool()>& condition, int timeout_ms = 20000);
// The information pane's read of the latest selection has reached the pane.
bool wait_for_pane(const MainForm& window);

class FakeVolumes final : public VolumeSource {
public:
    struct Entry {
        QString mount_path;
        QString label;
        std::optional<QString> forced_error; // else the folder is really opened
    };
    explicit FakeVolumes(std::vector<Entry> entries) : entries_(std::move(entries)) {}
    std::vector<Volume> volumes() const override;
    rux::Failure open_error(const QString& mount_path) const override;
    std::vector<Entry>& entries() { return entries_; }

private:
    std::vector<Entry> entries_;
};

// Each test runs in a fresh tree that is also the working folder, with "/" as the only
// volume unless it offers others.
class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString path(const std::string& relative = {}) const {
        return QString::fromStdString(tree_.path(relative));
    }
    std::shared_ptr<FakeVolumes> offer_volumes(std::vector<FakeVolumes::Entry> entries);

    TempTree tree_;

private:
    QTemporaryDir config_;
    std::string old_working_folder_;
};

} // namespace rux::test

#pragma once
// What the merge tests share: a JobUi that records, and a reader of finished containers.

#include "rux/job_ui.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rux::test {

struct RecordedBox {
    std::string text;
    std::string caption;
    Icon icon;
    bool question = false;
    bool operator==(const RecordedBox&) const = default;
};

class RecordingUi : public JobUi {
public:
    std::vector<std::string> statuses;
    std::vector<RecordedBox> boxes;
    std::vector<std::int64_t> progress_values;
    std::int64_t progress_minimum = -1;
    std::int64_t progress_maximum = -1;
    std::deque<bool> answers; // questions are answered No when it runs out
    std::function<void(const std::string&)> on_status;
    std::function<void(std::int64_t)> on_progress;

    void set_status(const std::string& text) override {
        statuses.push_back(text);
        if (on_status)
            on_status(text);
    }
    void set_progress_range(std::int64_t minimum, std::int64_t maximum) override {
        progress_minimum = minimum;
        progress_maximum = maximum;
    }
    void set_progress_value(std::int64_t value) override {
        progress_values.push_back(value);
        if (on_progress)
            on_progress(value);
    }
    void show_message(const std::string& text, const std::string& caption, Icon icon) override {
        boxes.push_back({text, caption, icon, false});
    }
    bool ask_yes_no(const std::string& text, const std::string& caption, Icon icon) override {
        boxes.push_back({text, caption, icon, true});
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void let_events_run(bool) override {}
};

struct StoredFile {
    std::string name; // Windows-1252 bytes, as stored
    std::string contents;
    bool operator==(const StoredFile&) const = default;
};

struct ReadContainer {
    std::string password;
    int flags = -1;
    std::string name;
    std::vector<StoredFile> files;
};

// Reads a container back; nothing unless its header is well formed and its body holds
// exactly the bytes its records promise.
std::optional<ReadContainer> read_container(const std::string& path);

// A mode's permission bits.
unsigned permissions_of(const std::string& path);

} // namespace rux::test

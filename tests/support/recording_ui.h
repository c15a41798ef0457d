#pragma once
// A JobUi that records what a job showed and answers its questions from a list.

#include "rux/job_ui.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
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
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    std::vector<std::int64_t> progress_values;
    std::int64_t progress_minimum = -1;
    std::int64_t progress_maximum = -1;
    int frequent_event_runs = 0;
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
        ranges.emplace_back(minimum, maximum);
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
    void let_events_run(bool frequent) override { frequent_event_runs += frequent ? 1 : 0; }

    std::vector<std::string> box_texts() const {
        std::vector<std::string> texts;
        for (const RecordedBox& box : boxes)
            texts.push_back(box.text);
        return texts;
    }
};

} // namespace rux::test

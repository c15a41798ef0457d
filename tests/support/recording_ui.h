#pragma once
// The one job view of the tests: records what a job showed and answers its questions, from a
// list of answers or by a rule on the question's kind.

#include "rux/job_ui.h"

#include <algorithm>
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
    using Rule = std::function<bool(const Question&)>;
    /// Runs at every call, named by event: "status", "range", "value", "message", "question",
    /// "events", with the text when there is one.
    using Hook = std::function<void(const std::string& event, const std::string& text)>;

    RecordingUi() = default;
    explicit RecordingUi(Rule answer_rule, Hook event_hook = {})
        : rule(std::move(answer_rule)), hook(std::move(event_hook)) {}

    std::vector<std::string> statuses;
    std::vector<RecordedBox> boxes;
    std::vector<QuestionKind> question_kinds;
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    std::vector<std::int64_t> progress_values;
    std::int64_t progress_minimum = -1;
    std::int64_t progress_maximum = -1;
    int frequent_event_runs = 0;
    std::deque<bool> answers; // used before the rule; questions are answered No without either
    Rule rule;
    Hook hook;
    std::function<void(const std::string&)> on_status;
    std::function<void(std::int64_t)> on_progress;
    bool stop = false;               // what stop_requested() says
    bool answers_are_persons = true; // what answered_by_person() says

    void set_status(const std::string& text) override {
        statuses.push_back(text);
        if (on_status)
            on_status(text);
        notify("status", text);
    }
    void set_progress_range(std::int64_t minimum, std::int64_t maximum) override {
        progress_minimum = minimum;
        progress_maximum = maximum;
        ranges.emplace_back(minimum, maximum);
        notify("range", std::to_string(maximum));
    }
    void set_progress_value(std::int64_t value) override {
        progress_values.push_back(value);
        if (on_progress)
            on_progress(value);
        notify("value", std::to_string(value));
    }
    void show_message(const std::string& text, const std::string& caption, Icon icon) override {
        boxes.push_back({text, caption, icon, false});
        notify("message", text);
    }
    bool ask(const Question& question) override {
        boxes.push_back({question.text, question.caption, question.icon, true});
        question_kinds.push_back(question.kind);
        notify("question", question.text);
        if (!answers.empty()) {
            const bool answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return rule ? rule(question) : false;
    }
    bool answered_by_person() const override { return answers_are_persons; }
    void let_events_run(bool frequent) override {
        frequent_event_runs += frequent ? 1 : 0;
        notify("events", frequent ? "frequent" : "");
    }
    bool stop_requested() override { return stop; }

    std::vector<std::string> box_texts() const {
        std::vector<std::string> texts;
        for (const RecordedBox& box : boxes)
            texts.push_back(box.text);
        return texts;
    }
    /// caption + ": " + text of every box with only OK, or of every question.
    std::vector<std::string> messages() const { return captioned(false); }
    std::vector<std::string> questions() const { return captioned(true); }

    bool any_status_contains(const std::string& part) const {
        return std::any_of(statuses.begin(), statuses.end(), [&](const std::string& status) {
            return status.find(part) != std::string::npos;
        });
    }
    bool any_message_contains(const std::string& part) const {
        const std::vector<std::string> shown = messages();
        return std::any_of(shown.begin(), shown.end(), [&](const std::string& message) {
            return message.find(part) != std::string::npos;
        });
    }

private:
    void notify(const std::string& event, const std::string& text = {}) {
        if (hook)
            hook(event, text);
    }
    std::vector<std::string> captioned(bool questions_only) const {
        std::vector<std::string> texts;
        for (const RecordedBox& box : boxes) {
            if (box.question == questions_only)
                texts.push_back(box.caption + ": " + box.text);
        }
        return texts;
    }
};

/// Yes to creating the export folder and to replacing files, No to going on after damage.
inline bool yes_except_damage(const Question& question) {
    return question.kind != QuestionKind::continue_after_damage;
}

} // namespace rux::test

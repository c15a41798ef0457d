#pragma once
// What the hostile-input, fault and secret suites share: running `rux` as a child process,
// building containers byte by byte, recording a job's dialogue, and looking at what is on disk.

#include "rux/job_ui.h"

#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rux::test {

struct CliRun {
    int exit_code = -1;
    bool crashed = false;
    bool timed_out = false;
    std::string out;
    std::string err;
};

struct CliOptions {
    std::string input; // standard input
    int timeout_ms = 120000;
    std::optional<std::int64_t> file_size_limit;     // RLIMIT_FSIZE in bytes, SIGXFSZ ignored
    std::optional<std::int64_t> address_space_limit; // RLIMIT_AS in bytes
    std::string working_folder;
};

// Runs `rux` with these arguments and waits for it (killing it at the timeout).
CliRun run_rux(const QStringList& arguments, const CliOptions& options = {});
// A readable account of a run for failure messages.
std::string describe(const CliRun& run);

// The stored form of a logical stream: every byte with its halves exchanged.
std::string scrambled(std::string logical);
// A logical container: password!flags!name!records!! and the body.
struct Record {
    std::string stored_name;
    std::string size_text;
};
std::string logical_container(const std::string& password, const std::string& flags,
                              const std::string& name, const std::vector<Record>& records,
                              const std::string& body);

// Every entry below folder (files, folders, links), as sorted relative paths; folders end
// with "/".
std::vector<std::string> snapshot(const std::string& folder);
// Entries of after that are not in before and do not lie under inside (a relative folder).
std::vector<std::string> added_outside(const std::vector<std::string>& before,
                                       const std::vector<std::string>& after,
                                       const std::string& inside);

// True when the file holds these bytes anywhere; read in chunks, so large files are fine.
bool file_contains(const std::string& path, const std::string& needle);
// Every regular file below folder that holds the bytes, as relative paths.
std::vector<std::string> files_containing(const std::string& folder, const std::string& needle);

// A JobUi that records everything and answers questions through a rule (by caption, text).
// The hook runs at every call, named by event: "status", "range", "value", "message",
// "question", "events", with the text when there is one.
class ScriptedUi final : public JobUi {
public:
    using Answer = std::function<bool(const std::string& text, const std::string& caption)>;
    using Hook = std::function<void(const std::string& event, const std::string& text)>;

    explicit ScriptedUi(Answer answer = {}, Hook hook = {})
        : answer_(std::move(answer)), hook_(std::move(hook)) {}

    void set_status(const std::string& text) override;
    void set_progress_range(std::int64_t minimum, std::int64_t maximum) override;
    void set_progress_value(std::int64_t value) override;
    void show_message(const std::string& text, const std::string& caption, Icon icon) override;
    bool ask_yes_no(const std::string& text, const std::string& caption, Icon icon) override;
    void let_events_run(bool frequent) override;

    std::vector<std::string> statuses;
    std::vector<std::string> messages;  // caption + ": " + text
    std::vector<std::string> questions; // caption + ": " + text

    bool any_status_contains(const std::string& part) const;
    bool any_message_contains(const std::string& part) const;

private:
    void notify(const std::string& event, const std::string& text = {});
    Answer answer_;
    Hook hook_;
};

// Yes to creating the export folder and to replacing files, No to going on after corruption.
bool yes_except_corruption(const std::string& text, const std::string& caption);

} // namespace rux::test

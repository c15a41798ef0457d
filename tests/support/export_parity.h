#pragma once
// Runs one export scenario in a fresh folder with a given number of writer threads and
// records everything it left: the job's dialogue event by event, its result, and every file,
// folder and link with its mode and contents. Two records of one scenario compare equal when
// the writers changed nothing a person or the disk could tell.

#include "export_job.h"
#include "support/recording_ui.h"
#include "support/temp_tree.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace rux::test {

struct ExportRecord {
    std::string outcome;
    std::vector<std::string> left_out; // "reason stored-name path"
    std::size_t files_written = 0;
    std::vector<std::string> events; // "event: text", in order
    std::vector<std::string> disk;   // "path mode size contents-hash", "path/ mode", "path -> to"
    bool operator==(const ExportRecord&) const = default;
};

inline void PrintTo(const ExportRecord& record, std::ostream* out) {
    *out << record.outcome << ", " << record.files_written << " written, " << record.events.size()
         << " events, " << record.disk.size() << " entries";
}

struct ExportScenario {
    /// Makes the world below root (the container included) and gives the request.
    std::function<ExportRequest(TempTree& tree)> prepare;
    /// Answers the questions; No to all without it.
    RecordingUi::Rule answers;
    /// Called at every event of the job's view, e.g. to request a stop.
    std::function<void(RecordingUi& ui, const std::string& event, const std::string& text)> hook;
};

// Paths below root are shown from "<tree>", so that two roots compare.
inline std::string from_tree(std::string text, const std::string& root) {
    for (std::size_t at = text.find(root); at != std::string::npos; at = text.find(root))
        text.replace(at, root.size(), "<tree>");
    return text;
}

inline std::vector<std::string> disk_entries(const std::string& root) {
    namespace fs = std::filesystem;
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = entry.path().lexically_relative(root).string();
        struct stat status {};
        if (::lstat(entry.path().c_str(), &status) != 0)
            continue;
        const std::string mode = std::to_string(status.st_mode & 07777);
        if (S_ISLNK(status.st_mode)) {
            entries.push_back(relative + " -> " +
                              from_tree(fs::read_symlink(entry.path()).string(), root));
        } else if (S_ISDIR(status.st_mode)) {
            entries.push_back(relative + "/ " + mode);
        } else {
            const std::string contents = read_file(entry.path().string());
            entries.push_back(relative + " " + mode + " " + std::to_string(contents.size()) + " " +
                              std::to_string(std::hash<std::string>{}(contents)));
        }
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

inline std::string outcome_name(ExportOutcome outcome) {
    switch (outcome) {
    case ExportOutcome::done:
        return "done";
    case ExportOutcome::canceled:
        return "canceled";
    case ExportOutcome::invalid:
        return "invalid";
    case ExportOutcome::aborted:
        return "aborted";
    case ExportOutcome::stopped:
        return "stopped";
    case ExportOutcome::failed:
        return "failed";
    }
    return "?";
}

inline ExportRecord record_export(const ExportScenario& scenario, int writers) {
    TempTree tree;
    const std::string root = tree.path();
    const auto relative = [&root](const std::string& text) { return from_tree(text, root); };
    ExportRequest request = scenario.prepare(tree);
    request.writer_threads = writers;
    ExportRecord record;
    RecordingUi ui(scenario.answers);
    ui.hook = [&](const std::string& event, const std::string& text) {
        record.events.push_back(event + ": " + relative(text));
        if (scenario.hook)
            scenario.hook(ui, event, text);
    };
    const ExportResult result = run_export_job(request, ui);
    record.outcome = outcome_name(result.outcome);
    for (const NotExportedFile& file : result.left_out)
        record.left_out.push_back(std::to_string(static_cast<int>(file.reason)) + " " +
                                  file.stored_name + " " + relative(file.path));
    record.files_written = result.files_written;
    record.disk = disk_entries(root);
    return record;
}

} // namespace rux::test

#pragma once
// What a long job (merge, export) needs of whoever runs it: a window, a test, `rux` or the
// benchmark. One small interface; the jobs know nothing else of their caller.

#include <cstdint>
#include <string>

namespace rux {

enum class Icon { none, information, error };

/// The questions a job may put. A caller that answers without asking a person (`rux` with
/// --overwrite, a test) decides by the kind, never by the wording.
enum class QuestionKind {
    overwrite_target,        ///< the merge's target exists
    create_export_folder,    ///< the export folder does not exist yet
    replace_existing_file,   ///< an exported file's name is taken
    continue_after_damage,   ///< the container ended early; go on with zeros?
    seal_without_admin_slot, ///< the admin file is refused: seal with no admin slot?
    remove_stored_files,     ///< remove the chosen files from the container?
};

/// A question with what it is about. text and caption are the words a window shows.
struct Question {
    QuestionKind kind;
    std::string path; ///< the file or folder asked about; empty for continue_after_damage
    std::string text;
    std::string caption;
    Icon icon = Icon::none;

    /// The question of that kind about path, worded as the windows word it; reason is what
    /// seal_without_admin_slot tells (the admin file's refusal), and what
    /// remove_stored_files removes ("a.txt", "3 files").
    static Question about(QuestionKind kind, const std::string& path = {},
                          const std::string& reason = {});
};

/// Where value stands in [minimum, maximum], in whole percent (0 to 100, clamped), for any
/// 64-bit range: a text bar's number. An empty range counts as done.
int progress_percent(std::int64_t minimum, std::int64_t maximum, std::int64_t value);

class JobUi {
public:
    virtual ~JobUi() = default;
    /// The status line.
    virtual void set_status(const std::string& text) = 0;
    /// The progress bar's range and position.
    virtual void set_progress_range(std::int64_t minimum, std::int64_t maximum) = 0;
    virtual void set_progress_value(std::int64_t value) = 0;
    /// A box with only an OK button.
    virtual void show_message(const std::string& text, const std::string& caption, Icon icon) = 0;
    /// A box with Yes and No; true for Yes.
    virtual bool ask(const Question& question) = 0;
    /// Whether a person gave the last answer: not a default given without asking (no
    /// terminal to ask on), nor a No because a stop came while the question stood. A job
    /// keeps what only a person's choice may keep.
    virtual bool answered_by_person() const { return true; }
    /// Lets pending window events run. `frequent` marks calls from tight loops, which may be
    /// rate-limited.
    virtual void let_events_run(bool frequent) = 0;
    /// True once the job should end as soon as it safely can (a signal, a closing session).
    /// Jobs look at it where they let events run; what they leave is then as after a failure.
    virtual bool stop_requested() = 0;
};

} // namespace rux

#include "rux/job_ui.h"

namespace rux {

Question Question::about(QuestionKind kind, const std::string& path, const std::string& reason) {
    switch (kind) {
    case QuestionKind::overwrite_target:
        return {kind, path, path + " exists; overwrite?", "Overwrite?"};
    case QuestionKind::create_export_folder:
        return {kind, path, path + " is not an existing folder. Create it?", "Question"};
    case QuestionKind::replace_existing_file:
        return {kind, path, path + " exists; overwrite (No means don't touch it)?", "Exists"};
    case QuestionKind::continue_after_damage:
        return {kind, path, "Fatal Error: File corruption; continue?", "Error"};
    case QuestionKind::seal_without_admin_slot:
        return {kind, path,
                path + " would have no admin slot, so admin mode could not open it: " + reason +
                    "\r\nSeal it without an admin slot?",
                "No admin slot", Icon::error};
    case QuestionKind::remove_stored_files:
        return {kind, path,
                "Remove " + reason + " from " + path +
                    "?\r\nThe container is written again without them.",
                "Remove?"};
    }
    return {kind, path, {}, {}};
}

} // namespace rux

#include "rux/job_ui.h"

#include <algorithm>

namespace rux {

// In unsigned 64-bit steps: done * 100 would overflow once a range passes 2^57.
int progress_percent(std::int64_t minimum, std::int64_t maximum, std::int64_t value) {
    if (maximum <= minimum)
        return 100;
    const auto offset = [minimum](std::int64_t at) {
        return static_cast<std::uint64_t>(at) - static_cast<std::uint64_t>(minimum);
    };
    const std::uint64_t span = offset(maximum);
    const std::uint64_t done = value <= minimum ? 0 : value >= maximum ? span : offset(value);
    if (span <= UINT64_MAX / 100)
        return static_cast<int>(done * 100 / span);
    // The largest k whose share, k * span / 100 rounded up, done reaches.
    const auto share = [span](std::uint64_t k) {
        const std::uint64_t rest = k * (span % 100);
        return k * (span / 100) + rest / 100 + (rest % 100 != 0 ? 1 : 0);
    };
    int percent = 100;
    while (share(static_cast<std::uint64_t>(percent)) > done)
        --percent;
    return percent;
}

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

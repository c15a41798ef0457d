#include "container_editing.h"

#include "merge_job.h"
#include "rux/wipe.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

namespace rux {
namespace {

void tell(JobUi& ui, const std::string& text) {
    ui.set_status("Error: " + text);
    ui.show_message(text, "Error", Icon::error);
}

} // namespace

bool MergeJobEditor::write_again(const Change& change, JobUi& ui, ContainerKey& new_key) {
    ContainerFailure failure;
    std::unique_ptr<UnlockedContainer> base_container =
        open_unlocked(change.container_path, *change.key, failure);
    if (base_container && change.listed != nullptr &&
        !base_container->files().same_as(*change.listed))
        failure = {ContainerFailure::Problem::invalid,
                   "The container has changed since it was listed: unlock it again."};
    if (failure) {
        tell(ui, failure.message());
        return false;
    }
    // The container itself, not a link to it: the link stays and points to the new one.
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(change.container_path, error);
    MergeRequest request = rewrite_request(error ? change.container_path : real.string(),
                                           *base_container, change.password);
    // The files were chosen one by one: hidden ones too.
    for (const std::string& path : change.added)
        request.entries.push_back({path, "c"});
    request.include_hidden = true;
    const MergeBase base{base_container.get(), change.removed, false};
    request.base = &base;
    const MergeOutcome outcome = run_merge_job(request, ui);
    if (outcome.ending == MergeEnding::failed && !outcome.failure.empty())
        ui.show_message(outcome.failure, "Error", Icon::error);
    bool written = outcome.ending == MergeEnding::success;
    if (written) {
        // The new container's key: a sealed one's is new, and its password gives it.
        const auto locked = LockedContainer::open(change.container_path, failure);
        written = locked && !locked->unlock(request.password);
        if (written)
            new_key = locked->key();
        else
            tell(ui, "The container was written again but cannot be opened now: unlock it "
                     "again.");
    }
    wipe(request.password);
    // The file system gives a replaced container's blocks back when its last descriptor
    // closes, which for a large one takes a while: away from the window's thread.
    if (written) {
        try {
            std::thread([old = std::move(base_container)] {}).detach();
        } catch (const std::system_error&) {
            // No thread to be had: it closes here.
        }
    }
    return written;
}

} // namespace rux

#include "export_job.h"

#include "rux/byte_source.h"
#include "rux/container.h"
#include "rux/failure.h"
#include "rux/functions.h"
#include "rux/paths.h"
#include "rux/posix_file.h"
#include "rux/readers.h"
#include "rux/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace rux {
namespace {

bool is_link(int folder_fd, const char* name) {
    struct stat status {};
    return ::fstatat(folder_fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

// A folder opened as itself: a link in its place is never followed. -1 with errno, ELOOP for
// a link.
int open_folder(int parent_fd, const char* name) {
    const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOTDIR && is_link(parent_fd, name))
        errno = ELOOP;
    return fd;
}

bool is_folder_itself(int folder_fd, const std::string& name) {
    struct stat status {};
    return ::fstatat(folder_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(status.st_mode);
}

// One output file while it is written. Unless finished or kept, it is removed again, so a
// file that could not be completed does not stay behind looking whole.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Exclusive: an existing file or link named name in the folder gives EEXIST and is left
    // alone. 0 or the errno.
    [[nodiscard]] int create(int folder_fd, const std::string& name) {
        file_.reset(::openat(folder_fd, name.c_str(),
                             O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file_)
            return errno;
        folder_fd_ = folder_fd;
        name_ = name;
        return 0;
    }

    [[nodiscard]] int write_all(const std::uint8_t* data, std::size_t size) {
        return write_fully(file_.get(), data, size);
    }

    // Closing can be the first to report a full disk.
    [[nodiscard]] int finish() {
        if (const int error = file_.close())
            return error;
        name_.clear();
        return 0;
    }

    void keep() {
        file_.reset();
        name_.clear();
    }

    void discard() {
        file_.reset();
        if (!name_.empty())
            ::unlinkat(folder_fd_, name_.c_str(), 0);
        name_.clear();
    }

private:
    UniqueFd file_;
    int folder_fd_ = -1;
    std::string name_;
};

// The export folder, opened once by its path, and the folder the current file goes into,
// reached from it one real folder at a time: a folder swapped for a link while the job runs
// changes nothing, since no path is opened again.
class HeldFolders {
public:
    void hold_export_folder(UniqueFd folder) { root_ = std::move(folder); }
    int root() const { return root_.get(); }
    // The held folder at relative (below the export folder, "" for itself).
    bool holds(const std::string& relative) const {
        return path_ == relative && (relative.empty() || folder_.is_open());
    }
    int fd() const { return path_.empty() ? root_.get() : folder_.get(); }
    void hold(UniqueFd folder, std::string relative) {
        folder_ = std::move(folder);
        path_ = std::move(relative);
    }
    void close() {
        folder_.reset();
        path_.clear();
    }

private:
    UniqueFd root_;
    UniqueFd folder_;
    std::string path_;
};

// For each file whose stored name an earlier file has, that earlier file. Sorting hashes keeps
// it to 16 bytes a file while it runs, whatever the names.
std::unordered_map<std::size_t, std::size_t> earlier_same_names(const ContainerListing& listing,
                                                                std::size_t count) {
    std::vector<std::pair<std::size_t, std::size_t>> hashed(count);
    for (std::size_t k = 0; k < count; ++k)
        hashed[k] = {std::hash<std::string>{}(listing.file_name(k)), k};
    std::sort(hashed.begin(), hashed.end());
    std::unordered_map<std::size_t, std::size_t> earlier;
    for (std::size_t run = 0; run < count;) {
        std::size_t end = run + 1;
        while (end < count && hashed[end].first == hashed[run].first)
            ++end;
        // Within one hash, the indexes are in order: each file looks back for its name.
        for (std::size_t later = run + 1; later < end; ++later) {
            for (std::size_t before = later; before-- > run;) {
                if (listing.file_name(hashed[before].second) ==
                    listing.file_name(hashed[later].second)) {
                    earlier.emplace(hashed[later].second, hashed[before].second);
                    break;
                }
            }
        }
        run = end;
    }
    return earlier;
}

// Whether the run goes on after a step; when it ends, the step has set the outcome and said
// why.
enum class [[nodiscard]] Next{go_on, end};

// The folder of a file: held, refused (a link on the way), or failed with a reason.
struct FolderOutcome {
    bool link = false;
    Failure failure;
};

class ExportRun {
public:
    ExportRun(const ExportRequest& request, JobUi& ui)
        : request_(request), ui_(ui), buffer_(export_chunk_size),
          file_count_(request.listing.file_count()),
          earlier_same_name_(earlier_same_names(request.listing, file_count_)),
          made_here_(file_count_) {}

    ExportResult run() {
        if (prepare() == Next::go_on)
            export_files();
        result_.files_not_written = file_count_ - result_.files_written;
        return result_;
    }

private:
    Next prepare() {
        ui_.set_status("Checking stuff...");
        ui_.let_events_run(false);
        if (ui_.stop_requested())
            return stop();
        if (export_folder_is_full_path() == Next::end || export_folder_ready() == Next::end)
            return Next::end;
        if (request_.source != nullptr) {
            container_ = request_.source;
            if (request_.source_position == SourcePosition::at_body)
                return Next::go_on;
        } else if (const std::error_code error = own_container_.open(request_.container_path)) {
            return failed(Failure::system("Cannot open " + request_.container_path, error.value()));
        }
        return skip_header();
    }

    void export_files() {
        for (std::size_t k = 0; k < file_count_; ++k) {
            if (export_file(k) == Next::end)
                return;
        }
        // A container cut short is never reported as a clean export, even when the cut fell
        // in the last piece of the last file.
        if (short_read_ && continue_after_corruption() == Next::end)
            return;
        close_container();
        ui_.set_progress_value(0);
        ui_.set_status("Export done.");
        result_.outcome = ExportOutcome::done;
    }

    // An empty or relative folder would put the files wherever the program happens to run.
    Next export_folder_is_full_path() {
        const std::string& folder = request_.export_folder;
        if (!folder.empty() && folder.front() == '/')
            return Next::go_on;
        ui_.show_message(choose_export_folder_text, "Error", Icon::error);
        return cancel();
    }

    // Opened once, as itself: links above it are followed as in any path, but a link in its
    // own place is refused, since whoever may rename beside it could have swapped it in.
    Next export_folder_ready() {
        const std::string& folder = request_.export_folder;
        output_folder_ = join_path(folder, "");
        std::string path = folder;
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        UniqueFd held(open_folder(AT_FDCWD, path.c_str()));
        if (!held && (errno == ENOENT || errno == ENOTDIR)) {
            if (!ui_.ask(Question::about(QuestionKind::create_export_folder, folder)))
                return cancel();
            ui_.set_status("Creating folder...");
            // The folder itself too, so that it exists even when no file lands in it.
            if (const FolderFailure failure = make_folders(output_folder_))
                return failed(Failure::system("Cannot create folder " + failure.folder,
                                              failure.error.value()));
            held.reset(open_folder(AT_FDCWD, path.c_str()));
        }
        if (!held && errno == ELOOP)
            return failed(Failure("Cannot export into " + path +
                                  ": it is a link; choose the folder it points to."));
        if (!held)
            return failed(Failure::system("Cannot open folder " + path, errno));
        folders_.hold_export_folder(std::move(held));
        return Next::go_on;
    }

    Next skip_header() {
        const HeaderSkip skip = rux::skip_header(*container_);
        if (skip == HeaderSkip::body_next)
            return Next::go_on;
        if (skip == HeaderSkip::unreadable)
            return failed(container_read_failure());
        close_container();
        ui_.show_message(request_.container_path +
                             " is not a valid .rux file: cannot find DELIMITER & DELIMITER",
                         "Error", Icon::error);
        result_.outcome = ExportOutcome::invalid;
        return Next::end;
    }

    Next export_file(std::size_t k) {
        const std::string stored_name = request_.listing.file_name(k);
        const std::int64_t size = std::max<std::int32_t>(request_.listing.file_size(k), 0);
        // An empty file still needs a bar whose maximum stays above its minimum.
        ui_.set_progress_range(0, std::max<std::int64_t>(size, 1));
        ui_.set_progress_value(0);
        if (!is_safe_stored_name(stored_name))
            return refuse(stored_name, size);
        const std::string relative = stored_name_to_relative_path(stored_name);
        const std::string path = output_folder_ + relative;
        const FolderOutcome folder = open_folder_of(relative);
        if (folder.link)
            return refuse(stored_name, size);
        if (folder.failure)
            return failed(folder.failure);
        const std::string name = last_component(relative);
        ui_.set_status("Exporting " + path + "...");
        ui_.let_events_run(true);
        if (ui_.stop_requested())
            return stop();
        if (request_.same_name == SameName::keep_first && made_by_this_run(k)) {
            made_here_[k] = true;
            ui_.show_message(path + " is stored twice in the container; kept the first one.",
                             "Exists", Icon::information);
            return leave_untouched({stored_name, path, NotExportedReason::stored_twice}, size);
        }
        OutputFile output;
        int error = output.create(folders_.fd(), name);
        if (error == EEXIST) {
            if (is_folder_itself(folders_.fd(), name))
                return failed(Failure::system("Cannot write " + path, EISDIR));
            if (!ui_.ask(Question::about(QuestionKind::replace_existing_file, path)))
                return leave_untouched({stored_name, path, NotExportedReason::kept_existing}, size);
            // A link goes as a link: what it points to is never written.
            if (::unlinkat(folders_.fd(), name.c_str(), 0) != 0)
                return failed(Failure::system("Cannot replace " + path, errno));
            error = output.create(folders_.fd(), name);
        }
        if (error != 0)
            return failed(Failure::system("Cannot create " + path, error));
        made_here_[k] = true;
        return copy_contents(output, path, size);
    }

    // True when an earlier file of the same name was written, or left out for one that was.
    bool made_by_this_run(std::size_t k) const {
        const auto earlier = earlier_same_name_.find(k);
        return earlier != earlier_same_name_.end() && made_here_[earlier->second];
    }

    Next refuse(const std::string& stored_name, std::int64_t size) {
        const std::string text = stored_name + " is not a safe file name; ignore it";
        ui_.set_status(text);
        ui_.show_message(text, "Error", Icon::error);
        return leave_untouched({stored_name, {}, NotExportedReason::unsafe_name}, size);
    }

    // Moves past a file's bytes without writing them anywhere.
    Next leave_untouched(NotExportedFile file, std::int64_t size) {
        if (container_->skip(size) < size) {
            if (container_->error())
                return failed(container_read_failure());
            short_read_ = true;
        }
        result_.left_out.push_back(std::move(file));
        return Next::go_on;
    }

    Next copy_contents(OutputFile& output, const std::string& path, std::int64_t size) {
        for (std::int64_t offset = 0; offset < size;
             offset += static_cast<std::int64_t>(export_chunk_size)) {
            // The first piece follows the per-file check.
            if (offset > 0 && ui_.stop_requested())
                return stop();
            if (short_read_ && continue_after_corruption(&output) == Next::end)
                return Next::end;
            const auto length = static_cast<std::size_t>(std::min<std::int64_t>(
                static_cast<std::int64_t>(export_chunk_size), size - offset));
            if (!read_chunk(length))
                return failed(container_read_failure());
            swap_nibbles(buffer_.data(), length);
            if (const int error = output.write_all(buffer_.data(), length))
                return failed(Failure::system("Cannot write " + path, error));
            ui_.set_progress_value(offset);
        }
        if (const int error = output.finish())
            return failed(Failure::system("Cannot write " + path, error));
        ++result_.files_written;
        return Next::go_on;
    }

    // Bytes the container no longer has read as zeros; false only on a read error.
    [[nodiscard]] bool read_chunk(std::size_t length) {
        std::size_t filled = 0;
        while (filled < length) {
            const std::size_t got = container_->read(buffer_.data() + filled, length - filled);
            if (got == 0)
                break;
            filled += got;
        }
        if (container_->error())
            return false;
        if (filled < length) {
            std::memset(buffer_.data() + filled, 0, length - filled);
            short_read_ = true;
        }
        return true;
    }

    // Opens (making what is missing, outermost first) the folder of a file below the export
    // folder. A link on the way is never followed: it could lead the file anywhere.
    FolderOutcome open_folder_of(const std::string& relative) {
        const std::size_t slash = relative.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : relative.substr(0, slash);
        if (folders_.holds(folder))
            return {};
        folders_.close();
        UniqueFd fd;
        std::size_t begin = 0;
        while (begin < folder.size()) {
            const std::size_t end = std::min(folder.find('/', begin), folder.size());
            const std::string step = folder.substr(begin, end - begin);
            const std::string made = output_folder_ + folder.substr(0, end) + "/";
            UniqueFd next(open_or_make_folder(fd ? fd.get() : folders_.root(), step));
            if (!next) {
                if (errno == ELOOP)
                    return {true, {}};
                return {false, Failure::system("Cannot create folder " + made, errno)};
            }
            fd = std::move(next);
            begin = end + 1;
        }
        folders_.hold(std::move(fd), folder);
        return {};
    }

    // The folder name inside parent, made when missing; -1 with ELOOP for a link, ENOTDIR for
    // anything else standing there.
    static int open_or_make_folder(int parent, const std::string& name) {
        int fd = open_folder(parent, name.c_str());
        if (fd < 0 && errno == ENOENT) {
            if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)
                return -1;
            fd = open_folder(parent, name.c_str());
        }
        return fd;
    }

    // No keeps what was written so far, the current file's part included.
    Next continue_after_corruption(OutputFile* output = nullptr) {
        if (ui_.ask(Question::about(QuestionKind::continue_after_damage)))
            return Next::go_on;
        ui_.set_progress_value(0);
        close_container();
        if (output != nullptr)
            output->keep();
        ui_.set_status("Export aborted due to file corruption error.");
        result_.outcome = ExportOutcome::aborted;
        return Next::end;
    }

    Failure container_read_failure() const {
        return Failure::system("Cannot read " + request_.container_path,
                               container_->error().value());
    }

    // A source the caller handed in stays open: it is the caller's.
    void close_container() { own_container_.close(); }

    Next cancel() {
        ui_.set_status("Export canceled.");
        result_.outcome = ExportOutcome::canceled;
        return Next::end;
    }

    // The file being written goes with its OutputFile, as after a failure.
    Next stop() {
        close_container();
        ui_.set_progress_value(0);
        ui_.set_status(export_stopped_text);
        result_.outcome = ExportOutcome::stopped;
        return Next::end;
    }

    // Both files are closed before the user reads why; a partial output file is gone.
    Next failed(const Failure& failure) {
        close_container();
        ui_.set_status("Export failed.");
        ui_.show_message(failure.message(), "Error", Icon::error);
        result_.outcome = ExportOutcome::failed;
        return Next::end;
    }

    const ExportRequest& request_;
    JobUi& ui_;
    FileSource own_container_;
    ByteSource* container_ = &own_container_;
    std::vector<std::uint8_t> buffer_;
    std::size_t file_count_;
    std::unordered_map<std::size_t, std::size_t> earlier_same_name_;
    std::vector<bool> made_here_;
    std::string output_folder_;
    HeldFolders folders_;
    bool short_read_ = false;
    ExportResult result_;
};

} // namespace

ExportRequest export_request(const ContainerListing& listing, std::string container_path,
                             std::string export_folder) {
    ExportRequest request;
    request.container_path = std::move(container_path);
    request.listing = listing;
    request.export_folder = std::move(export_folder);
    return request;
}

ExportResult run_export_job(const ExportRequest& request, JobUi& ui) {
    return ExportRun(request, ui).run();
}

} // namespace rux

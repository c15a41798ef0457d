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
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace rux {
namespace {

bool is_existing_folder(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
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
    // alone.
    int create(int folder_fd, const std::string& name) {
        file_.reset(::openat(folder_fd, name.c_str(),
                             O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file_)
            return errno;
        folder_fd_ = folder_fd;
        name_ = name;
        return 0;
    }

    int write_all(const std::uint8_t* data, std::size_t size) {
        return write_fully(file_.get(), data, size);
    }

    // Closing can be the first to report a full disk.
    int finish() {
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

// The folder the current file goes into, held open so that the file is created in it by
// name: each step from the export folder down was a real folder, never a link.
class OpenFolder {
public:
    bool holds(const std::string& path) const { return folder_.is_open() && path_ == path; }
    int fd() const { return folder_.get(); }
    void hold(UniqueFd folder, std::string path) {
        folder_ = std::move(folder);
        path_ = std::move(path);
    }
    void close() { folder_.reset(); }

private:
    UniqueFd folder_;
    std::string path_;
};

enum class Step { next, stop };

// Why a folder on the way to a file could not be had.
enum class FolderProblem { none, link, failure };

class ExportRun {
public:
    ExportRun(const ExportRequest& request, JobUi& ui)
        : request_(request), ui_(ui), buffer_(export_chunk_size),
          file_count_(request.listing.file_count()) {}

    ExportResult run() {
        ui_.set_status("Checking stuff...");
        ui_.let_events_run(false);
        if (!export_folder_is_full_path() || !export_folder_ready() || !open_container() ||
            !skip_header()) {
            result_.files_not_written = static_cast<int>(file_count_);
            return result_;
        }
        for (std::size_t k = 0; k < file_count_; ++k) {
            if (export_file(k) == Step::stop) {
                result_.files_not_written += static_cast<int>(file_count_ - k);
                return result_;
            }
        }
        // A container cut short is never reported as a clean export, even when the cut fell
        // in the last piece of the last file.
        if (short_read_ && !continue_after_corruption())
            return result_;
        container_.close();
        ui_.set_progress_value(0);
        ui_.set_status("Export done.");
        result_.outcome = ExportOutcome::done;
        return result_;
    }

private:
    // An empty or relative folder would put the files wherever the program happens to run.
    bool export_folder_is_full_path() {
        const std::string& folder = request_.export_folder;
        if (!folder.empty() && folder.front() == '/')
            return true;
        ui_.show_message(choose_export_folder_text, "Error", Icon::error);
        cancel();
        return false;
    }

    bool export_folder_ready() {
        const std::string& folder = request_.export_folder;
        output_folder_ = join_path(folder, "");
        if (is_existing_folder(folder))
            return true;
        if (!ui_.ask(Question::about(QuestionKind::create_export_folder, folder))) {
            cancel();
            return false;
        }
        ui_.set_status("Creating folder...");
        // The folder itself too, so that it exists even when no file lands in it.
        return folders_made(output_folder_);
    }

    bool open_container() {
        if (const std::error_code error = container_.open(request_.container_path)) {
            fail("Cannot open " + request_.container_path + ": " + error.message());
            return false;
        }
        return true;
    }

    bool skip_header() {
        const HeaderSkip skip = rux::skip_header(container_);
        if (skip == HeaderSkip::body_next)
            return true;
        if (skip == HeaderSkip::unreadable) {
            fail(container_read_failure());
            return false;
        }
        container_.close();
        ui_.show_message(request_.container_path +
                             " is not a valid .rux file: cannot find DELIMITER & DELIMITER",
                         "Error", Icon::error);
        result_.outcome = ExportOutcome::invalid;
        return false;
    }

    Step export_file(std::size_t k) {
        const std::string stored_name = request_.listing.file_name(k);
        const std::int64_t size = std::max<std::int32_t>(request_.listing.file_size(k), 0);
        // An empty file still needs a bar whose maximum stays above its minimum.
        ui_.set_progress_range(0, std::max<std::int64_t>(size, 1));
        ui_.set_progress_value(0);
        if (!is_safe_stored_name(stored_name))
            return refuse(stored_name, size);
        const std::string relative = stored_name_to_relative_path(stored_name);
        const std::string path = output_folder_ + relative;
        const FolderProblem problem = open_folder_of(relative);
        if (problem == FolderProblem::link)
            return refuse(stored_name, size);
        if (problem == FolderProblem::failure)
            return Step::stop;
        const std::string name = last_component(relative);
        ui_.set_status("Exporting " + path + "...");
        ui_.let_events_run(true);
        OutputFile output;
        int error = output.create(folder_.fd(), name);
        if (error == EEXIST) {
            if (is_folder_itself(folder_.fd(), name))
                return fail("Cannot write " + path + ": " + system_reason(EISDIR));
            if (!ui_.ask(Question::about(QuestionKind::replace_existing_file, path)))
                return leave_untouched(size);
            // A link goes as a link: what it points to is never written.
            if (::unlinkat(folder_.fd(), name.c_str(), 0) != 0)
                return fail("Cannot replace " + path + ": " + system_reason(errno));
            error = output.create(folder_.fd(), name);
        }
        if (error != 0)
            return fail("Cannot create " + path + ": " + system_reason(error));
        return copy_contents(output, path, size);
    }

    Step refuse(const std::string& stored_name, std::int64_t size) {
        const std::string text = stored_name + " is not a safe file name; ignore it";
        ui_.set_status(text);
        ui_.show_message(text, "Error", Icon::error);
        return leave_untouched(size);
    }

    // Moves past a file's bytes without writing them anywhere.
    Step leave_untouched(std::int64_t size) {
        if (container_.skip(size) < size) {
            if (container_.error())
                return fail(container_read_failure());
            short_read_ = true;
        }
        ++result_.files_not_written;
        return Step::next;
    }

    Step copy_contents(OutputFile& output, const std::string& path, std::int64_t size) {
        for (std::int64_t offset = 0; offset < size;
             offset += static_cast<std::int64_t>(export_chunk_size)) {
            if (short_read_ && !continue_after_corruption(&output))
                return Step::stop;
            const auto length = static_cast<std::size_t>(std::min<std::int64_t>(
                static_cast<std::int64_t>(export_chunk_size), size - offset));
            if (!read_chunk(length)) {
                output.discard();
                return fail(container_read_failure());
            }
            swap_nibbles(buffer_.data(), length);
            if (const int error = output.write_all(buffer_.data(), length))
                return write_failure(output, path, error);
            ui_.set_progress_value(offset);
        }
        if (const int error = output.finish())
            return write_failure(output, path, error);
        return Step::next;
    }

    Step write_failure(OutputFile& output, const std::string& path, int error) {
        output.discard();
        return fail("Cannot write " + path + ": " + system_reason(error));
    }

    // Bytes the container no longer has read as zeros; false only on a read error.
    bool read_chunk(std::size_t length) {
        std::size_t filled = 0;
        while (filled < length) {
            const std::size_t got = container_.read(buffer_.data() + filled, length - filled);
            if (got == 0)
                break;
            filled += got;
        }
        if (container_.error())
            return false;
        if (filled < length) {
            std::memset(buffer_.data() + filled, 0, length - filled);
            short_read_ = true;
        }
        return true;
    }

    // Opens (making what is missing, outermost first) the folder of a file below the export
    // folder. A link on the way is never followed: it could lead the file anywhere.
    FolderProblem open_folder_of(const std::string& relative) {
        const std::size_t slash = relative.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : relative.substr(0, slash);
        if (folder_.holds(folder))
            return FolderProblem::none;
        folder_.close();
        UniqueFd fd(::open(output_folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd) {
            fail("Cannot open folder " + output_folder_ + ": " + system_reason(errno));
            return FolderProblem::failure;
        }
        std::size_t begin = 0;
        while (begin < folder.size()) {
            const std::size_t end = std::min(folder.find('/', begin), folder.size());
            const std::string step = folder.substr(begin, end - begin);
            const std::string made = output_folder_ + folder.substr(0, end) + "/";
            UniqueFd next(open_or_make_folder(fd.get(), step));
            if (!next) {
                if (errno == ELOOP)
                    return FolderProblem::link;
                fail("Cannot create folder " + made + ": " + system_reason(errno));
                return FolderProblem::failure;
            }
            fd = std::move(next);
            begin = end + 1;
        }
        folder_.hold(std::move(fd), folder);
        return FolderProblem::none;
    }

    // The folder name inside parent, made when missing; -1 with ELOOP for a link, ENOTDIR for
    // anything else standing there.
    static int open_or_make_folder(int parent, const std::string& name) {
        constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int fd = ::openat(parent, name.c_str(), flags);
        if (fd < 0 && errno == ENOENT) {
            if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)
                return -1;
            fd = ::openat(parent, name.c_str(), flags);
        }
        if (fd < 0 && errno == ENOTDIR) {
            struct stat status {};
            if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(status.st_mode))
                errno = ELOOP;
            else
                errno = ENOTDIR;
        }
        return fd;
    }

    bool folders_made(const std::string& path) {
        const FolderFailure failure = make_folders(path);
        if (!failure)
            return true;
        fail("Cannot create folder " + failure.folder + ": " + failure.error.message());
        return false;
    }

    // No keeps what was written so far, the current file's part included.
    bool continue_after_corruption(OutputFile* output = nullptr) {
        if (ui_.ask(Question::about(QuestionKind::continue_after_damage)))
            return true;
        ui_.set_progress_value(0);
        container_.close();
        if (output != nullptr)
            output->keep();
        ui_.set_status("Export aborted due to file corruption error.");
        result_.outcome = ExportOutcome::aborted;
        return false;
    }

    std::string container_read_failure() const {
        return "Cannot read " + request_.container_path + ": " + container_.error().message();
    }

    void cancel() {
        ui_.set_status("Export canceled.");
        result_.outcome = ExportOutcome::canceled;
    }

    // Both files are closed before the user reads why; a partial output file is gone.
    Step fail(const std::string& message) {
        container_.close();
        ui_.set_status("Export failed.");
        ui_.show_message(message, "Error", Icon::error);
        result_.outcome = ExportOutcome::failed;
        return Step::stop;
    }

    const ExportRequest& request_;
    JobUi& ui_;
    FileSource container_;
    std::vector<std::uint8_t> buffer_;
    std::size_t file_count_;
    std::string output_folder_;
    OpenFolder folder_;
    bool short_read_ = false;
    ExportResult result_;
};

} // namespace

ExportResult run_export_job(const ExportRequest& request, JobUi& ui) {
    return ExportRun(request, ui).run();
}

} // namespace rux

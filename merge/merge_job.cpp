#include "merge_job.h"

#include "admin_password.h"
#include "container_output.h"
#include "container_writer.h"
#include "file_reader.h"
#include "merge_fields.h"
#include "path_index.h"
#include "rux/application.h"
#include "rux/container.h"
#include "rux/cp1252.h"
#include "rux/enumeration.h"
#include "rux/failure.h"
#include "rux/paths.h"
#include "rux/sealed/format.h"
#include "rux/sealed/keyed_hash.h"
#include "rux/wipe.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unordered_set>
#include <utility>
#include <vector>

namespace rux {
namespace {

const std::string status_start = "Start merging...";
const std::string status_converting = "Converting/Encrypting...";
const std::string status_success = "File merge success";
const std::string status_rewritten = "The container was written again.";
const std::string status_denied = "Overwrite denied; operation failed";
const std::string status_stopped = "Stopped; nothing was written.";
const std::string status_stopped_output = "Stopped; the output is incomplete.";
const std::string caption_error = "Error";
const std::string nothing_to_merge = "impossible in merge_form: UBound(fnarr) < 1";
const std::string status_reading_back = "Reading the container back before the originals go...";
const std::string status_removing = "Removing the originals...";
const std::string status_no_admin_slot = "Not sealed without an admin slot; nothing was written.";
// The base's kept files go from its body to the writer in pieces of this size.
constexpr std::size_t base_piece_size = std::size_t{128} << 10;
// The names that a failure for names already stored lists before "and N more".
constexpr std::size_t names_listed = 5;

// One accepted file, kept small: a walk may accept hundreds of thousands. The stored name is
// the path from name_start on, with "\" between folders. size 0 marks a file left out after
// the listing.
struct Record {
    std::string path;
    std::uint32_t name_start = 0;
    std::int64_t size = 0;
};

std::string stored_name_utf8(std::string_view path, std::size_t name_start) {
    std::string name(path.substr(name_start));
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

// fnarr, with an index beside it that says in constant time whether a path is in it.
class AcceptedFiles {
public:
    bool contains(std::string_view path) const { return index_.contains(path); }
    void add(Record record) {
        records_.push_back(std::move(record));
        index_.add(static_cast<std::uint32_t>(records_.size() - 1), records_.back().path,
                   records_.size());
    }
    bool empty() const { return records_.empty(); }
    std::deque<Record>& records() { return records_; }
    const std::deque<Record>& records() const { return records_; }

private:
    struct PathOf {
        const std::deque<Record>* records;
        std::string_view operator()(std::uint32_t i) const { return (*records)[i].path; }
    };
    std::deque<Record> records_;
    PathIndex<PathOf> index_{PathOf{&records_}};
};

// Later records whose stored name an earlier stored record already has. Sorting record
// numbers by name costs four bytes a file, and only once.
std::vector<NameStoredTwice> names_stored_twice(const std::deque<Record>& records) {
    std::vector<std::uint32_t> order;
    for (std::uint32_t i = 0; i < records.size(); ++i) {
        if (records[i].size > 0)
            order.push_back(i);
    }
    // "/" becomes "\" in every stored name alike and neither occurs otherwise, so the paths'
    // tails compare as the stored names do.
    const auto name_of = [&](std::uint32_t i) {
        return std::string_view(records[i].path).substr(records[i].name_start);
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return name_of(a) < name_of(b); });
    std::vector<std::pair<std::uint32_t, std::uint32_t>> repeats; // later, first
    for (std::size_t k = 1, first = 0; k < order.size(); ++k) {
        if (name_of(order[k]) != name_of(order[first]))
            first = k;
        else
            repeats.emplace_back(order[k], order[first]);
    }
    std::sort(repeats.begin(), repeats.end());
    std::vector<NameStoredTwice> result;
    for (const auto& [later, first] : repeats) {
        const Record& record = records[later];
        result.push_back(
            {stored_name_utf8(record.path, record.name_start), records[first].path, record.path});
    }
    return result;
}

std::string trimmed_spaces(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

int hide_flags(const MergeRequest& request) {
    return (request.hide_name ? hide_name : 0) | (request.hide_count ? hide_count : 0) |
           (request.hide_names ? hide_names : 0) | (request.hide_sizes ? hide_sizes : 0);
}

// Where the stored name starts in a listed path, or nothing when it cannot be stored: "\"
// would read as a folder, a name that unpacking refuses (a control character) would be packed
// only to be lost, and the kind has rules of its own.
std::optional<std::uint32_t> name_start_of(const std::string& path, const SplitEntry& split,
                                           bool recursive, const KindRules& rules) {
    const std::size_t start = recursive ? split.folder.size() + 1 : path.rfind('/') + 1;
    const std::string_view name = std::string_view(path).substr(start);
    if (start > UINT32_MAX || name.find('\\') != std::string_view::npos)
        return std::nullopt;
    const std::string stored = stored_name_utf8(path, start);
    if (!is_safe_stored_name(stored) || !rules.can_store_name(stored))
        return std::nullopt;
    return static_cast<std::uint32_t>(start);
}

class MergeRun {
public:
    MergeRun(const MergeRequest& request, JobUi& ui)
        : request_(request), ui_(ui),
          kind_(request.seal ? ContainerKind::sealed : ContainerKind::scrambled),
          rules_(kind_rules(kind_)), folder_(request.target_path) {}
    MergeRun(const MergeRun&) = delete;
    MergeRun& operator=(const MergeRun&) = delete;
    // The job's copies of the password are overwritten before their memory is given back.
    ~MergeRun() { wipe(password_); }

    MergeOutcome run() {
        Failure failure;
        try {
            failure = run_steps();
        } catch (const std::bad_alloc&) {
            failure = Failure::system("out of memory", ENOMEM);
        }
        if (failure.is_stop()) {
            ui_.set_status(outcome_.left == WhatIsLeft::incomplete_output ? status_stopped_output
                                                                          : status_stopped);
            outcome_.ending = MergeEnding::stopped;
        } else if (failure) {
            outcome_.ending = MergeEnding::failed;
            outcome_.failure = failure.message();
            if (replacing_)
                outcome_.failure += "; " + request_.target_path + " is unchanged";
            ui_.set_status("Error: " + outcome_.failure);
        }
        if (outcome_.ending == MergeEnding::success)
            outcome_.left = WhatIsLeft::nothing;
        return outcome_;
    }

private:
    bool to_descriptor() const { return request_.output_fd >= 0; }
    DiskInterface& disk() const { return request_.disk ? *request_.disk : real_disk(); }

    // The temporary file is looked at only when a listed file has its name, so a walk of
    // its folder costs no examination per file.
    bool is_output(const std::string& path) const {
        if (!output_identity_ || (!output_name_.empty() && last_component(path) != output_name_))
            return false;
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 &&
               std::pair(info.st_dev, info.st_ino) == *output_identity_;
    }

    // Fills outcome_.ending for every ending but a failure or a stop.
    Failure run_steps() {
        // What went to a descriptor cannot be read back before the originals go.
        if (to_descriptor() && request_.remove_sources)
            return Failure("the originals cannot be removed when the container is not a file");
        if (request_.base != nullptr && (to_descriptor() || request_.remove_sources))
            return Failure("a container is rewritten only in place");
        if (!to_descriptor()) {
            if (Failure failure = check_target())
                return failure;
            if (outcome_.ending == MergeEnding::declined)
                return {};
        } else if (struct stat info{};
                   ::fstat(request_.output_fd, &info) == 0 && S_ISREG(info.st_mode)) {
            output_identity_ = std::pair(info.st_dev, info.st_ino);
        }
        if (Failure failure = check_admin_slot())
            return failure;
        if (outcome_.ending == MergeEnding::declined)
            return {};
        ui_.set_status(status_start);
        if (Failure failure = pause(false))
            return failure;
        if (Failure failure = encode_texts())
            return failure;
        // Made before the listing, so a target folder that cannot take it is reported before
        // the listing's boxes are clicked through; the walk passes it over.
        if (!to_descriptor()) {
            if (Failure failure = create_temporary())
                return failure;
        }
        bool target_listed = false;
        if (Failure failure = list_entries(target_listed))
            return failure;
        if (target_listed) {
            outcome_.ending = MergeEnding::close_dialog;
            return {};
        }
        if (request_.base != nullptr) {
            if (accepted_.empty() && !request_.entries.empty())
                return Failure("nothing to add");
            if (Failure failure = check_names_in_base())
                return failure;
            return write_container();
        }
        if (accepted_.empty()) {
            ui_.show_message(nothing_to_merge, application_title, Icon::none);
            outcome_.ending = MergeEnding::close_dialog;
            return {};
        }
        return write_container();
    }

    // Step 1: the overwrite question and the checks that come with it.
    Failure check_target() {
        const std::string& target = request_.target_path;
        // Without a folder the temporary file has no place; refuse before anything changes.
        // (The fields' check refuses every path that is not a full one.)
        if (target.find('/') == std::string::npos)
            return Failure(save_to_full_path_text);
        bool exists = false;
        if (Failure failure = folder_.target_exists(exists))
            return failure;
        if (!exists)
            return {};
        // A rewrite replaces its own container: that was what the user asked for.
        const bool replace = request_.assume_overwrite || request_.base != nullptr ||
                             ui_.ask(Question::about(QuestionKind::overwrite_target, target));
        outcome_.left = WhatIsLeft::old_target;
        if (!replace) {
            ui_.set_status(status_denied);
            outcome_.ending = MergeEnding::declined;
            return {};
        }
        // Replaced only by the finished container's rename, so it survives every failure and
        // stop before that.
        if (Failure failure = folder_.check_replaceable())
            return failure;
        replacing_ = true;
        return {};
    }

    // An admin file that exists but is refused would leave the container without an admin
    // slot, which admin mode then cannot open: that is asked, never done without a word.
    Failure check_admin_slot() {
        if (kind_ != ContainerKind::sealed)
            return {};
        admin_key_ = admin_password::public_key();
        if (admin_key_)
            return {};
        const Failure refused = admin_password::refusal();
        if (!refused)
            return {};
        std::string reason = refused.message();
        reason.front() =
            static_cast<char>(std::tolower(static_cast<unsigned char>(reason.front())));
        if (ui_.ask(Question::about(QuestionKind::seal_without_admin_slot, request_.target_path,
                                    reason))) {
            outcome_.without_admin_slot = reason;
            return {};
        }
        ui_.set_status(status_no_admin_slot);
        outcome_.ending = MergeEnding::declined;
        return {};
    }

    Failure create_temporary() {
        auto temporary = std::make_unique<TemporaryFileOutput>(folder_, replacing_, disk());
        if (Failure failure = temporary->create())
            return failure;
        if (struct stat info{}; ::lstat(temporary->path().c_str(), &info) == 0) {
            output_identity_ = std::pair(info.st_dev, info.st_ino);
            output_name_ = last_component(temporary->path());
        }
        output_ = std::move(temporary);
        return {};
    }

    void open_output() {
        if (to_descriptor()) {
            output_ = std::make_unique<DescriptorOutput>(request_.output_fd, request_.target_path,
                                                         disk());
            // From the first byte on, what the output received cannot be taken back.
            outcome_.left = WhatIsLeft::incomplete_output;
        }
    }

    // Lets window events run; a stop request seen there ends the job.
    Failure pause(bool frequent) {
        ui_.let_events_run(frequent);
        return ui_.stop_requested() ? Failure::stop() : Failure();
    }

    Failure encode_texts() {
        if (Failure failure = rules_.encode_text(request_.password, password_))
            return failure;
        return rules_.encode_text(request_.name, name_);
    }

    void leave_out(std::string path, LeftOutReason reason, int error_number = 0) {
        LeftOutFile file{std::move(path), reason, error_number};
        if (reason == LeftOutReason::too_large)
            file.largest_size = rules_.largest_file();
        const std::string text = notice_of(file);
        ui_.set_status(text);
        ui_.show_message(text, caption_error, Icon::error);
        outcome_.left_out.push_back(std::move(file));
    }

    Failure list_entries(bool& target_listed) {
        const std::string target = trimmed_spaces(request_.target_path);
        FoundFiles found;
        bool stop = false;
        const auto on_file_found = [&] {
            stop = stop || pause(true);
            return !stop;
        };
        for (const QueueEntry& entry : request_.entries) {
            const bool recursive = entry.tag == "r";
            if (!recursive && entry.tag != "c")
                continue;
            const SplitEntry split = split_entry(entry.text);
            found.reset();
            if (recursive)
                list_files_recursive(found, split.folder, split.pattern, on_file_found,
                                     request_.include_hidden);
            else
                list_files(found, split.folder, split.pattern, request_.include_hidden);
            if (stop)
                return Failure::stop();
            outcome_.hidden_left_out.add(found.hidden);
            for (UnreadablePath& unreadable : found.unreadable)
                leave_out(std::move(unreadable.path), LeftOutReason::unreadable,
                          unreadable.error_number);
            target_listed = !accept_found(found, split, recursive, target);
            if (target_listed)
                return {};
        }
        // The caller tells of them once, in its own words, not a box for each.
        if (const std::string notice = hidden_notice(outcome_.hidden_left_out); !notice.empty())
            ui_.set_status(notice);
        return {};
    }

    // False when the target is among the listed files.
    bool accept_found(FoundFiles& found, const SplitEntry& split, bool recursive,
                      const std::string& target) {
        for (std::size_t i = 1; i < found.paths.size(); ++i) {
            std::string& path = found.paths[i];
            const std::int64_t size = found.sizes[i];
            if (!to_descriptor() && trimmed_spaces(path) == target) {
                ui_.show_message("Fatal error: one of the files waiting to be merged is the same"
                                 "\r\nas the target file.",
                                 "Fatal Error", Icon::error);
                return false;
            }
            // The output itself, when it is a file the queue covers: silently, as the job's own
            // temporary file would be.
            if (is_output(path) || !acceptable_size(path, size) || accepted_.contains(path))
                continue;
            const auto name_start = name_start_of(path, split, recursive, rules_);
            if (!name_start) {
                leave_out(std::move(path), LeftOutReason::unstorable_name);
                continue;
            }
            accepted_.add({std::move(path), *name_start, size});
        }
        return true;
    }

    bool acceptable_size(const std::string& path, std::int64_t size) {
        if (size < 1)
            leave_out(path, LeftOutReason::empty);
        else if (size > rules_.largest_file())
            leave_out(path, LeftOutReason::too_large);
        return size >= 1 && size <= rules_.largest_file();
    }

    // The base's files that stay: not removed, and not replaced by a queued file of their
    // name. A name already stored fails the rewrite unless replacing was asked for.
    Failure check_names_in_base() {
        const StoredFiles& files = request_.base->container->files();
        base_removed_.assign(files.count(), false);
        for (const std::size_t i : request_.base->removed) {
            if (i < base_removed_.size())
                base_removed_[i] = true;
        }
        std::unordered_set<std::string> added;
        for (const Record& record : accepted_.records())
            added.insert(stored_name_utf8(record.path, record.name_start));
        for (std::size_t i = 0; i < files.count() && !added.empty(); ++i) {
            if (base_removed_[i] || !added.contains(files.name(i)))
                continue;
            if (request_.base->replace_names) {
                base_removed_[i] = true;
                ++outcome_.files_replaced;
            } else {
                outcome_.names_in_base.push_back(files.name(i));
            }
        }
        const std::vector<std::string>& taken = outcome_.names_in_base;
        if (taken.empty())
            return {};
        std::string text =
            taken.size() == 1 ? taken.front() + " is" : std::to_string(taken.size()) + " files are";
        text += " in the container already";
        if (taken.size() > 1) {
            for (std::size_t i = 0; i < taken.size() && i < names_listed; ++i)
                text += (i == 0 ? ": " : ", ") + taken[i];
            if (taken.size() > names_listed)
                text += ", ...";
        }
        return Failure(text);
    }

    // The base's kept files, from its body as it is read (a sealed one's verified on the way,
    // its end too), in their order.
    Failure copy_base(ContainerWriter& writer) {
        UnlockedContainer& base = *request_.base->container;
        const StoredFiles& files = base.files();
        ContainerBody* body = nullptr;
        if (const ContainerFailure failure = base.open_body(body))
            return Failure(failure.message(), failure.error_number());
        const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(base_piece_size);
        for (std::size_t i = 0; i < files.count(); ++i) {
            std::uint64_t left = files.size(i);
            if (base_removed_[i]) {
                if (Failure failure = whole_base_read(body->skip(left)))
                    return failure;
                continue;
            }
            while (left > 0) {
                const auto count =
                    static_cast<std::size_t>(std::min<std::uint64_t>(left, base_piece_size));
                if (Failure failure = whole_base_read(body->read({buffer.get(), count})))
                    return failure;
                if (Failure failure = writer.append({buffer.get(), count}))
                    return failure;
                left -= count;
                if (Failure failure = pause(true))
                    return failure;
            }
            if (request_.after_base_file)
                request_.after_base_file(i);
        }
        return whole_base_read(body->finish());
    }

    // Only whole bytes go into the new container: a base cut short is not completed with
    // zeros, and damage fails the rewrite.
    Failure whole_base_read(const BodyRead& read) const {
        switch (read.status) {
        case BodyRead::Status::whole:
            return {};
        case BodyRead::Status::cut_short:
            return Failure(request_.base->container->name() + " ends before its last file");
        case BodyRead::Status::damaged:
        case BodyRead::Status::failed:
            break;
        }
        return read.failure;
    }

    bool kept_in_base(std::size_t i) const { return !base_removed_[i]; }

    Failure write_container() {
        auto& records = accepted_.records();
        std::int64_t body_length = 0;
        for (const Record& record : records)
            body_length += record.size;
        const StoredFiles* base_files =
            request_.base != nullptr ? &request_.base->container->files() : nullptr;
        std::size_t base_kept = 0;
        if (base_files != nullptr) {
            for (std::size_t i = 0; i < base_files->count(); ++i) {
                if (kept_in_base(i)) {
                    body_length += static_cast<std::int64_t>(base_files->size(i));
                    ++base_kept;
                }
            }
        }

        open_output();
        ContainerOutput* output = output_.get();
        ui_.set_status(status_converting);
        if (Failure failure = pause(false))
            return failure;
        PieceWritten piece_written = [this](std::int64_t piece_start) {
            ui_.set_progress_value(piece_start);
            return pause(true);
        };
        const auto writer = make_container_writer(
            kind_, *output, std::move(piece_written), [this] { return pause(true); },
            admin_password::public_key());
        HeaderFields fields{password_, hide_flags(request_), name_};
        const std::unique_ptr<std::string, void (*)(std::string*)> wipe_fields(
            &fields.password, [](std::string* text) { wipe(*text); });
        const KindRules& rules = rules_;
        const Records stored = [this, &records, &rules, base_files](const RecordVisitor& visit) {
            for (std::size_t i = 0; base_files != nullptr && i < base_files->count(); ++i) {
                if (kept_in_base(i))
                    visit(rules.stored_name(base_files->name(i)),
                          static_cast<std::int64_t>(base_files->size(i)));
            }
            for (const Record& record : records) {
                if (record.size > 0)
                    visit(rules.stored_name(stored_name_utf8(record.path, record.name_start)),
                          record.size);
            }
        };
        ui_.set_progress_range(0, writer->planned_length(fields, stored, body_length));
        // Reading starts now, beside the header's writing; any change made to the files
        // until this moment is what every file is found with.
        FileReader reader(
            records.size(),
            [&records](std::size_t i) -> const std::string& { return records[i].path; },
            {.threads = request_.reader_threads, .largest_file = rules_.largest_file()});
        if (Failure failure = writer->begin(fields, stored))
            return failure;
        if (base_files != nullptr) {
            if (Failure failure = copy_base(*writer))
                return failure;
        }
        bool changed = false;
        for (Record& record : records) {
            if (Failure failure = copy_file(record, reader, *writer, changed))
                return failure;
        }
        if (changed && base_files == nullptr &&
            std::none_of(records.begin(), records.end(),
                         [](const Record& r) { return r.size > 0; })) {
            ui_.show_message(nothing_to_merge, application_title, Icon::none);
            outcome_.ending = MergeEnding::close_dialog;
            return {};
        }
        if (Failure failure = writer->finish(fields, stored, changed))
            return failure;
        if (Failure failure = output->finish())
            return failure;
        if (request_.remove_sources) {
            if (Failure failure = move_into_container())
                return failure;
        }
        ui_.set_progress_value(0);
        if (base_files != nullptr) {
            // The caller says what changed, in its own words.
            ui_.set_status(status_rewritten);
        } else {
            ui_.set_status(status_success);
            ui_.show_message(status_success, "Success", Icon::information);
        }
        outcome_.ending = MergeEnding::success;
        outcome_.files_stored =
            base_kept +
            static_cast<std::size_t>(std::count_if(records.begin(), records.end(),
                                                   [](const Record& r) { return r.size > 0; }));
        outcome_.names_stored_twice = names_stored_twice(records);
        return {};
    }

    // Copies one listed file as it is now. changed is set when its record had to change: it
    // vanished, emptied, grew too large (left out) or has another length (stored as it is now).
    Failure copy_file(Record& record, FileReader& reader, ContainerWriter& writer, bool& changed) {
        if (Failure failure = pause(true))
            return failure;
        const FileStart start = reader.next_file();
        switch (start.state) {
        case FileStart::State::failed:
            return start.failure;
        case FileStart::State::vanished:
            return leave_out_after_listing(record, LeftOutReason::vanished, writer, changed);
        case FileStart::State::empty:
            return leave_out_after_listing(record, LeftOutReason::empty, writer, changed);
        case FileStart::State::too_large:
            return leave_out_after_listing(record, LeftOutReason::too_large, writer, changed);
        case FileStart::State::readable:
            break;
        }
        if (start.size != record.size) {
            if (Failure failure = record_changed(record, writer))
                return failure;
            changed = true;
        }
        for (std::int64_t remaining = start.size; remaining > 0;) {
            std::span<const std::uint8_t> bytes;
            if (Failure failure = reader.next_chunk(bytes))
                return failure;
            if (request_.remove_sources)
                packed_hash_.add(bytes);
            if (Failure failure = writer.append(bytes))
                return failure;
            remaining -= static_cast<std::int64_t>(bytes.size());
        }
        record.size = start.size;
        // What removing the original later checks it against.
        if (request_.remove_sources)
            packed_.push_back({record.path, record.name_start - std::size_t{1}, start.identity,
                               packed_hash_.finish(),
                               stored_name_utf8(record.path, record.name_start)});
        return {};
    }

    Failure leave_out_after_listing(Record& record, LeftOutReason reason,
                                    const ContainerWriter& writer, bool& changed) {
        if (Failure failure = record_changed(record, writer))
            return failure;
        leave_out(record.path, reason);
        record.size = 0;
        changed = true;
        return {};
    }

    // A listed file changed between the listing and its turn, so its record, written already,
    // no longer tells the truth. A writer that can correct its header does so at the end; one
    // that cannot (the output cannot be rewritten, or the kind is sealed) cannot make the
    // container whole, and the job fails rather than pad or cut the file. A sealed container
    // is not started again either: a file that keeps changing would never let it end.
    Failure record_changed(const Record& record, const ContainerWriter& writer) const {
        if (writer.can_correct_records())
            return {};
        if (to_descriptor())
            return Failure(record.path + " changed after it was listed; " + request_.target_path +
                           " cannot be corrected and is incomplete");
        return Failure(rules_.uncorrectable_change(record.path));
    }

    // The container is complete and in place: it is read back, and only when every file in it
    // is as it was packed do the originals go. A stop here leaves them all.
    Failure move_into_container() {
        ui_.set_status(status_reading_back);
        if (Failure failure = pause(false))
            return failure;
        if (request_.before_read_back)
            request_.before_read_back(request_.target_path);
        if (Failure failure = verify_container(request_.target_path, request_.password, packed_,
                                               [this] { return pause(true); })) {
            if (failure.is_stop())
                return failure;
            outcome_.removal_failure = failure.message() + "; no original was removed";
            ui_.show_message(outcome_.removal_failure, caption_error, Icon::error);
            return {};
        }
        ui_.set_status(status_removing);
        if (Failure failure = pause(false))
            return failure;
        outcome_.sources_kept =
            remove_sources(packed_, [this] { return static_cast<bool>(pause(true)); });
        outcome_.sources_removed = packed_.size() - outcome_.sources_kept.size();
        for (const QueueEntry& entry : request_.entries) {
            const SplitEntry split = split_entry(entry.text);
            if (split.pattern == "*")
                remove_empty_folders(split.folder, entry.tag == "r", request_.include_hidden);
        }
        return {};
    }

    const MergeRequest& request_;
    JobUi& ui_;
    const ContainerKind kind_;
    const KindRules& rules_;
    MergeOutcome outcome_;
    TargetFolder folder_;
    bool replacing_ = false; // the user agreed to replace the target, which was checked
    std::unique_ptr<ContainerOutput> output_;
    std::optional<sealed::AdminPublicKey> admin_key_; // the sealed kind's, when configured
    // The output when it is a file: the temporary file (its name), or output_fd.
    std::optional<std::pair<dev_t, ino_t>> output_identity_;
    std::string output_name_;
    std::string password_; // Windows-1252
    std::string name_;     // Windows-1252
    AcceptedFiles accepted_;
    // With a base: which of its files are not kept.
    std::vector<bool> base_removed_;
    // With remove_sources: the files stored, in container order, as they were read.
    std::vector<PackedSource> packed_;
    sealed::ContentHash packed_hash_;
};

} // namespace

std::string notice_of(const LeftOutFile& file) {
    switch (file.reason) {
    case LeftOutReason::empty:
        return file.path + " is size 0; ignore it";
    case LeftOutReason::too_large:
        return file.path + " is larger than " + std::to_string(file.largest_size) +
               " bytes; ignore it";
    case LeftOutReason::unstorable_name:
        return file.path + " has a name that cannot be stored; ignore it";
    case LeftOutReason::vanished:
        return file.path + " doesn't exist; ignore it";
    case LeftOutReason::unreadable:
        return file.path + " cannot be read: " + system_reason(file.error_number) + "; ignore it";
    }
    return file.path;
}

std::string kept_notice(const std::vector<KeptSource>& kept) {
    constexpr std::size_t named = 20;
    std::string text = kept.size() == 1
                           ? std::string("This original was not removed:")
                           : std::to_string(kept.size()) + " originals were not removed:";
    for (std::size_t i = 0; i < kept.size() && i < named; ++i)
        text += "\r\n" + kept[i].path + ": " + kept[i].reason;
    if (kept.size() > named)
        text += "\r\n... and " + std::to_string(kept.size() - named) + " more";
    return text;
}

std::string hidden_notice(const HiddenEntries& hidden) {
    if (hidden.empty())
        return {};
    const auto counted = [](std::size_t count, const char* what) {
        return std::to_string(count) + " hidden " + what + (count == 1 ? "" : "s");
    };
    std::string text;
    if (hidden.files > 0)
        text = counted(hidden.files, "file");
    if (hidden.folders > 0)
        text += (text.empty() ? "" : " and ") + counted(hidden.folders, "folder");
    text += hidden.files + hidden.folders == 1 ? " was left out: " : " were left out: ";
    for (std::size_t i = 0; i < hidden.first.size(); ++i)
        text += (i == 0 ? "" : ", ") + hidden.first[i];
    if (hidden.files + hidden.folders > hidden.first.size())
        text += ", ...";
    return text;
}

SplitEntry split_entry(std::string_view text) {
    return {without_trailing_separator(parent_of(text)), last_component(text)};
}

std::string temporary_path(std::string_view target_path, unsigned counter) {
    return join_path(parent_of(target_path),
                     "t_" + last_component(target_path) + std::to_string(counter));
}

MergeRequest rewrite_request(const std::string& path, const UnlockedContainer& container,
                             std::string_view typed_password) {
    MergeRequest request;
    request.target_path = path;
    request.seal = container.kind() == ContainerKind::sealed;
    request.name = container.files().display_name();
    const int flags = container.hide_flags();
    request.hide_name = (flags & hide_name) != 0;
    request.hide_count = (flags & hide_count) != 0;
    request.hide_names = (flags & hide_names) != 0;
    request.hide_sizes = (flags & hide_sizes) != 0;
    request.password = container.kept_password().value_or(std::string(typed_password));
    return request;
}

MergeOutcome run_merge_job(const MergeRequest& request, JobUi& ui) {
    return MergeRun(request, ui).run();
}

} // namespace rux

// A view of some of a container's files: their listing, and a body that passes over the
// others' bytes on the way, so a sealed container is still read (and verified) whole.

#include "rux/open_container.h"

#include <algorithm>
#include <optional>

namespace rux {
namespace {

class SelectedListing final : public StoredFiles::Listing {
public:
    SelectedListing(StoredFiles all, std::vector<std::size_t> picked)
        : all_(std::move(all)), picked_(std::move(picked)) {}
    const std::string& display_name() const override { return all_.display_name(); }
    std::size_t count() const override { return picked_.size(); }
    std::string name(std::size_t i) const override { return all_.name(picked_[i]); }
    std::uint64_t size(std::size_t i) const override { return all_.size(picked_[i]); }
    std::string size_text(std::size_t i) const override { return all_.size_text(picked_[i]); }

private:
    StoredFiles all_;
    std::vector<std::size_t> picked_;
};

// The worse of two reads: what went wrong while passing over files is told with the next
// bytes given.
BodyRead worse(BodyRead first, BodyRead second) {
    return first.is_whole() ? std::move(second) : std::move(first);
}

class SelectedBody final : public ContainerBody {
public:
    SelectedBody(ContainerBody& whole, const StoredFiles& all,
                 const std::vector<std::size_t>& picked)
        : whole_(whole), all_(all), picked_(picked) {}

    BodyRead read(std::span<std::uint8_t> bytes) override {
        return give(bytes.data(), bytes.size());
    }
    BodyRead skip(std::uint64_t count) override { return give(nullptr, count); }
    BodyRead finish() override {
        BodyRead passed = pass_to(all_.count());
        if (!passed.is_usable())
            return passed;
        return worse(std::move(passed), whole_.finish());
    }
    bool from_regular_file() const override { return whole_.from_regular_file(); }

private:
    // Passes over the files before target.
    BodyRead pass_to(std::size_t target) {
        BodyRead result;
        while (passed_ < target && result.is_usable())
            result = worse(std::move(result), whole_.skip(all_.size(passed_++)));
        return result;
    }

    BodyRead give(std::uint8_t* to, std::uint64_t count) {
        BodyRead result;
        while (count > 0 && result.is_usable()) {
            if (left_in_file_ == 0) {
                // Bytes beyond the last picked file come from the whole body as they are.
                if (next_ < picked_.size()) {
                    result = worse(std::move(result), pass_to(picked_[next_]));
                    ++passed_;
                    left_in_file_ = all_.size(picked_[next_++]);
                    continue;
                }
                left_in_file_ = count;
            }
            const std::uint64_t length = std::min(count, left_in_file_);
            BodyRead got = to != nullptr ? whole_.read({to, static_cast<std::size_t>(length)})
                                         : whole_.skip(length);
            result = worse(std::move(result), std::move(got));
            left_in_file_ -= length;
            count -= length;
            if (to != nullptr)
                to += length;
        }
        return result;
    }

    ContainerBody& whole_;
    const StoredFiles& all_;
    const std::vector<std::size_t>& picked_;
    std::size_t next_ = 0;           // in picked_: the next file to begin
    std::size_t passed_ = 0;         // in the whole listing: files begun or passed over
    std::uint64_t left_in_file_ = 0; // of the file being given
};

class SelectedRecords final : public RecordReader {
public:
    SelectedRecords(const RecordReader& whole, const std::vector<std::size_t>& picked)
        : whole_(whole), picked_(picked) {}
    Failure read(std::size_t record, std::uint64_t offset, std::span<std::uint8_t> bytes,
                 std::size_t& got) const override {
        return whole_.read(picked_[record], offset, bytes, got);
    }

private:
    const RecordReader& whole_;
    const std::vector<std::size_t>& picked_;
};

class SelectedContainer final : public UnlockedContainer {
public:
    SelectedContainer(UnlockedContainer& whole, std::vector<std::size_t> picked)
        : UnlockedContainer(whole.kind(),
                            StoredFiles(std::make_shared<SelectedListing>(whole.files(), picked))),
          whole_(whole), picked_(std::move(picked)) {}

    const std::string& name() const override { return whole_.name(); }
    int hide_flags() const override { return whole_.hide_flags(); }
    std::optional<std::string> kept_password() const override { return whole_.kept_password(); }
    ContainerFailure open_body(ContainerBody*& body, BodyUse use) override {
        body = nullptr;
        ContainerBody* whole = nullptr;
        if (ContainerFailure failure = whole_.open_body(whole, use))
            return failure;
        body_.emplace(*whole, whole_.files(), picked_);
        body = &*body_;
        return {};
    }
    const RecordReader* record_reader() const override {
        const RecordReader* whole = whole_.record_reader();
        if (whole == nullptr)
            return nullptr;
        if (!records_)
            records_.emplace(*whole, picked_);
        return &*records_;
    }

private:
    UnlockedContainer& whole_;
    std::vector<std::size_t> picked_;
    std::optional<SelectedBody> body_;
    mutable std::optional<SelectedRecords> records_;
};

} // namespace

std::string stored_name_from_argument(std::string_view name) {
    std::string text(name);
    std::replace(text.begin(), text.end(), '/', '\\');
    while (!text.empty() && text.back() == '\\')
        text.pop_back();
    return text;
}

std::unique_ptr<UnlockedContainer> select_files(UnlockedContainer& container,
                                                std::vector<std::size_t> indexes) {
    return std::make_unique<SelectedContainer>(container, std::move(indexes));
}

std::vector<std::size_t> files_named(const StoredFiles& files, std::string_view name) {
    const std::string wanted = stored_name_from_argument(name);
    std::vector<std::size_t> found;
    if (wanted.empty())
        return found;
    for (std::size_t i = 0; i < files.count(); ++i) {
        const std::string stored = files.name(i);
        if (stored == wanted ||
            (stored.size() > wanted.size() && stored.compare(0, wanted.size(), wanted) == 0 &&
             stored[wanted.size()] == '\\'))
            found.push_back(i);
    }
    return found;
}

} // namespace rux

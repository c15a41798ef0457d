/*
 * Lets a container file be read from its start again and again, with a stop token that can end the
 * reading. from_start() rewinds or opens the file and returns the source even when opening failed,
 * so callers must ask open_failure() before trusting the bytes.
 */
#include "rux/container_source.h"

#include <cerrno>

namespace rux {

// The file, read from its start again by seeking (a folder, which cannot seek, is opened
// again); a stop ends every read as a read error would.
class FileContainerSource::Stoppable final : public ByteSource {
public:
    Stoppable(const std::string& path, std::stop_token stop)
        : path_(path), stop_(std::move(stop)) {}

    void start_again() {
        // A file never opened, or one that cannot rewind, falls through to open(), whose result
        // replaces the earlier open failure.
        if (opened_ && file_.rewind())
            return;
        opened_ = true;
        open_failure_ = file_.open(path_);
    }
    const Failure& open_failure() const { return open_failure_; }
    std::size_t read(std::uint8_t* buffer, std::size_t size) override {
        return stopped() ? 0 : file_.read(buffer, size);
    }
    std::int64_t skip(std::int64_t count) override { return stopped() ? 0 : file_.skip(count); }
    const Failure& failure() const override {
        // A stop hides the file's own state: reads give 0 bytes and the failure is ECANCELED,
        // which cannot_read() turns into "stopped".
        return stop_.stop_requested() ? stopped_ : file_.failure();
    }
    const PositionedSource* positioned() const override { return file_.positioned(); }

private:
    bool stopped() const { return stop_.stop_requested(); }

    std::string path_;
    std::stop_token stop_;
    FileSource file_;
    bool opened_ = false;
    Failure open_failure_;
    const Failure stopped_ = Failure::errno_value(ECANCELED);
};

FileContainerSource::FileContainerSource(std::string path, std::stop_token stop)
    : path_(std::move(path)), source_(std::make_shared<Stoppable>(path_, std::move(stop))) {}

Failure FileContainerSource::open_failure() const {
    return source_->open_failure();
}

ByteSource& FileContainerSource::from_start() {
    source_->start_again();
    return *source_;
}

} // namespace rux

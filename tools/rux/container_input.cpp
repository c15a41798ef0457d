#include "container_input.h"

#include "stop_signals.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace rux::cli {
namespace {

constexpr std::size_t keep_step = 1 << 16;

class StandardInputContainer final : public ContainerSource {
public:
    ByteSource& from_start() override {
        input_.rewind();
        return input_;
    }
    ByteSource& once_from_start() override {
        input_.rewind();
        input_.forget_start();
        return input_;
    }
    const std::string& name() const override { return name_; }

private:
    StandardInputSource input_;
    const std::string name_ = "standard input";
};

} // namespace

std::size_t StandardInputSource::read_input(std::uint8_t* buffer, std::size_t size) {
    for (;;) {
        if (!wait_until_ready(STDIN_FILENO, POLLIN)) {
            failure_ = Failure::errno_value(ECANCELED);
            return 0;
        }
        const ssize_t got = ::read(STDIN_FILENO, buffer, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR && errno != EAGAIN) {
            failure_ = Failure::errno_value(errno);
            return 0;
        }
    }
}

std::size_t StandardInputSource::read(std::uint8_t* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size && !failure_) {
        if (position_ < kept_.size()) {
            const std::size_t taken = std::min(size - done, kept_.size() - position_);
            std::memcpy(buffer + done, kept_.data() + position_, taken);
            position_ += taken;
            done += taken;
            continue;
        }
        if (!keeping_) {
            if (!kept_.empty()) {
                std::vector<std::uint8_t>().swap(kept_);
                position_ = 0;
            }
            const std::size_t got = read_input(buffer + done, size - done);
            if (got == 0)
                break;
            done += got;
            continue;
        }
        const std::size_t old_size = kept_.size();
        kept_.resize(old_size + std::max(keep_step, size - done));
        const std::size_t got = read_input(kept_.data() + old_size, kept_.size() - old_size);
        kept_.resize(old_size + got);
        if (got == 0)
            break;
    }
    return done;
}

std::int64_t StandardInputSource::skip(std::int64_t count) {
    return skip_by_reading(*this, count);
}

std::unique_ptr<ContainerSource> container_source(const std::string& operand) {
    if (is_standard_input(operand))
        return std::make_unique<StandardInputContainer>();
    return std::make_unique<FileContainerSource>(operand);
}

} // namespace rux::cli

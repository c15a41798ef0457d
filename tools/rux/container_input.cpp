/*
 * Serves one container to several readers in turn, either a file named by path or standard input.
 * For a file each header request goes to the library by path, so the requests share nothing. For
 * standard input they share one source, which is rewound before each reader and plays back its
 * kept bytes before it takes new ones. The header readers must therefore come first: starting the
 * final pass ends the keeping, and once the kept bytes are dropped the start cannot be reached
 * again.
 */
#include "container_input.h"

#include "output.h"
#include "rux/sealed/pane.h"
#include "stop_signals.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace rux::cli {
namespace {

constexpr std::size_t keep_step = 1 << 16;

} // namespace

std::size_t StandardInputSource::read_input(std::uint8_t* buffer, std::size_t size) {
    for (;;) {
        // Waiting here lets a stop signal end the read. The 0 returned then looks like the end of
        // the input; only error_ tells the two apart.
        if (!wait_until_ready(STDIN_FILENO, POLLIN)) {
            error_ = std::make_error_code(std::errc::operation_canceled);
            return 0;
        }
        const ssize_t got = ::read(STDIN_FILENO, buffer, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR && errno != EAGAIN) {
            error_ = std::error_code(errno, std::generic_category());
            return 0;
        }
    }
}

std::size_t StandardInputSource::read(std::uint8_t* buffer, std::size_t size) {
    std::size_t done = 0;
    // Nothing clears error_, so after a failure later calls give 0 bytes, even after rewind().
    while (done < size && !error_) {
        if (position_ < kept_.size()) {
            const std::size_t taken = std::min(size - done, kept_.size() - position_);
            std::memcpy(buffer + done, kept_.data() + position_, taken);
            position_ += taken;
            done += taken;
            continue;
        }
        if (!keeping_) {
            if (!kept_.empty()) {
                // The swap gives the memory back, which clear() would hold on to for the rest of
                // the pass.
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
        // Asks for at least 64 KiB, whatever the caller wants. If 10 bytes are wanted and the pipe
        // has 300, all 300 are kept and the next turn of the loop copies 10 of them.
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

// The operand is moved into path_ first, so the other members are worked out from path_. This
// relies on the order in which the class declares them.
ContainerInput::ContainerInput(std::string operand)
    : path_(std::move(operand)), standard_input_(path_ == "-"),
      shown_name_(standard_input_ ? "standard input" : path_) {}

PeekResult ContainerInput::peek_password() {
    if (!standard_input_)
        return rux::peek_password(path_);
    input_.rewind();
    return rux::peek_password(input_);
}

bool ContainerInput::is_sealed() {
    if (!standard_input_)
        return sealed::file_starts_as_sealed(path_);
    input_.rewind();
    return sealed::starts_as_sealed(input_);
}

PaneResult ContainerInput::pane_text() {
    if (!standard_input_)
        return sealed::pane_text_of_either(path_, "\n");
    const bool sealed = is_sealed();
    // is_sealed() has read from the shared source, so the pane's reader needs its own rewind.
    input_.rewind();
    return sealed ? sealed::read_pane(input_, "\n", shown_name_) : rux::pane_text(input_, "\n");
}

ContainerListing ContainerInput::read_listing() {
    if (!standard_input_)
        return rux::read_listing(path_);
    input_.rewind();
    return rux::read_listing(input_);
}

ByteSource* ContainerInput::source_for_one_pass() {
    if (standard_input_)
        return &standard_input_from_start();
    // file_ is a member, so the pointer returned stays valid as long as this object and the caller
    // must not delete it.
    if (const std::error_code error = file_.open(path_)) {
        report_error(path_ + " cannot be read: " + error.message() + ".");
        return nullptr;
    }
    return &file_;
}

StandardInputSource& ContainerInput::standard_input_from_start() {
    input_.rewind();
    input_.forget_start();
    return input_;
}

} // namespace rux::cli

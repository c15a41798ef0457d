#pragma once
// The one way a routine that can fail says so.

#include <string>
#include <string_view>

namespace rux {

/// The system's words for an errno value ("No space left on device").
std::string system_reason(int error_number);

/// What a step that can fail gives back: empty when it went well, else the message the user
/// reads ("cannot write /a/b.rux: No space left on device"). Never thrown. A stop that a
/// person or a signal asked for travels the same way, as its own kind (is_stop()), so every
/// step of a job has one result type.
class [[nodiscard]] Failure {
public:
    Failure() = default;
    explicit Failure(std::string message, int error_number = 0)
        : message_(std::move(message)), error_number_(error_number) {}
    /// "what: reason" for a failure the system reported with errno.
    static Failure system(std::string_view what, int error_number) {
        return Failure(std::string(what) + ": " + system_reason(error_number), error_number);
    }
    /// The system's reason alone, for the layer that knows only the call, not what it was for;
    /// the caller names it with about().
    static Failure errno_value(int error_number) {
        return Failure(system_reason(error_number), error_number);
    }
    /// A stop that was asked for: not a failure of anything, but the end of the job's steps.
    static Failure stop() {
        Failure stopped("stopped");
        stopped.stop_ = true;
        return stopped;
    }

    explicit operator bool() const { return !message_.empty(); }
    const std::string& message() const { return message_; }
    /// The errno behind it, 0 when the failure is not the system's.
    int error_number() const { return error_number_; }
    bool is_stop() const { return stop_; }
    /// The same failure named by what failed: "what: message", the errno kept.
    Failure about(std::string_view what) const {
        if (!*this || stop_)
            return *this;
        return Failure(std::string(what) + ": " + message_, error_number_);
    }

private:
    std::string message_;
    int error_number_ = 0;
    bool stop_ = false;
};

} // namespace rux

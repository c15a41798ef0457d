#pragma once
// The one way a routine that can fail says so.

#include <string>
#include <string_view>

namespace rux {

/// The system's words for an errno value ("No space left on device").
std::string system_reason(int error_number);

/// What a step that can fail gives back: empty when it went well, else the message the user
/// reads ("cannot write /a/b.rux: No space left on device"). Never thrown.
class [[nodiscard]] Failure {
public:
    Failure() = default;
    explicit Failure(std::string message, int error_number = 0)
        : message_(std::move(message)), error_number_(error_number) {}
    /// "what: reason" for a failure the system reported with errno.
    static Failure system(std::string_view what, int error_number) {
        return Failure(std::string(what) + ": " + system_reason(error_number), error_number);
    }

    explicit operator bool() const { return !message_.empty(); }
    const std::string& message() const { return message_; }
    /// The errno behind it, 0 when the failure is not the system's.
    int error_number() const { return error_number_; }

private:
    std::string message_;
    int error_number_ = 0;
};

} // namespace rux

#pragma once
// What a long job (merge, export) needs of whoever runs it: a window, a test or `rux`.

#include <cstdint>
#include <string>

namespace rux {

inline constexpr const char* application_title = "Rux Files Merger";

enum class Icon { none, information, error };

class JobUi {
public:
    virtual ~JobUi() = default;
    virtual void set_status(const std::string& text) = 0;
    virtual void set_progress_range(std::int64_t minimum, std::int64_t maximum) = 0;
    virtual void set_progress_value(std::int64_t value) = 0;
    // A box with only an OK button.
    virtual void show_message(const std::string& text, const std::string& caption, Icon icon) = 0;
    // A box with Yes and No; true for Yes.
    virtual bool ask_yes_no(const std::string& text, const std::string& caption, Icon icon) = 0;
    // Lets pending window events run. `frequent` marks calls from tight loops, which may be
    // rate-limited.
    virtual void let_events_run(bool frequent) = 0;
};

} // namespace rux

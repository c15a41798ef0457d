#pragma once
// The checks of the merge dialog's fields, shared with `rux merge`.

#include <optional>
#include <string>
#include <string_view>

namespace rux {

enum class MergeField { name, password, save_to };

struct FieldProblem {
    MergeField field; // where the keyboard focus goes
    std::string message;
};

// The message for a Save to that is not a full path: the container would land wherever the
// program happens to run.
inline constexpr const char* save_to_full_path_text =
    "Choose where to save the container: Save to must be a full path.";

// Texts are UTF-8. Nothing when every rule passes; otherwise the first rule that fails.
std::optional<FieldProblem> validate_merge_fields(std::string_view name, std::string_view password,
                                                  std::string_view reenter,
                                                  std::string_view save_to);

} // namespace rux

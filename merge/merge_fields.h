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

// The message for an empty password while Seal is ticked.
inline constexpr const char* sealed_empty_password_text =
    "A sealed container needs a password: an empty one would protect nothing.";

// Texts are UTF-8. Nothing when every rule passes; otherwise the first rule that fails. A
// sealed container takes any Unicode name and a password of 1 to 1024 characters; the
// Windows-1252, "!" and ten-character rules are the older kind's.
std::optional<FieldProblem> validate_merge_fields(std::string_view name, std::string_view password,
                                                  std::string_view reenter,
                                                  std::string_view save_to, bool sealed = false);

} // namespace rux

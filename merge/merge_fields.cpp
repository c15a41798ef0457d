/*
 * Checks the texts for a merge and returns the first problem found with the field it belongs to,
 * or nothing when all can be used. Lengths, the repeated password and the save path are checked
 * for both kinds of container; after that the sealed kind needs only a check of the name's
 * characters, while the older kind must also keep "!" and unstorable characters out of name and
 * password.
 */
#include "merge_fields.h"

#include "rux/container.h"
#include "rux/cp1252.h"
#include "rux/paths.h"
#include "rux/sealed/format.h"
#include "rux/sealed/secrets.h"

namespace rux {
namespace {

// A header field is cut at every "!", so such a text would shift the fields after it.
bool holds_delimiter(std::string_view text) {
    return text.find(delimiter) != std::string_view::npos;
}

// Header texts are Windows-1252; a zero byte would end them for every reader.
bool storable(std::string_view text) {
    return text.find('\0') == std::string_view::npos && utf8_to_cp1252(text).has_value();
}

// The sealed kind's password rule, as its writer applies it (counted after normalising).
std::optional<FieldProblem> sealed_password_problem(std::string_view password) {
    if (password.empty())
        return FieldProblem{MergeField::password, sealed_empty_password_text};
    sealed::SecretBytes normalised;
    // Only normalise_password decides whether the password is refused; the length as typed merely
    // picks the text shown.
    if (const sealed::SealedFailure failure = sealed::normalise_password(password, normalised))
        return FieldProblem{MergeField::password,
                            utf8_length(password) > sealed::max_password_characters
                                ? "Password must not exceed 1024 characters."
                                : failure.message()};
    return std::nullopt;
}

} // namespace

std::optional<FieldProblem> validate_merge_fields(std::string_view name, std::string_view password,
                                                  std::string_view reenter,
                                                  std::string_view save_to, bool sealed) {
    // Counts characters, not bytes: 30 letters "é" take 60 bytes in UTF-8 and still pass.
    if (utf8_length(name) > max_name_length)
        return FieldProblem{MergeField::name, "Name must not exceed 30 characters."};
    if (sealed) {
        if (auto problem = sealed_password_problem(password))
            return problem;
    } else if (utf8_length(password) > max_password_length)
        return FieldProblem{MergeField::password, "Password must not exceed 10 characters."};
    // Compares the bytes as typed, before any normalising, so two encodings of the same accented
    // letter count as different.
    if (password != reenter)
        return FieldProblem{MergeField::password, "You re-entered a different password."};
    if (extension_of(save_to) != "rux")
        return FieldProblem{MergeField::save_to, "Extension of save file path must be \"rux\""};
    // front() needs a text that is not empty, which the extension check above ensures, so the two
    // must stay in this order.
    if (save_to.front() != '/')
        return FieldProblem{MergeField::save_to, save_to_full_path_text};
    // The sealed kind ends here: its password was checked above, and "!" is not refused in its
    // texts.
    if (sealed) {
        if (!sealed::is_sealed_text(name))
            return FieldProblem{MergeField::name, "Name holds a character that cannot be stored."};
        return std::nullopt;
    }
    // "!" is itself a Windows-1252 character, so storable would let it through; it needs this
    // check of its own, here and for the password.
    if (holds_delimiter(name))
        return FieldProblem{MergeField::name, "Name must not contain \"!\"."};
    if (!storable(name))
        return FieldProblem{MergeField::name,
                            "Name holds a character that cannot be stored (Windows-1252 only)."};
    if (holds_delimiter(password))
        return FieldProblem{MergeField::password, "Password must not contain \"!\"."};
    if (!storable(password))
        return FieldProblem{
            MergeField::password,
            "Password holds a character that cannot be stored (Windows-1252 only)."};
    return std::nullopt;
}

} // namespace rux

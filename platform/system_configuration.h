#pragma once
// The system-wide configuration file, read and written without Qt but in the INI form that
// QSettings (INI format, system scope) uses, so the programs built with and without Qt share it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace rux::system_configuration {

// "<first absolute entry of $XDG_CONFIG_DIRS, else /etc/xdg>/<organization>/<application>.ini",
// looked up again on every call.
std::filesystem::path file_path(std::string_view organization, std::string_view application);

// The text after "key=" that QSettings writes for this string. The text must not hold a NUL.
std::string ini_value(std::string_view text);
// The string such a text stands for; nothing when it is not one plain string in the quoted or
// unquoted form (a list, a typed value, an unfinished quote or escape).
std::optional<std::string> string_of_ini_value(std::string_view raw);

// The value of key in [group]; the last one counts, as for QSettings. Nothing when the file or
// the key is missing or the value is not a plain string.
std::optional<std::string> read_string(const std::filesystem::path& file, std::string_view group,
                                       std::string_view key);
// Sets key in [group] to the string and leaves every other line as it was. The new file replaces
// the old one whole (or not at all) and is readable by everyone, as is its folder.
std::error_code write_string(const std::filesystem::path& file, std::string_view group,
                             std::string_view key, std::string_view value);

} // namespace rux::system_configuration

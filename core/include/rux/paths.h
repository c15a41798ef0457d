#pragma once
// Native "/" paths as the program shows and stores them.

#include <cstddef>
#include <string>
#include <string_view>

namespace rux {

// folder + "/" unless folder already ends with "/", + name.
std::string join_path(std::string_view folder, std::string_view name);
// The text after the last "." of the last component, case kept; empty without one.
std::string extension_of(std::string_view path);
// Everything before the last "/" ("/" itself for a file in the root), and what follows it.
std::string parent_of(std::string_view path);
std::string last_component(std::string_view path);
// One trailing "/" removed: "/" becomes "", "/a/" becomes "/a".
std::string without_trailing_separator(std::string_view path);

// A stored name may become a path only when this holds: split at "\", no empty component,
// no "." or "..", no "/" and no control character (1-31, 127).
bool is_safe_stored_name(std::string_view stored_name);
// The longest name of one file or folder that Linux file systems take (NAME_MAX), in bytes.
inline constexpr std::size_t longest_file_name = 255;
// True when a part of the stored name is longer than longest_file_name: no folder can hold
// it under that name, so it is left out (the export, the mount) rather than failing the run.
bool has_name_too_long(std::string_view stored_name);
// What the export and the mount say of a file left out for that.
std::string name_too_long_notice(std::string_view stored_name);

// "\" between folders becomes "/"; call only after is_safe_stored_name.
std::string stored_name_to_relative_path(std::string_view stored_name);

} // namespace rux

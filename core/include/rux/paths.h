#pragma once
// Native "/" paths as the program shows and stores them.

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
// "\" between folders becomes "/"; call only after is_safe_stored_name.
std::string stored_name_to_relative_path(std::string_view stored_name);

} // namespace rux

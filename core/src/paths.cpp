#include "rux/paths.h"

#include <algorithm>

namespace rux {

namespace {

std::string_view last_component_view(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool is_control(char c) {
    // Through unsigned char, so that bytes from 128 up are not negative and taken for codes below
    // 32.
    const auto code = static_cast<unsigned char>(c);
    return code < 32 || code == 127;
}

bool is_safe_component(std::string_view component) {
    if (component.empty() || component == "." || component == "..")
        return false;
    return std::none_of(component.begin(), component.end(),
                        [](char c) { return c == '/' || is_control(c); });
}

} // namespace

std::string join_path(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    path.append(name);
    return path;
}

std::string extension_of(std::string_view path) {
    const std::string_view last = last_component_view(path);
    // Only the last component counts: "a.b/c" has no extension, "x.tar.gz" has "gz".
    const std::size_t dot = last.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(last.substr(dot + 1));
}

std::string parent_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    // Keeps the root: the parent of "/a" is "/", not an empty string.
    return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

std::string last_component(std::string_view path) {
    return std::string(last_component_view(path));
}

std::string without_trailing_separator(std::string_view path) {
    if (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    return std::string(path);
}

bool is_safe_stored_name(std::string_view stored_name) {
    for (;;) {
        const std::size_t separator = stored_name.find('\\');
        // Each part has to pass: "a\..\b" fails at "..", and a name that is empty or ends in "\"
        // fails for its empty part.
        if (!is_safe_component(stored_name.substr(0, separator)))
            return false;
        if (separator == std::string_view::npos)
            return true;
        stored_name.remove_prefix(separator + 1);
    }
}

bool has_name_too_long(std::string_view stored_name) {
    for (;;) {
        const std::size_t separator = stored_name.find('\\');
        if (std::min(separator, stored_name.size()) > longest_file_name)
            return true;
        if (separator == std::string_view::npos)
            return false;
        stored_name.remove_prefix(separator + 1);
    }
}

std::string name_too_long_notice(std::string_view stored_name) {
    return std::string(stored_name) + " has a name longer than " +
           std::to_string(longest_file_name) + " bytes, more than a file name may have; ignore it";
}

std::string stored_name_to_relative_path(std::string_view stored_name) {
    std::string path(stored_name);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace rux

/*
 * Assembles container text for tests and inspects what a job left on disk. Two snapshots of a
 * folder, taken before and after a job, go through added_outside to show stray entries, while
 * files_containing walks a folder and hands its regular files to file_contains. Both walks stop
 * quietly at a directory error, so a missing folder gives an empty list rather than a failure.
 */
#include "reliability_support.h"

#include "rux/functions.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace rux::test {

namespace {

// The path below folder; cheaper than fs::relative, which resolves every component.
std::string relative_to(const fs::path& path, const std::string& folder) {
    const std::string text = path.string();
    // For folder "/t/in" this skips 5 + 1 characters, so "/t/in/a.txt" becomes "a.txt"; the path
    // must start with folder exactly as spelled.
    const std::size_t skip = folder.size() + (folder.ends_with('/') ? 0 : 1);
    return text.size() > skip ? text.substr(skip) : std::string();
}

} // namespace

std::string logical_container(const std::string& password, const std::string& flags,
                              const std::string& name, const std::vector<Record>& records,
                              const std::string& body) {
    std::string text = password + "!" + flags + "!" + name + "!";
    for (const Record& record : records)
        text += record.stored_name + "!" + record.size_text + "!";
    // The extra "!" closes the record list: "pw", "f", "n", one record "a"/"5" and body "X" give
    // "pw!f!n!a!5!!X".
    return text + "!" + body;
}

std::vector<std::string> snapshot(const std::string& folder) {
    std::vector<std::string> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string relative = relative_to(it->path(), folder);
        // is_directory() follows links, so the second test is what lists a link to a folder
        // without a slash.
        if (it->is_directory() && !it->is_symlink())
            relative += "/";
        entries.push_back(relative);
    }
    // Directory order is unspecified, and set_difference in added_outside needs sorted input.
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::vector<std::string> added_outside(const std::vector<std::string>& before,
                                       const std::vector<std::string>& after,
                                       const std::string& inside) {
    std::vector<std::string> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    // The slash keeps siblings in the result: inside "out" drops "out/c.rux" but not "out2/c.rux".
    // inside must not be empty, as back() reads its last character.
    const std::string prefix = inside.back() == '/' ? inside : inside + "/";
    std::erase_if(added, [&](const std::string& entry) {
        return entry == prefix || entry.starts_with(prefix);
    });
    return added;
}

bool file_contains(const std::string& path, const std::string& needle) {
    std::ifstream in(path, std::ios::binary);
    // Ruling out an empty needle also keeps needle.size() - 1 below from wrapping around.
    if (!in || needle.empty())
        return false;
    constexpr std::size_t chunk = 1 << 20;
    std::string window;
    std::string buffer(chunk, '\0');
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(chunk));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0)
            break;
        // Keep the tail of the last chunk, so a needle across two chunks is still found.
        window.append(buffer, 0, got);
        if (window.find(needle) != std::string::npos)
            return true;
        // A 10-byte needle leaves 9 bytes, the most a split match can have in the old chunk.
        window.erase(0, window.size() - std::min(window.size(), needle.size() - 1));
    }
    return false;
}

std::vector<std::string> files_containing(const std::string& folder, const std::string& needle) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file() && file_contains(it->path().string(), needle))
            found.push_back(relative_to(it->path(), folder));
    }
    return found;
}

} // namespace rux::test

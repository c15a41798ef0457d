/*
 * Gives a test a temporary folder in which to make, read and list files by paths relative to it.
 * The constructor throws if the folder could not be made, so the other methods can rely on its
 * path. write and read throw as well, which stops a test at the cause.
 */
#include "temp_tree.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace rux::test {

TempTree::TempTree() {
    if (!dir_.isValid())
        throw std::runtime_error("cannot create a temporary folder");
}

std::string TempTree::path(const std::string& relative) const {
    const std::string root = dir_.path().toStdString();
    return relative.empty() ? root : root + "/" + relative;
}

std::string TempTree::write(const std::string& relative, const std::string& contents) {
    const std::string full = path(relative);
    // Missing parents are made, so writing "a/b.txt" works in an empty tree.
    fs::create_directories(fs::path(full).parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    // One check covers a failed open too, since an unopened stream refuses the write.
    if (!out)
        throw std::runtime_error("cannot write " + full);
    return full;
}

std::string TempTree::make_folder(const std::string& relative) {
    const std::string full = path(relative);
    fs::create_directories(full);
    return full;
}

std::string TempTree::read(const std::string& relative) const {
    return read_file(path(relative));
}

bool TempTree::exists(const std::string& relative) const {
    std::error_code ec;
    // Does not follow links, so a link whose target is gone still exists.
    return fs::exists(fs::symlink_status(path(relative), ec));
}

std::vector<std::string> TempTree::files() const {
    std::vector<std::string> result;
    const fs::path root = path();
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Folders are left out, so an empty one does not show.
        if (!entry.is_directory())
            result.push_back(fs::relative(entry.path(), root).string());
    }
    // Directory order is unspecified; sorting lets tests compare with a fixed list.
    std::sort(result.begin(), result.end());
    return result;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> read_bytes(const std::string& path) {
    const std::string text = read_file(path);
    return {text.begin(), text.end()};
}

std::string data_path(const std::string& name) {
    return std::string(RUX_TEST_DATA_DIR) + "/" + name;
}

} // namespace rux::test

#pragma once
// Real files in a private temporary folder.

#include <QTemporaryDir>
#include <cstdint>
#include <string>
#include <vector>

namespace rux::test {

class TempTree {
public:
    TempTree();
    // Absolute path of a relative one inside the tree ("" gives the tree itself).
    std::string path(const std::string& relative = {}) const;
    // Creates the file (and its folders) holding these bytes; returns its path.
    std::string write(const std::string& relative, const std::string& contents);
    std::string make_folder(const std::string& relative);
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;
    // Every file below the tree, as sorted relative paths.
    std::vector<std::string> files() const;

private:
    QTemporaryDir dir_;
};

std::string read_file(const std::string& path);
std::vector<std::uint8_t> read_bytes(const std::string& path);
// A fixture container copied from tests/data.
std::string data_path(const std::string& name);

} // namespace rux::test

#pragma once
// Whether a folder is a mount point now, as the kernel lists this process's mounts.

#include <fstream>
#include <string>

namespace rux::test {

// Plain folder paths only: the list escapes spaces and the like, which test folders lack.
inline bool is_mounted(const std::string& folder) {
    std::ifstream mounts("/proc/self/mountinfo");
    const std::string field = " " + folder + " ";
    std::string line;
    while (std::getline(mounts, line)) {
        if (line.find(field) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace rux::test

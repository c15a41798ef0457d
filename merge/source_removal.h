#pragma once
// Moving files into a container: once it is complete, flushed, in place and read back, the
// originals go. Only a file that is still the one that was packed is removed, through its
// folder's descriptor, never through a link below the folder the user named, and by unlink:
// a desktop trash would keep it where others can look.

#include "file_reader.h"
#include "rux/failure.h"
#include "rux/sealed/content_hash.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rux {

/// A file that went into the container, as it was read.
struct PackedSource {
    std::string path;             ///< as listed
    std::size_t folder_end = 0;   ///< path[0, folder_end) is the folder the entry named
    FileIdentity identity;        ///< when it was read
    sealed::ContentDigest digest; ///< of the bytes stored
    std::string stored_name;      ///< UTF-8, "\" between folders
};

/// A file or folder that stayed, and why.
struct KeptSource {
    std::string path;
    std::string reason; ///< "it changed after it was packed", the system's reason, ...
    bool operator==(const KeptSource&) const = default;
};

/// Reads the container back with its password and compares every file's name, size and
/// contents with what was packed; the failure says where they differ. pause lets events run
/// between pieces and gives a stop.
Failure verify_container(const std::string& path, std::string_view password,
                         const std::vector<PackedSource>& packed,
                         const std::function<Failure()>& pause);

/// Removes every packed file that is still the one read: same device and inode, size,
/// modification and change time. What stays is returned, with why. stop_requested ends the
/// removal between files; what was not reached is returned too.
std::vector<KeptSource> remove_sources(const std::vector<PackedSource>& packed,
                                       const std::function<bool()>& stop_requested);

/// The folder an entry named as a whole ("dir/*") and, for a recursive entry, every folder
/// below it, removed where empty now, deepest first; hidden folders only with include_hidden.
/// A folder that still holds anything stays, without a word: what it holds was reported.
void remove_empty_folders(const std::string& folder, bool recursive, bool include_hidden);

} // namespace rux

#pragma once
// The listed files, opened and read in listing order, so that the merge job's single writer
// takes their contents without waiting for an open. A few threads read ahead into a queue of
// bounded size; with no threads the same steps run on the caller's thread when asked.

#include "rux/failure.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <sys/stat.h>

namespace rux {

/// Which file a path led to when it was read, and as what: a file removed later must still be
/// this one, unchanged.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0; ///< st_mtim
    std::int64_t changed_ns = 0;  ///< st_ctim
    bool operator==(const FileIdentity&) const = default;
};

/// The identity of what stat gave.
FileIdentity identity_of(const struct stat& info);

/// How a listed file was found when its turn came to be read.
struct FileStart {
    enum class State {
        readable,  ///< size bytes follow through next_chunk
        vanished,  ///< gone, or no longer a regular file
        empty,     ///< of length 0
        too_large, ///< longer than a record can hold
        failed,    ///< could not be opened or examined: failure says why
    };
    State state = State::vanished;
    std::int64_t size = 0; ///< its length when it was opened
    FileIdentity identity; ///< for readable: the file opened
    Failure failure;
};

struct FileReaderOptions {
    unsigned threads = 4;                      ///< 0: read on the caller's thread
    std::size_t chunk_size = 256 * 1024;       ///< the largest piece read at once
    std::size_t queue_bytes = 2 * 1024 * 1024; ///< read but not yet taken, all files together
    std::int64_t largest_file = INT64_MAX;     ///< a longer file is too_large
};

class FileReader {
public:
    /// count files; path_of(i) is the path of file i (called from the reading threads, so it
    /// must not change while the reader lives). Reading starts at once.
    FileReader(std::size_t count, std::function<const std::string&(std::size_t)> path_of,
               FileReaderOptions options = {});
    /// Ends the reading threads; whatever they read and nobody took is dropped.
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    /// The next file in order (the first on the first call). A readable file's contents are
    /// taken whole through next_chunk before the next call.
    FileStart next_file();
    /// The next piece of the current file; bytes stay valid until the next call. A failure
    /// when it could not be read whole: "X changed while it was being read", or the system's
    /// reason.
    Failure next_chunk(std::span<const std::uint8_t>& bytes);

private:
    class Shared;
    std::unique_ptr<Shared> shared_;
};

} // namespace rux

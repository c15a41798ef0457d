#pragma once
// Sealed containers made and read in memory, for the format's tests.

#include "rux/sealed/reader.h"
#include "rux/sealed/writer.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace rux::test {

using Bytes = std::vector<std::uint8_t>;

/// Files to seal: stored name and contents.
struct PlainFile {
    std::string stored_name;
    std::string contents;
};

struct SealOptions {
    std::string password = "correct horse";
    int hide_flags = 0;
    std::string display_name = "box";
    std::optional<sealed::AdminPublicKey> admin_key = std::nullopt;
};

/// The container's bytes; the test fails when the writer does.
Bytes seal(const std::vector<PlainFile>& files, const SealOptions& options = {});

/// How far reading got and what it gave.
struct Reading {
    sealed::SealedFailure failure;
    sealed::PublicHeader header;
    sealed::Listing listing;
    std::vector<std::string> contents; // per record, what was released
    std::vector<bool> whole;           // per record: its last bytes were released
    bool ended = false;                // part.end reached
};

using Unlock = std::function<sealed::SealedFailure(sealed::SealedReader&)>;
Unlock with_password(const std::string& password);
Unlock with_key(const sealed::FileKey& key);

/// Reads every part of the container, stopping at the first failure.
Reading read_all(const Bytes& container, const Unlock& unlock);

/// The file key of a container, for reading damaged copies without a key derivation each.
sealed::FileKey key_of(const Bytes& container, const std::string& password);

/// Sets the checksum at the end of a public header of this length to match its bytes, as a
/// hostile writer would.
void fix_checksum(Bytes& container, std::size_t header_length);

/// One piece of the stream, opened.
struct PlainPiece {
    Bytes plain;
    std::uint8_t tag = 0;
};
/// The container's pieces, opened with its key (header_length: the public header's).
std::vector<PlainPiece> open_pieces(const Bytes& container, std::size_t header_length,
                                    const sealed::FileKey& key);
/// The container's public header followed by a new stream of these pieces, under its key:
/// what only a holder of the key can write.
Bytes with_pieces(const Bytes& container, std::size_t header_length, const sealed::FileKey& key,
                  const std::vector<PlainPiece>& pieces);

/// Where the key derivation's limits lie in the public header.
inline constexpr std::size_t opslimit_at = 19;
inline constexpr std::size_t memlimit_at = 23;
/// Writes a little-endian 32-bit number into the bytes.
void put_u32(Bytes& bytes, std::size_t at, std::uint32_t value);

/// Names a parameterised case by its param's name field.
struct CaseName {
    template <typename Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
        return info.param.name;
    }
};

/// Bytes from a text.
Bytes bytes_of(const std::string& text);
/// A text of this length whose bytes vary (so pieces differ).
std::string patterned_text(std::size_t length, unsigned seed = 1);

} // namespace rux::test

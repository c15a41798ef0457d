#pragma once
// Sealed containers made and read in memory, for the format's tests.

#include "rux/sealed/reader.h"
#include "rux/sealed/writer.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <tuple>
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
    unsigned threads = 0; // the writer's workers
    int version = 2;      // 1: written by seal_v1, since the program writes version 2 only
};

/// The container's bytes; the test fails when the writer does.
Bytes seal(const std::vector<PlainFile>& files, const SealOptions& options = {});
/// The first bytes of a container of these files (names and sizes), up to the end of its
/// first piece of contents: a listing of any sizes, 4 GiB or more, without writing them. The
/// listing reads; the contents past that piece read as cut short.
Bytes seal_start(const std::vector<sealed::Record>& records, const SealOptions& options = {});
/// A version 1 container, written here from the format document with libsodium alone (the
/// password as given, so ASCII ones only): what older versions of the program wrote.
Bytes seal_v1(const std::vector<PlainFile>& files, const SealOptions& options = {});

/// How far reading got and what it gave.
struct Reading {
    sealed::SealedFailure failure;
    sealed::PublicHeader header;
    sealed::Listing listing;
    std::vector<std::string> contents; // per record, what was released
    std::vector<bool> whole;           // per record: its last bytes were released
    bool ended = false;                // part.end reached
    /// Every part given: record, offset, length.
    std::vector<std::tuple<std::uint32_t, std::uint64_t, std::size_t>> parts;
};

using Unlock = std::function<sealed::SealedFailure(sealed::SealedReader&)>;
Unlock with_password(const std::string& password);
Unlock with_key(const sealed::FileKey& key);

struct ReadOptions {
    unsigned threads = 0;   // SealedReader::set_threads
    bool positioned = true; // false: read as from a pipe, in order only
};

/// Reads every part of the container, stopping at the first failure.
Reading read_all(const Bytes& container, const Unlock& unlock, const ReadOptions& options = {});

/// Bytes read in order only, as from a pipe: no positioned().
class PipeSource final : public ByteSource {
public:
    explicit PipeSource(std::span<const std::uint8_t> bytes) : memory_(bytes) {}
    std::size_t read(std::uint8_t* buffer, std::size_t size) override {
        return memory_.read(buffer, size);
    }
    std::int64_t skip(std::int64_t count) override { return memory_.skip(count); }
    const rux::Failure& failure() const override { return failure_; }
    rux::Failure failure_;

private:
    MemorySource memory_;
};

/// The file key of a container, for reading damaged copies without a key derivation each.
sealed::FileKey key_of(const Bytes& container, const std::string& password);

/// Sets the checksum at the end of a public header of this length to match its bytes, as a
/// hostile writer would.
void fix_checksum(Bytes& container, std::size_t header_length);

/// One piece of a version 1 stream, opened.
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

/// Where a version 2 stream starts: after the public header and the 32-byte commitment.
inline std::size_t v2_stream_start(std::size_t header_length) {
    return header_length + 32;
}
/// Where a version 1 stream's first piece starts: after the 24-byte stream header.
inline std::size_t v1_stream_start(std::size_t header_length) {
    return header_length + 24;
}

/// One piece of a version 2 stream: what its nonce says (index, final flag byte) and holds.
struct V2Piece {
    Bytes plain;
    std::uint64_t index = 0;
    std::uint8_t flag = 0; // 1 final, 0 not; anything else no reader tries
};
/// The pieces of a version 2 container, opened by the document's rules (the test fails when
/// one does not open).
std::vector<V2Piece> open_pieces_v2(const Bytes& container, std::size_t header_length,
                                    const sealed::FileKey& key);
/// The container's public header and commitment followed by these pieces, sealed with its
/// payload key: what only a holder of the key can write.
Bytes with_pieces_v2(const Bytes& container, std::size_t header_length, const sealed::FileKey& key,
                     const std::vector<V2Piece>& pieces);
/// The payload key of a version 2 container, derived as the document says.
Bytes payload_key_v2(const Bytes& container, const sealed::FileKey& key);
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

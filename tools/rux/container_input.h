#pragma once
// The container that `rux info`, `list` and `extract` read: a file by its path, or standard
// input for "-". A pipe is read once, yet the password's peek, the header and the export each
// start at the first byte: the bytes read are kept until the export has passed them again.

#include "rux/byte_source.h"
#include "rux/container_source.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rux::cli {

/// Standard input, readable from its start again and again until forget_start(); a stop
/// signal ends a read that waits, as a read error.
class StandardInputSource final : public ByteSource {
public:
    std::size_t read(std::uint8_t* buffer, std::size_t size) override;
    std::int64_t skip(std::int64_t count) override;
    const Failure& failure() const override { return failure_; }

    /// The next read starts at the first byte again.
    void rewind() { position_ = 0; }
    /// From here on bytes are not kept; those kept go once they are read again.
    void forget_start() { keeping_ = false; }

private:
    std::size_t read_input(std::uint8_t* buffer, std::size_t size);

    std::vector<std::uint8_t> kept_;
    std::size_t position_ = 0; // in kept_
    bool keeping_ = true;
    Failure failure_;
};

/// True for the operand that names standard input.
inline bool is_standard_input(const std::string& operand) {
    return operand == "-";
}

/// The container an operand names: the file, or standard input for "-".
std::unique_ptr<ContainerSource> container_source(const std::string& operand);

} // namespace rux::cli

#pragma once
// The container that `rux info`, `list` and `extract` read: a file by its path, or standard
// input for "-". A pipe is read once, yet the password's peek, the header and the export each
// start at the first byte: the bytes read are kept until the export has passed them again.

#include "rux/byte_source.h"
#include "rux/readers.h"

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace rux::cli {

/// Standard input, readable from its start again and again until forget_start(); a stop
/// signal ends a read that waits, as a read error.
class StandardInputSource final : public ByteSource {
public:
    std::size_t read(std::uint8_t* buffer, std::size_t size) override;
    std::int64_t skip(std::int64_t count) override;
    std::error_code error() const override { return error_; }

    /// The next read starts at the first byte again.
    void rewind() { position_ = 0; }
    /// From here on bytes are not kept; those kept go once they are read again.
    void forget_start() { keeping_ = false; }

private:
    std::size_t read_input(std::uint8_t* buffer, std::size_t size);

    std::vector<std::uint8_t> kept_;
    std::size_t position_ = 0; // in kept_
    bool keeping_ = true;
    std::error_code error_;
};

class ContainerInput {
public:
    explicit ContainerInput(std::string operand);

    bool is_standard_input() const { return standard_input_; }
    /// As a message names it: the path, or "standard input".
    const std::string& shown_name() const { return shown_name_; }
    const std::string& path() const { return path_; }

    /// True when the container begins as a sealed one.
    bool is_sealed();
    /// The readers, each from the first byte; their messages name the container. The pane
    /// is either kind's.
    PeekResult peek_password();
    PaneResult pane_text();
    ContainerListing read_listing();

    /// For the export that follows the header readers: the input from its first byte.
    StandardInputSource& standard_input_from_start();
    /// A sealed container read once from its first byte to its end: standard input (its
    /// bytes no longer kept), or the file opened again. Nothing, with the reason told, when
    /// the file cannot be opened.
    ByteSource* source_for_one_pass();

private:
    std::string path_;
    bool standard_input_;
    std::string shown_name_;
    StandardInputSource input_;
    FileSource file_;
};

} // namespace rux::cli

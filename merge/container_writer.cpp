/*
 * Turns a header and the files' contents into the stored bytes of the scrambled kind, and picks
 * the rules and the writer for either kind. Header text and contents share one buffer: append
 * fills it, and each full buffer has its nibbles swapped, goes to the output and is reported to
 * the progress callback. The calls must come in order: begin once, append for the contents, then
 * finish, which sends out the partly filled buffer. If records changed, finish builds the header
 * anew and has the output put it in place of the old one.
 */
#include "container_writer.h"

#include "rux/container.h"
#include "rux/cp1252.h"
#include "rux/functions.h"

#include <algorithm>
#include <optional>
#include <string>

namespace rux {
namespace {

// The container is written in pieces of this size; the progress bar moves once per piece.
constexpr std::size_t piece_size = 100000;

// The header text goes out record by record, never whole in memory.
template <typename Sink>
Failure for_each_header_piece(const HeaderFields& fields, const Records& records, Sink&& sink) {
    std::string piece;
    append_header_start(piece, fields.password, fields.flags, fields.name);
    Failure failure = sink(piece);
    // The visitor returns nothing and so cannot stop the walk: after a failure the remaining
    // records are still visited but skipped, and the first failure is returned afterwards.
    records([&](std::string_view stored_name, std::int64_t size) {
        if (failure)
            return;
        piece.clear();
        append_record(piece, stored_name, size);
        failure = sink(piece);
    });
    if (failure)
        return failure;
    piece.clear();
    append_end_marker(piece);
    return sink(piece);
}

// Measures the header by generating it and counting the bytes, so it cannot drift from what begin
// writes; it costs a full walk over the records.
std::int64_t header_length(const HeaderFields& fields, const Records& records) {
    std::int64_t length = 0;
    (void)for_each_header_piece(fields, records, [&](const std::string& piece) {
        length += static_cast<std::int64_t>(piece.size());
        return Failure();
    });
    return length;
}

class ScrambledWriter final : public ContainerWriter {
public:
    ScrambledWriter(ContainerOutput& output, PieceWritten piece_written, Pause pause)
        : output_(output), piece_written_(std::move(piece_written)), pause_(std::move(pause)),
          buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(piece_size)) {}

    std::int64_t planned_length(const HeaderFields& fields, const Records& records,
                                std::int64_t body_length) const override {
        // Swapping nibbles keeps the length, so plain lengths can simply be added.
        return header_length(fields, records) + body_length;
    }

    Failure begin(const HeaderFields& fields, const Records& records) override {
        return for_each_header_piece(fields, records, [&](const std::string& piece) {
            // Counted before buffering, because finish must tell the output how many old bytes to
            // replace, even when the corrected header has another length.
            header_length_ += piece.size();
            return append({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
        });
    }

    Failure append(std::span<const std::uint8_t> bytes) override {
        while (!bytes.empty()) {
            // Pieces ignore the borders between header and files. With 99990 bytes buffered and 30
            // arriving, 10 complete the piece, it is written, and the other 20 start the next one.
            const std::size_t count = std::min(bytes.size(), piece_size - fill_);
            std::copy_n(bytes.data(), count, buffer_.get() + fill_);
            fill_ += count;
            bytes = bytes.subspan(count);
            if (fill_ == piece_size) {
                if (Failure failure = write_piece())
                    return failure;
            }
        }
        return {};
    }

    bool can_correct_records() const override { return output_.rewritable(); }

    Failure finish(const HeaderFields& fields, const Records& records,
                   bool records_changed) override {
        // Must precede replace_start: a short container may still have its header in the buffer,
        // not yet in the output.
        if (fill_ > 0) {
            if (Failure failure = write_piece())
                return failure;
        }
        if (!records_changed)
            return {};
        std::string header;
        (void)for_each_header_piece(fields, records, [&](const std::string& piece) {
            header += piece;
            return Failure();
        });
        auto* bytes = reinterpret_cast<std::uint8_t*>(header.data());
        // The new header bypasses append and write_piece, so it is scrambled here and moves no
        // progress.
        swap_nibbles(bytes, header.size());
        // Scrambling works byte by byte, so the contents move across unchanged.
        return output_.replace_start(header_length_, {bytes, header.size()}, pause_);
    }

private:
    Failure write_piece() {
        swap_nibbles(buffer_.get(), fill_);
        if (Failure failure = output_.write({buffer_.get(), fill_}))
            return failure;
        // The callback gets the offset where the piece began: 250000 bytes in total report 0 and
        // 100000 while appending, then 200000 from finish.
        const std::int64_t piece_start = written_;
        written_ += static_cast<std::int64_t>(fill_);
        // Reset before the callback, whose failure ends the writing although the piece is already
        // out.
        fill_ = 0;
        return piece_written_(piece_start);
    }

    ContainerOutput& output_;
    PieceWritten piece_written_;
    Pause pause_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t fill_ = 0;
    std::int64_t written_ = 0;
    std::size_t header_length_ = 0; // as written by begin
};

// Windows-1252 texts, "!" between fields, sizes of 31 bits.
class ScrambledRules final : public KindRules {
public:
    // On failure stored is left untouched.
    Failure encode_text(std::string_view utf8, std::string& stored) const override {
        std::optional<std::string> text = utf8_to_cp1252(utf8);
        if (!text)
            return Failure("the name or the password holds a character that cannot be stored");
        stored = std::move(*text);
        return {};
    }
    // "!" would cut the header.
    bool can_store_name(std::string_view utf8) const override {
        return utf8.find(delimiter) == std::string_view::npos && utf8_to_cp1252(utf8).has_value();
    }
    std::string stored_name(std::string_view utf8) const override {
        // Text that cannot be converted gives an empty name, not a failure, so can_store_name has
        // to be asked first.
        return utf8_to_cp1252(utf8).value_or("");
    }
    std::int64_t largest_file() const override { return max_stored_size; }
    std::string uncorrectable_change(const std::string& path) const override {
        return path + " changed after it was listed";
    }
};

} // namespace

namespace detail {

std::unique_ptr<ContainerWriter> make_scrambled_writer(ContainerOutput& output,
                                                       PieceWritten piece_written, Pause pause) {
    return std::make_unique<ScrambledWriter>(output, std::move(piece_written), std::move(pause));
}

const KindRules& scrambled_rules() {
    static const ScrambledRules rules;
    return rules;
}

} // namespace detail

const KindRules& kind_rules(ContainerKind kind) {
    return kind == ContainerKind::sealed ? detail::sealed_rules() : detail::scrambled_rules();
}

std::unique_ptr<ContainerWriter>
make_container_writer(ContainerKind kind, ContainerOutput& output, PieceWritten piece_written,
                      Pause pause, std::optional<sealed::AdminPublicKey> admin_key,
                      unsigned threads) {
    // The sealed writer takes no pause; the scrambled one ignores admin_key and threads.
    if (kind == ContainerKind::sealed)
        return detail::make_sealed_writer(output, std::move(piece_written), admin_key, threads);
    return detail::make_scrambled_writer(output, std::move(piece_written), std::move(pause));
}

} // namespace rux

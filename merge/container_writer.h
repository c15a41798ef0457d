#pragma once
// How a container's kind turns its header and the files' contents into stored bytes. The
// merge job drives one writer: the header once, then every stored file's contents in record
// order, then finish. The output (container_output.h) is where the bytes go.

#include "container_output.h"
#include "rux/failure.h"
#include "rux/open_container.h"
#include "rux/sealed/format.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rux {

/// What a container kind can store: the merge asks it of every name, text and size, so that it
/// never has to know which kind it writes.
class KindRules {
public:
    virtual ~KindRules() = default;
    /// A header text (the display name, the password) in the kind's own form: Windows-1252
    /// bytes for the older kind, UTF-8 for the sealed one; a failure for text it cannot hold.
    virtual Failure encode_text(std::string_view utf8, std::string& stored) const = 0;
    /// Whether a stored name (UTF-8, "\" between folders, safe to unpack) can be stored.
    virtual bool can_store_name(std::string_view utf8) const = 0;
    /// A stored name that can be stored, in the kind's own form.
    virtual std::string stored_name(std::string_view utf8) const = 0;
    /// The longest file a record holds.
    virtual std::int64_t largest_file() const = 0;
    /// Why a listed file that changed before its turn fails the merge: a kind whose listing
    /// cannot be corrected cannot store it as it is now.
    virtual std::string uncorrectable_change(const std::string& path) const = 0;
};

/// The rules of a kind, for the whole run of the program.
const KindRules& kind_rules(ContainerKind kind);

/// The header's own fields, already checked, in the kind's own text: Windows-1252 bytes for
/// the older kind, UTF-8 for the sealed one.
struct HeaderFields {
    std::string password;
    int flags = 0;
    std::string name;
};

/// Calls its argument once for every record in container order: the stored name (in the
/// kind's own text, "\" between folders) and the size. A walk may hold a million records, so
/// they are visited where they are kept, never copied.
using RecordVisitor = std::function<void(std::string_view stored_name, std::int64_t size)>;
using Records = std::function<void(const RecordVisitor&)>;

/// Called after each stored piece is out, with the offset of its first byte, so the job can
/// move the progress bar and let events run; a failure (a stop) ends the writing with it.
using PieceWritten = std::function<Failure(std::int64_t piece_start)>;

class ContainerWriter {
public:
    virtual ~ContainerWriter() = default;
    /// The stored length of a container with these records and body_length bytes of
    /// contents: the progress bar's range.
    virtual std::int64_t planned_length(const HeaderFields& fields, const Records& records,
                                        std::int64_t body_length) const = 0;
    /// The header, before any contents.
    virtual Failure begin(const HeaderFields& fields, const Records& records) = 0;
    /// The next bytes of the contents, in record order.
    virtual Failure append(std::span<const std::uint8_t> contents) = 0;
    /// Whether a header already written can still be made to tell what was stored after a
    /// file changed between the listing and its turn (another length, or left out). When it
    /// cannot, the job does not store such a file as its record says (it fails, or a writer
    /// that could start over would do that in the job's place for it).
    virtual bool can_correct_records() const = 0;
    /// After the last contents: everything is handed to the output, and when records_changed
    /// the header is written again from records (only where can_correct_records()).
    virtual Failure finish(const HeaderFields& fields, const Records& records,
                           bool records_changed) = 0;
};

/// A writer of the kind:
/// - scrambled: the header and the contents with every byte's halves exchanged, in pieces of
///   100000 bytes (the progress bar moves once a piece); the plain contents never reach the
///   output.
/// - sealed (docs/sealed-format.md): names, sizes and contents encrypted and authenticated,
///   the file key also sealed for admin_key when there is one. Its listing is written before
///   any contents and cannot be corrected later, so a file must be stored with the size
///   begin() was given or not at all. The progress bar moves once a piece.
/// threads: the sealed kind's workers that seal pieces beside the caller's thread (0: none).
std::unique_ptr<ContainerWriter>
make_container_writer(ContainerKind kind, ContainerOutput& output, PieceWritten piece_written,
                      Pause pause, std::optional<sealed::AdminPublicKey> admin_key,
                      unsigned threads = 0);

namespace detail {
std::unique_ptr<ContainerWriter> make_scrambled_writer(ContainerOutput& output,
                                                       PieceWritten piece_written, Pause pause);
std::unique_ptr<ContainerWriter> make_sealed_writer(ContainerOutput& output,
                                                    PieceWritten piece_written,
                                                    std::optional<sealed::AdminPublicKey> admin_key,
                                                    unsigned threads = 0);
const KindRules& scrambled_rules();
const KindRules& sealed_rules();
} // namespace detail

} // namespace rux

#pragma once
// The one place that tells the container kinds apart. Every reader of a container (the
// information pane, Unlock, the unlock dialog, the export, `rux`, the mount) opens it here and
// never asks which kind it is: the steps are the same for both, and what differs between the
// kinds, messages included, lies behind these types.
//
//   read_pane()             the ".rux Info" pane, without a password
//   LockedContainer::open() what the kind checks before a password
//     unlock(password) or unlock_as_admin()
//     open_contents()       the listing, and the body standing at its first contents byte
//   open_unlocked()         the same container opened again with the key an unlock gave

#include "rux/container_body.h"
#include "rux/container_source.h"
#include "rux/failure.h"
#include "rux/readers.h"
#include "rux/sealed/format.h"
#include "rux/stored_files.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace rux {

enum class ContainerKind {
    scrambled, ///< the older kind: every byte's halves exchanged, no key
    sealed,    ///< encrypted and authenticated (docs/sealed-format.md)
};

/// What `rux info` says first, and the windows beside the pane: the kind, and so what its
/// password is worth.
std::string kind_line(ContainerKind kind);

/// Why a container could not be read, opened or unlocked. The message is whole, as the user
/// reads it, the container named where the kind's texts name it.
class [[nodiscard]] ContainerFailure : public Failure {
public:
    enum class Problem {
        none,
        unreadable,         ///< the system could not read it: error_number() says why
        invalid,            ///< not a container of a kind this program reads as it stands
        damaged,            ///< bytes that do not verify (the sealed kind)
        incorrect_password, ///< "Incorrect password."
        no_admin_access,    ///< admin mode cannot open it: its own password is needed
        stopped,            ///< the reading was asked to stop
    };
    ContainerFailure() = default;
    ContainerFailure(Problem problem, std::string message, int error_number = 0)
        : Failure(std::move(message), error_number), problem_(problem) {}
    Problem problem() const { return problem_; }
    /// The older kind's own notices, which its windows show in a box with no caption and no
    /// icon; every other failure is an error.
    bool plain_notice() const { return plain_notice_; }
    ContainerFailure& as_plain_notice() {
        plain_notice_ = true;
        return *this;
    }

private:
    Problem problem_ = Problem::none;
    bool plain_notice_ = false;
};

/// The information pane of a container of either kind, from its first bytes: the older
/// kind's within its hide flags, the sealed kind's from its public header alone (which is not
/// verified until the container is opened with its password).
struct PaneReading {
    ContainerKind kind = ContainerKind::scrambled;
    PaneResult pane;
};
PaneReading read_pane(ContainerSource& source, const std::string& line_break = "\r\n",
                      std::stop_token stop = {});
PaneReading read_pane(const std::string& path, const std::string& line_break = "\r\n",
                      std::stop_token stop = {});

/// What opens a container again without its password (no key derivation): the sealed kind's
/// file key, bound to the header it opened; the older kind needs nothing. A key in hand
/// means the password (or the admin) was accepted.
class ContainerKey {
public:
    ContainerKey() = default;
    bool empty() const { return !unlocked_; }
    ContainerKey copy() const;
    /// The sealed kind's file key (empty for the older kind): for the kinds' own code.
    const sealed::FileKey& file_key() const { return file_key_; }

private:
    friend class LockedContainer;
    bool unlocked_ = false;
    sealed::FileKey file_key_;
};

/// Record bytes by offset, each verified before it is given, from any thread at once: the
/// mount, `rux cat` and `rux test`.
class RecordReader {
public:
    virtual ~RecordReader() = default;
    /// Up to bytes.size() bytes of record from offset on; got is fewer only at the record's
    /// end. The older kind's bytes past a cut end read as missing (got short, no failure).
    virtual Failure read(std::size_t record, std::uint64_t offset, std::span<std::uint8_t> bytes,
                         std::size_t& got) const = 0;
};

/// What a body's bytes are for: written out, where the file system takes its share of the
/// cores, or only checked, where opening them is all the work there is.
enum class BodyUse { write_out, check_only };

/// An unlocked container: its files and its body, read once in order from the first file's
/// first byte, and by offset where the kind and the source allow it.
class UnlockedContainer {
public:
    virtual ~UnlockedContainer() = default;
    ContainerKind kind() const { return kind_; }
    const StoredFiles& files() const { return files_; }
    /// How messages name the container.
    virtual const std::string& name() const = 0;
    /// The body at its first contents byte: called once. The older kind's header is passed
    /// over here, so a header without its end marker fails now (invalid).
    virtual ContainerFailure open_body(ContainerBody*& body, BodyUse use) = 0;
    ContainerFailure open_body(ContainerBody*& body) { return open_body(body, BodyUse::write_out); }
    /// Reading by offset, or null where the kind or the source does not allow it (a pipe, a
    /// sealed container of version 1).
    virtual const RecordReader* record_reader() const { return nullptr; }
    /// Where record_reader() is null: why, in words that say what can be done about it ("...
    /// cannot be mounted: " comes before them).
    virtual std::string why_in_order_only() const {
        return "this container can only be read in order, from its start";
    }
    /// The hide flags of its header (rux/container.h's bits): what a rewrite keeps.
    virtual int hide_flags() const = 0;
    /// The older kind's stored password (UTF-8), which its header holds for anyone who reads
    /// the file: a rewrite keeps it. The sealed kind keeps none: a rewrite needs it typed.
    virtual std::optional<std::string> kept_password() const { return std::nullopt; }

protected:
    UnlockedContainer(ContainerKind kind, StoredFiles files)
        : kind_(kind), files_(std::move(files)) {}

private:
    ContainerKind kind_;
    StoredFiles files_;
};

/// A container opened for unlocking: its kind known, its header checked as far as the kind
/// checks it without a password.
class LockedContainer {
public:
    /// Reads what the kind needs before a password: the older kind's stored password (its
    /// first bytes), the sealed kind's public header. Null with the failure when it cannot.
    static std::unique_ptr<LockedContainer> open(std::unique_ptr<ContainerSource> source,
                                                 ContainerFailure& failure);
    static std::unique_ptr<LockedContainer> open(const std::string& path,
                                                 ContainerFailure& failure);
    virtual ~LockedContainer() = default;

    ContainerKind kind() const { return kind_; }
    /// How messages name the container.
    const std::string& name() const { return source_->name(); }

    /// The typed password: opened, incorrect_password, or what the attempt found wrong
    /// (damage). For the sealed kind this is the key derivation, so a caller may run it away
    /// from a window's thread.
    virtual ContainerFailure unlock(std::string_view typed) = 0;
    /// What admin mode needs to open this container: the older kind opens for whoever knows
    /// the admin password; the sealed kind through its admin slot, with the admin secret key;
    /// a sealed container made without an admin key does not open in admin mode at all.
    enum class AdminAccess { none, admin_password, admin_key };
    virtual AdminAccess admin_access() const = 0;
    /// Admin mode, once the admin password was checked (and, for admin_key, the admin secret
    /// key opened with it; an empty key otherwise): opened, or no_admin_access saying why its
    /// own password is needed.
    virtual ContainerFailure unlock_as_admin(const sealed::AdminSecretKey& key) = 0;
    /// After an unlock: what opens the container again without its password.
    ContainerKey key() const;
    /// After an unlock: the listing, and the body from the same source (a pipe read once).
    /// The locked container is used up.
    virtual ContainerFailure open_contents(std::unique_ptr<UnlockedContainer>& contents) = 0;

protected:
    LockedContainer(ContainerKind kind, std::unique_ptr<ContainerSource> source)
        : kind_(kind), source_(std::move(source)) {}
    void unlocked(sealed::FileKey file_key = {});

    ContainerKind kind_;
    std::unique_ptr<ContainerSource> source_;
    ContainerKey key_;
};

/// The container opened again with a key from its unlock: its header and listing read and
/// checked again (the file may have changed meanwhile). A key of another container fails.
std::unique_ptr<UnlockedContainer> open_unlocked(std::unique_ptr<ContainerSource> source,
                                                 const ContainerKey& key,
                                                 ContainerFailure& failure);
std::unique_ptr<UnlockedContainer> open_unlocked(const std::string& path, const ContainerKey& key,
                                                 ContainerFailure& failure,
                                                 std::stop_token stop = {});

/// The older kind's container at path with its listing already read: the export job opens
/// it when it starts (the tests and the benchmark hand in a listing this way).
std::unique_ptr<UnlockedContainer> scrambled_container(std::string path,
                                                       const ContainerListing& listing);
/// The same over a source of the caller's: read from its first byte (its header passed over)
/// or, a ByteSource handed in, once from where it stands, at its first byte or at its body's.
std::unique_ptr<UnlockedContainer> scrambled_container(std::unique_ptr<ContainerSource> source,
                                                       const ContainerListing& listing);
std::unique_ptr<UnlockedContainer> scrambled_container(ByteSource& source, std::string name,
                                                       const ContainerListing& listing,
                                                       bool at_body = false);

/// Some of a container's files, in container order: what `rux extract NAME...` and `rux cat`
/// read. The view's body gives only their bytes, passing over the others (a sealed one's are
/// verified on the way all the same, and so is its end). indexes are ascending; the container
/// stays the caller's.
std::unique_ptr<UnlockedContainer> select_files(UnlockedContainer& container,
                                                std::vector<std::size_t> indexes);

/// A name given on a command line as the stored name it stands for: "/" is taken for "\" and
/// a trailing one is dropped.
std::string stored_name_from_argument(std::string_view name);
/// The files such a name stands for, as `rux list` shows them: that stored file, or a folder
/// and everything below it. Ascending; empty when nothing matches.
std::vector<std::size_t> files_named(const StoredFiles& files, std::string_view name);

} // namespace rux

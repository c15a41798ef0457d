/*
 * Tells the two container kinds apart by their first bytes and passes the source to the matching
 * kind's functions, whether for the pane text, a locked container or one reopened with a key. The
 * opening calls clear the failure, look at the first bytes, then give the source away; each kind
 * starts again from the first byte. Memory running out on the way becomes an ordinary failure with
 * a null result. The key kept by a locked container is what lets open_unlocked() reopen it without
 * the password.
 */
#include "rux/open_container.h"

#include "kinds.h"
#include "rux/sealed/pane.h"

#include <new>

namespace rux {
namespace {

// The first bytes decide: the sealed magic, or else the older kind, whose own readers then say
// what is wrong with a file that is neither.
ContainerKind kind_of(ContainerSource& source) {
    return sealed::starts_as_sealed(source.from_start()) ? ContainerKind::sealed
                                                         : ContainerKind::scrambled;
}

ContainerFailure out_of_memory(const std::string& name) {
    return {ContainerFailure::Problem::unreadable,
            name + " cannot be read: not enough memory to hold its header.", ENOMEM};
}

} // namespace

namespace detail {

ContainerFailure cannot_read(const std::string& name, const Failure& failure) {
    // A stopped read arrives as an error number like any other; it is given its own problem so
    // that it does not look like a broken file.
    if (failure.error_number() == ECANCELED)
        return {ContainerFailure::Problem::stopped, "stopped"};
    return {ContainerFailure::Problem::unreadable,
            name + " cannot be read: " + failure.message() + ".", failure.error_number()};
}

} // namespace detail

std::string kind_line(ContainerKind kind) {
    return kind == ContainerKind::sealed
               ? "Kind: sealed (encrypted and authenticated: its password opens it)"
               : "Kind: scrambled (not encrypted: anyone who reads the file can read it)";
}

PaneReading read_pane(ContainerSource& source, const std::string& line_break,
                      std::stop_token stop) {
    PaneReading reading;
    reading.kind = kind_of(source);
    reading.pane = reading.kind == ContainerKind::sealed
                       ? detail::sealed_pane(source, line_break)
                       : detail::scrambled_pane(source, line_break, std::move(stop));
    return reading;
}

PaneReading read_pane(const std::string& path, const std::string& line_break,
                      std::stop_token stop) {
    FileContainerSource source(path);
    return read_pane(source, line_break, std::move(stop));
}

ContainerKey ContainerKey::copy() const {
    ContainerKey other;
    // The flag is copied beside the key because unlocking a scrambled container passes no file
    // key: the flag alone then records that it was unlocked.
    other.unlocked_ = unlocked_;
    other.file_key_ = file_key_.copy();
    return other;
}

ContainerKey LockedContainer::key() const {
    return key_.copy();
}

// Called by each kind once the password or admin access has been accepted.
void LockedContainer::unlocked(sealed::FileKey file_key) {
    key_.unlocked_ = true;
    key_.file_key_ = std::move(file_key);
}

std::unique_ptr<LockedContainer> LockedContainer::open(std::unique_ptr<ContainerSource> source,
                                                       ContainerFailure& failure) {
    failure = {};
    // A copy, not a reference: the source has been moved away by the time the catch block needs
    // its name.
    const std::string name = source->name();
    try {
        if (kind_of(*source) == ContainerKind::sealed)
            return detail::lock_sealed(std::move(source), failure);
        return detail::lock_scrambled(std::move(source), failure);
    } catch (const std::bad_alloc&) {
        failure = out_of_memory(name);
        return nullptr;
    }
}

std::unique_ptr<LockedContainer> LockedContainer::open(const std::string& path,
                                                       ContainerFailure& failure) {
    return open(std::make_unique<FileContainerSource>(path), failure);
}

std::unique_ptr<UnlockedContainer> open_unlocked(std::unique_ptr<ContainerSource> source,
                                                 const ContainerKey& key,
                                                 ContainerFailure& failure) {
    failure = {};
    const std::string name = source->name();
    try {
        // A key from one kind never opens the other; what cannot be read says so first.
        if (kind_of(*source) == ContainerKind::sealed)
            return detail::reopen_sealed(std::move(source), key.file_key(), failure);
        auto contents = detail::reopen_scrambled(std::move(source), failure);
        // An empty key unlocked nothing, and one holding a file key came from a sealed container.
        // Testing contents first keeps the failure reopen_scrambled() may have set from being
        // overwritten.
        if (contents && (key.empty() || !key.file_key().empty())) {
            failure = {ContainerFailure::Problem::invalid,
                       name + ": The key given is another container's."};
            return nullptr;
        }
        return contents;
    } catch (const std::bad_alloc&) {
        failure = out_of_memory(name);
        return nullptr;
    }
}

std::unique_ptr<UnlockedContainer> open_unlocked(const std::string& path, const ContainerKey& key,
                                                 ContainerFailure& failure, std::stop_token stop) {
    // The stop token lives in the source, so it ends later reads through the returned container
    // too, not just the opening.
    return open_unlocked(std::make_unique<FileContainerSource>(path, std::move(stop)), key,
                         failure);
}

} // namespace rux

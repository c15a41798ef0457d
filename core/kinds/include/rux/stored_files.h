#pragma once
// The files a container lists, in container order, whatever its kind: what the unlock dialog
// shows, what the export writes, what `rux list` prints and the mount shows.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace rux {

/// Copies share one listing and never change it: a copy costs nothing and may go to another
/// thread.
class StoredFiles {
public:
    /// A kind's own listing behind the common view.
    class Listing {
    public:
        virtual ~Listing() = default;
        virtual const std::string& display_name() const = 0;
        virtual std::size_t count() const = 0;
        virtual std::string name(std::size_t i) const = 0;
        virtual std::uint64_t size(std::size_t i) const = 0;
        virtual std::string size_text(std::size_t i) const { return std::to_string(size(i)); }
    };

    StoredFiles() = default;
    explicit StoredFiles(std::shared_ptr<const Listing> listing) : listing_(std::move(listing)) {}

    /// UTF-8.
    const std::string& display_name() const;
    std::size_t count() const { return listing_ ? listing_->count() : 0; }
    /// As stored: UTF-8, "\" between folders.
    std::string name(std::size_t i) const { return listing_->name(i); }
    std::uint64_t size(std::size_t i) const { return listing_->size(i); }
    /// The size as the container stores it (the older kind's digits, leading zeros kept).
    std::string size_text(std::size_t i) const { return listing_->size_text(i); }
    /// The same names and sizes in the same order, and the same display name.
    bool same_as(const StoredFiles& other) const;

private:
    std::shared_ptr<const Listing> listing_;
};

} // namespace rux

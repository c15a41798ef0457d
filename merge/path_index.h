#pragma once
// Which paths a merge has listed already, in constant time whatever the paths: an open-
// addressing table of the list's indexes, a few bytes a path, probed by a hash with a key of
// this run's, so that names in a tree cannot be made to share one slot's run.

#include "rux/sealed/keyed_hash.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace rux {

/// PathOf: std::string_view(std::uint32_t index), the path the caller keeps at that index.
template <typename PathOf> class PathIndex {
public:
    explicit PathIndex(PathOf path_of) : path_of_(std::move(path_of)) {}

    bool contains(std::string_view path) const {
        return !slots_.empty() && slots_[slot_of(path)] != empty_slot;
    }
    /// The path at index, which the caller keeps from now on; count is how many it keeps.
    void add(std::uint32_t index, std::string_view path, std::size_t count) {
        if (count * 2 > slots_.size())
            grow(count);
        slots_[slot_of(path)] = index;
    }

private:
    static constexpr std::uint32_t empty_slot = UINT32_MAX;

    // The slot holding path, or the empty slot where it would go.
    std::size_t slot_of(std::string_view path) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t slot = static_cast<std::size_t>(hash_(path)) & mask;
        while (slots_[slot] != empty_slot && path_of_(slots_[slot]) != path)
            slot = (slot + 1) & mask;
        return slot;
    }
    // The paths before the one being added are placed again.
    void grow(std::size_t count) {
        slots_.assign(std::max<std::size_t>(16, slots_.size() * 2), empty_slot);
        for (std::uint32_t i = 0; i + 1 < count; ++i)
            slots_[slot_of(path_of_(i))] = i;
    }

    PathOf path_of_;
    std::vector<std::uint32_t> slots_;
    sealed::KeyedHash hash_;
};

} // namespace rux

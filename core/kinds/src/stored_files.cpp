#include "rux/stored_files.h"

namespace rux {

const std::string& StoredFiles::display_name() const {
    static const std::string none;
    return listing_ ? listing_->display_name() : none;
}

bool StoredFiles::same_as(const StoredFiles& other) const {
    if (count() != other.count() || display_name() != other.display_name())
        return false;
    for (std::size_t i = 0; i < count(); ++i) {
        if (size(i) != other.size(i) || name(i) != other.name(i))
            return false;
    }
    return true;
}

} // namespace rux

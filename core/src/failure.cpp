/*
 * Turns an errno value into the generic category's message text.
 */
#include "rux/failure.h"

#include <system_error>

namespace rux {

std::string system_reason(int error_number) {
    return std::error_code(error_number, std::generic_category()).message();
}

} // namespace rux

/*
 * Turns any text into characters that gtest accepts in a test name, one byte at a time. Different
 * texts can share a result, as "." and "Dot" do, and gtest refuses duplicate names within a suite.
 */
#include "support/case_names.h"

#include <cstdio>

namespace rux::test {

std::string name_part(std::string_view text) {
    if (text.empty())
        return "Empty";
    std::string name;
    for (const char c : text) {
        // Where char is signed, a byte such as 0xE4 would be negative and print as FFFFFFE4.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= 'a' && byte <= 'z') || byte == '_') {
            name += c;
            continue;
        }
        switch (c) {
        case '.':
            name += "Dot";
            break;
        case '\\':
            name += "Backslash";
            break;
        case '/':
            name += "Slash";
            break;
        case ' ':
            name += "Space";
            break;
        case '*':
            name += "Star";
            break;
        case '?':
            name += "Question";
            break;
        case '!':
            name += "Bang";
            break;
        case '-':
            name += "Dash";
            break;
        case '+':
            name += "Plus";
            break;
        default: {
            // Holds the x, two hex digits and the closing zero.
            char hex[4];
            std::snprintf(hex, sizeof hex, "x%02X", byte);
            name += hex;
        }
        }
    }
    return name;
}

} // namespace rux::test

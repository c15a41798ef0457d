#pragma once
// Names for parameterised cases: what the case holds, never gtest's index or byte dump, which
// say nothing and change between builds.

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace rux::test {

/// A test name part for any bytes: letters, digits and "_" as they are, the usual marks spelled
/// out ("Dot", "Backslash"), any other byte as x and its hex value; "Empty" for none.
std::string name_part(std::string_view text);

/// Joins name parts with "_".
template <typename... Parts> std::string name_of(const Parts&... parts) {
    std::string name;
    ((name += (name.empty() ? "" : "_") + name_part(parts)), ...);
    return name;
}

/// The name generator for cases that carry a `label`.
struct ByLabel {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return name_part(info.param.label);
    }
};

/// The name generator for cases that are texts themselves.
struct ByText {
    template <typename Text>
    std::string operator()(const ::testing::TestParamInfo<Text>& info) const {
        return name_part(info.param);
    }
};

/// The name generator for yes/no cases: the two words given.
class ByAnswer {
public:
    ByAnswer(const char* yes, const char* no) : yes_(yes), no_(no) {}
    std::string operator()(const ::testing::TestParamInfo<bool>& info) const {
        return info.param ? yes_ : no_;
    }

private:
    const char* yes_;
    const char* no_;
};

} // namespace rux::test

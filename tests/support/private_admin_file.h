#pragma once
// Tests that write the admin password file at its fixed path, in a private folder.

#include "admin_password.h"
#include "support/private_folder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace rux::test {

/// Empties the admin password file's private folder; the reason when there can be none.
inline std::string use_private_admin_file() {
    return use_private_folder(
        std::filesystem::path(admin_password::file_path()).parent_path().string());
}

/// A fixture whose tests start with no admin password file, or are skipped with the reason.
template <typename Base> class WithPrivateAdminFile : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        if (const std::string problem = use_private_admin_file(); !problem.empty())
            GTEST_SKIP() << "no private admin password folder: " << problem;
    }
};

} // namespace rux::test

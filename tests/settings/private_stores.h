#pragma once
// Each test gets its own settings store and system configuration, in its own folder.

#include "support/temp_tree.h"

#include <QString>
#include <gtest/gtest.h>
#include <string>

namespace rux::test {

class PrivateStores : public ::testing::Test {
protected:
    void SetUp() override;
    // Points the per-user store at this folder of the tree (which need not exist).
    void use_user_folder(const std::string& relative);
    void use_system_folder(const std::string& relative);
    static QString settings_file();
    static QString configuration_file();
    // The file's bytes, or "" when there is no such file.
    static std::string bytes_of(const QString& path);
    // What a plain QSettings on the file sees, bypassing the store.
    static QString raw_value(const QString& file, const QString& key);
    static void write_raw_value(const QString& file, const QString& key, const QString& value);

    TempTree tree;
};

} // namespace rux::test

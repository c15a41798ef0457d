#pragma once
// The key the Unlock command hands the unlock dialog, as a test gets it: the container opened
// with its password, or, for the older kind, by admin mode (which needs no password of it).

#include "rux/open_container.h"

#include <QString>
#include <gtest/gtest.h>
#include <string>

namespace rux::test {

inline ContainerKey key_with_password(const std::string& path, const std::string& password) {
    ContainerFailure failure;
    const auto locked = LockedContainer::open(path, failure);
    EXPECT_TRUE(locked) << failure.message();
    if (!locked)
        return {};
    failure = locked->unlock(password);
    EXPECT_FALSE(failure) << failure.message();
    return locked->key();
}

/// The older kind's container as admin mode opens it; an empty key when it cannot be opened
/// so (the dialog then refuses it as it refuses another container's key).
inline ContainerKey key_as_admin(const std::string& path) {
    ContainerFailure failure;
    const auto locked = LockedContainer::open(path, failure);
    if (!locked || locked->unlock_as_admin({}))
        return {};
    return locked->key();
}
inline ContainerKey key_as_admin(const QString& path) {
    return key_as_admin(path.toStdString());
}

} // namespace rux::test

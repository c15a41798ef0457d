#pragma once
// Values remembered between runs: per user, by section and key, under the application title.

#include "rux/failure.h"

#include <QString>

namespace rux {

// The stored text, or "" when the section or key is missing, or the settings file cannot be
// read or parsed, or is no regular file (a FIFO, a device; a link is followed). Nothing is
// cached.
// merge_form/pw comes back unprotected ("" when it cannot be unprotected: no Secret Service,
// a reference to a secret it no longer holds, or any text it did not write itself).
QString read_setting(const QString& section, const QString& key);

// Stores the text; merge_form/pw is stored protected: the Secret Service keeps the password
// and the settings file only a reference to it. Returns the reason when the store refused the
// value (read-only store, a settings file that is no regular file, no Secret Service for pw);
// an empty Failure on success. A link to a regular file is followed: its target is replaced, the
// link kept. A pw the Secret Service did not keep also clears the stored reference, so an older
// default never comes back in its place. An empty pw needs no Secret Service.
Failure write_setting(const QString& section, const QString& key, const QString& value);

// A flag reads as clear only when its text is "0" or empty.
bool flag_is_set(const QString& text);
QString flag_text(bool ticked);

} // namespace rux

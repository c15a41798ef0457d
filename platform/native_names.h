#pragma once
// File names as the file system holds them: bytes, not always UTF-8. A name that is not
// valid UTF-8 still opens, lists and packs: its text keeps each stray byte.

#include "rux/failure.h"

#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace rux {

/// The bytes of a name or path as text that gives the same bytes back: valid UTF-8 as its
/// characters, every other byte as one of the code units U+DC80-U+DCFF.
QString from_native(std::string_view bytes);
/// The bytes from_native took, or the UTF-8 of typed text.
std::string to_native(const QString& text);
/// The text a person sees: each stray byte shown as U+FFFD, each control character (a line
/// break in a name) as its picture, so a name stays on one line.
QString shown_text(const QString& text);

/// A folder's names as far as they could be read, and why not all when they could not.
struct NameListing {
    QStringList names;
    Failure failure;
};
/// The visible entries of a folder (no name starting with ".") that keep accepts, in byte
/// order of their names.
NameListing list_visible_names(const QString& folder,
                               const std::function<bool(const std::filesystem::directory_entry&,
                                                        const std::string& name)>& keep);

} // namespace rux

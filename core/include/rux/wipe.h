#pragma once
// Overwriting secrets held in ordinary memory (a typed password in a std::string) before the
// memory is given back. Keys and stream states live in sodium_malloc memory instead
// (rux/sealed/secrets.h).

#include <string>

namespace rux {

/// Overwrites every byte the text holds, capacity included, then empties it; the compiler
/// cannot drop the writes.
void wipe(std::string& text);

} // namespace rux

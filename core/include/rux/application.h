#pragma once

namespace rux {

/// The caption of every message box that has none of its own, and the settings store's
/// application name.
inline constexpr const char* application_title = "Rux Files Merger";

} // namespace rux

#pragma once
// Whether a container is sealed, from its first bytes; and the information pane of a sealed
// one, from its public header alone, in the older kind's shape.

#include "rux/byte_source.h"
#include "rux/readers.h"
#include "rux/sealed/format.h"

#include <stop_token>
#include <string>

namespace rux::sealed {

/// Reads the source's first bytes: true when they are the sealed magic. A source that ends or
/// fails first is not sealed; the older kind's readers then say what is wrong with it.
bool starts_as_sealed(ByteSource& source);

/// The pane's lines: what the hide flags let through, as the older kind shows them.
std::string pane_text(const PublicHeader& header, const std::string& line_break);

/// Reads and checks the public header from the source's first byte: the pane's text, or the
/// one message the pane shows. path names the file when it cannot be read.
PaneResult read_pane(ByteSource& source, const std::string& line_break, const std::string& path);

} // namespace rux::sealed

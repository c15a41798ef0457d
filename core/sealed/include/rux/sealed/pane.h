#pragma once
// What every reader of a container asks first: which kind it is. And the information pane of
// a sealed one, from its public header alone, in the older kind's shape.

#include "rux/byte_source.h"
#include "rux/readers.h"
#include "rux/sealed/format.h"

#include <stop_token>
#include <string>

namespace rux::sealed {

/// Reads the source's first bytes: true when they are the sealed magic. A source that ends or
/// fails first is not sealed; the older kind's readers then say what is wrong with it.
bool starts_as_sealed(ByteSource& source);
/// The same for a file; false when it cannot be opened (the older readers name the reason).
bool file_starts_as_sealed(const std::string& path);

/// The pane's lines: what the hide flags let through, as the older kind shows them.
std::string pane_text(const PublicHeader& header, const std::string& line_break);

/// Reads and checks the public header from the source's first byte: the pane's text, or the
/// one message the pane shows. path names the file when it cannot be read.
PaneResult read_pane(ByteSource& source, const std::string& line_break, const std::string& path);

/// The pane of a container of either kind: the sealed kind is recognised first.
PaneResult pane_text_of_either(const std::string& path, const std::string& line_break = "\r\n",
                               std::stop_token stop = {});

} // namespace rux::sealed

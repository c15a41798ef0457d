/*
 * Finds why a settings file could not be replaced by trying the steps of a replacement in turn:
 * make its folder, see that no folder holds its name, create a probe file beside it, and ask for
 * write permission on a file already there. The first step that fails supplies the reason; an
 * empty string means none did.
 */
#include "store_access.h"

#include "rux/failure.h"
#include "rux/unique_fd.h"

#include <QFile>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace rux {
namespace {

namespace fs = std::filesystem;

QString reason_text(int error_number) {
    return QString::fromStdString(system_reason(error_number));
}

// QSettings writes a new file beside the old one and renames it over it.
QString sibling_refusal(const fs::path& folder) {
    // mkstemp fills in the X's in place, so afterwards the string holds the real name that unlink
    // needs.
    std::string probe = (folder / ".rux-write-probe-XXXXXX").string();
    const UniqueFd fd(::mkstemp(probe.data()));
    if (!fd)
        return reason_text(errno);
    ::unlink(probe.c_str());
    return {};
}

} // namespace

QString write_refusal_reason(const QString& file_path) {
    const fs::path file(QFile::encodeName(file_path).toStdString());
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error)
        return QString::fromStdString(error.message());
    if (fs::is_directory(file, error))
        return reason_text(EISDIR);
    if (QString reason = sibling_refusal(file.parent_path()); !reason.isEmpty())
        return reason;
    // A missing file is no obstacle here, since the probe has just shown that its folder takes new
    // files.
    if (fs::exists(file, error) && ::access(file.c_str(), W_OK) != 0)
        return reason_text(errno);
    return {};
}

} // namespace rux

/*
 * Makes the program's icons on request, after registering the pictures compiled into the library.
 * Each public function calls load_resources before it names a picture. All but the application
 * icon then ask the desktop theme first, with a picture of our own as the fallback.
 */
#include "icons.h"

// Resources of a static library need an explicit start, from outside any namespace.
static void init_icon_resources() {
    Q_INIT_RESOURCE(icons);
}

namespace rux::icons {
namespace {

QIcon themed(const char* theme_name, const char* own_file) {
    return QIcon::fromTheme(QString::fromLatin1(theme_name),
                            QIcon(QStringLiteral(":/icons/") + QString::fromLatin1(own_file)));
}

// Item views draw an icon's Selected mode for the selected line.
QIcon with_selected_picture(const QIcon& normal) {
    // The same picture serves recursive and plain entries, so the two look alike while selected.
    const QIcon selected(QStringLiteral(":/icons/entry_selected.svg"));
    QIcon combined;
    // Both modes get a pixmap at each size, so a view asking for 16, 22 or 32 pixels finds a drawn
    // one for either mode.
    for (const int side : {16, 22, 32}) {
        combined.addPixmap(normal.pixmap(side, side), QIcon::Normal);
        combined.addPixmap(selected.pixmap(side, side), QIcon::Selected);
    }
    return combined;
}

void load_resources() {
    // The initializer of a local static runs once, on the first call; later calls skip the
    // registration.
    static const bool loaded = [] {
        init_icon_resources();
        return true;
    }();
    (void)loaded;
}

} // namespace

QIcon application() {
    load_resources();
    return QIcon(QStringLiteral(":/icons/app.svg"));
}

QIcon queue_root(bool recursive) {
    load_resources();
    return recursive ? themed("folder-saved-search", "queue_recursive.svg")
                     : themed("folder", "queue_current.svg");
}

QIcon queue_entry(bool recursive) {
    load_resources();
    return with_selected_picture(recursive ? themed("document-multiple", "entry_recursive.svg")
                                           : themed("text-x-generic", "entry_current.svg"));
}

QIcon unlock() {
    load_resources();
    return themed("changes-allow", "unlock.svg");
}

QIcon merge() {
    load_resources();
    return themed("package-x-generic", "merge.svg");
}

QIcon admin() {
    load_resources();
    return themed("system-users", "admin.svg");
}

QIcon exit() {
    load_resources();
    return themed("application-exit", "exit.svg");
}

} // namespace rux::icons

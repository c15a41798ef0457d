/*
 * Builds the two Help texts from lists of short lines and shows each in an information box. A text
 * is joined anew on every call, and the two share just the credit line and the joining helper.
 */
#include "help.h"

#include "message_box.h"

#include <QStringList>

namespace rux {
namespace {

// Ends both texts; a plain char pointer, it is decoded as UTF-8 when the list turns it into a
// QString.
const char* const credit_line = "Rux Files Merger, written by its developers, 2026";

// Breaks go between lines only, so the last one ends without CR LF. An empty string leaves a blank
// line: "a", "", "b" gives "a\r\n\r\nb".
QString joined(const QStringList& lines) {
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace

QString about_text() {
    return joined({
        "This program merges files with a password so that only people",
        "who know the password can unlock the files successfully. ",
        "The files are merged into a .rux file which looks jumbled.",
        "Sometimes on a computer you share with other people you want",
        "to hide things from other people; what do you do? That's",
        "the major motivation to writing this wonderful application.",
        "",
        "",
        "",
        credit_line,
    });
}

QString how_to_text() {
    // Each comma matters: without it the compiler fuses two neighbouring literals into one line.
    return joined({
        "Poke around and you should find out most, if not all, about",
        "how to use this tool. Basicaly you can add whatever files ",
        "by navigating the left panel. You can choose path in the ",
        "current dir or in the sub dir recursively :) Press Merge",
        "and you will fill out necessary info on the Merge Form. ",
        "",
        "To unlock it, point the right .rux file in the left panel,",
        "press Unlock and enter the password. Only the correct ",
        "password allows unlocking of a .rux file. Not bad huh?",
        "",
        "Also, you can be an admin if you have admin password. ",
        "An admin can unlock any .rux file without a password.",
        "If you want the admin password, either find it yourself or ",
        "ask me.",
        "",
        "",
        "",
        credit_line,
    });
}

void show_about(QWidget* owner) {
    MessageBox::show(owner, about_text(), QStringLiteral("About"), BoxIcon::information);
}

void show_how_to(QWidget* owner) {
    MessageBox::show(owner, how_to_text(), QStringLiteral("About"), BoxIcon::information);
}

} // namespace rux

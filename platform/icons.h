#pragma once
// The program's pictures: the desktop theme's where it has them, else our own.

#include <QIcon>

namespace rux::icons {

QIcon application();
// The merge queue's roots and entries; an entry's icon carries its selected picture.
QIcon queue_root(bool recursive);
QIcon queue_entry(bool recursive);
// Toolbar pictures.
QIcon unlock();
QIcon merge();
QIcon admin();
QIcon exit();

} // namespace rux::icons

#pragma once
// The merge dialog "Merge Files".

#include "rux/queue_entry.h"

#include <QDialog>

namespace rux {

class merge_form : public QDialog {
    Q_OBJECT
public:
    // queue: the main window's merge queue, in the order of adding.
    merge_form(QWidget* owner, Queue queue);
};

} // namespace rux

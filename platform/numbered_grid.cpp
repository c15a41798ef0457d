#include "numbered_grid.h"

#include "form_geometry.h"

#include <QHeaderView>
#include <QTableView>
#include <algorithm>

namespace rux {

using form_geometry::px;

namespace {
constexpr int header_height_twips = 240;
constexpr int number_width_twips = 360;
constexpr int name_column_margin_twips = 720;
} // namespace

void set_up_numbered_grid(QTableView* grid, int width_as_drawn_twips,
                          const QString& accessible_name) {
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab moves on to the next control; the arrow keys move between cells.
    grid->setTabKeyNavigation(false);
    grid->setCornerButtonEnabled(false);
    grid->setAccessibleName(accessible_name);

    QHeaderView* columns = grid->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Fixed);
    columns->setStretchLastSection(false);
    columns->setHighlightSections(false);
    columns->setFixedHeight(px(header_height_twips));

    QHeaderView* numbers = grid->verticalHeader();
    numbers->setVisible(true);
    numbers->setSectionResizeMode(QHeaderView::Fixed);
    numbers->setHighlightSections(false);
    numbers->setFixedWidth(px(number_width_twips));
    // The style's minimum would make the first row taller than the header row.
    numbers->setMinimumSectionSize(px(header_height_twips));
    // Later rows: as tall as the grid's font needs.
    numbers->setDefaultSectionSize(
        std::max(px(header_height_twips), grid->fontMetrics().height() + 4));
    grid->setColumnWidth(0, px(width_as_drawn_twips - name_column_margin_twips));
}

void size_first_row(QTableView* grid) {
    if (grid->model() && grid->model()->rowCount() > 0)
        grid->setRowHeight(0, px(header_height_twips));
}

} // namespace rux

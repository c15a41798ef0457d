#include "numbered_grid.h"

#include "form_geometry.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QStyleOptionHeader>
#include <QTableView>
#include <algorithm>

namespace rux {

using form_geometry::px;

namespace {
constexpr int header_height_twips = 240;
constexpr int number_width_twips = 360;
constexpr int name_column_margin_twips = 720;

// What the widest number of rows numbered from 1 needs: as many digits as the count has, each
// the widest digit of the face, drawn as the style draws a header section (the current row's
// in bold).
int number_column_width(const QHeaderView* numbers, int rows) {
    QFont bold = numbers->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    QChar widest = QLatin1Char('0');
    for (char digit = '1'; digit <= '9'; ++digit)
        if (metrics.horizontalAdvance(QLatin1Char(digit)) > metrics.horizontalAdvance(widest))
            widest = QLatin1Char(digit);
    QStyleOptionHeader option;
    option.initFrom(numbers);
    option.orientation = Qt::Vertical;
    option.fontMetrics = metrics;
    option.text = QString(QString::number(std::max(rows, 1)).size(), widest);
    const QSize needed =
        numbers->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), numbers);
    return std::max(px(number_width_twips), needed.width());
}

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
    // The style's minimum would make the first row taller than the header row.
    numbers->setMinimumSectionSize(px(header_height_twips));
    // Later rows: as tall as the grid's font needs.
    numbers->setDefaultSectionSize(
        std::max(px(header_height_twips), grid->fontMetrics().height() + 4));
    numbers->setFixedWidth(px(number_width_twips));
    grid->setColumnWidth(0, px(width_as_drawn_twips - name_column_margin_twips));
}

void fit_columns_to_grid(QTableView* grid) {
    QHeaderView* columns = grid->horizontalHeader();
    columns->setSectionResizeMode(0, QHeaderView::Stretch);
    // Fitted by the view when rows come (to the rows in sight, at most a thousand).
    columns->setSectionResizeMode(1, QHeaderView::ResizeToContents);
}

void fit_to_rows(QTableView* grid) {
    const int rows = grid->model() ? grid->model()->rowCount() : 0;
    if (rows > 0)
        grid->setRowHeight(0, px(header_height_twips));
    QHeaderView* numbers = grid->verticalHeader();
    const int width = number_column_width(numbers, rows);
    if (numbers->width() != width)
        numbers->setFixedWidth(width);
}

} // namespace rux

#pragma once
// The file grids of the merge and unlock dialogs: one row per file, numbered in a fixed
// column on the left, under a fixed header row.

class QString;
class QTableView;

namespace rux {

/// Sets the grid up once its columns are in, before its rows. The numbers are the rows' own header,
/// so they stay in view when the grid scrolls sideways; the first column (the file name) is
/// width_as_drawn_twips less 720 twips wide. Cells are not edited, and Tab leaves the grid for
/// the next control.
void set_up_numbered_grid(QTableView* grid, int width_as_drawn_twips,
                          const QString& accessible_name);

/// For a grid as wide as its window: the second column (the size) fits its header and the
/// sizes listed, and the name column takes the rest of the grid's width, whatever it becomes.
void fit_columns_to_grid(QTableView* grid);

/// Once the rows are in: the first row as high as the header row (later rows keep the grid's
/// standard height), and the numbers' column as wide as the last number needs, 360 twips at
/// least.
void fit_to_rows(QTableView* grid);

} // namespace rux

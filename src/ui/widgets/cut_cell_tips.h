#pragma once

class QAbstractItemView;

// A cell whose text the view draws cut short (a chassis number in a narrow column, on a small
// screen) shows its whole text as a tooltip when the pointer rests on it. Cells drawn whole,
// empty cells and cells with a tooltip of their own are left as they are.
void show_cut_cells_in_tooltips(QAbstractItemView* view);

#pragma once
// The parts grid of the history page read the slow way, row by row and cell by cell through
// the driver (a count and a text for each of the nine cells), with the reception code matched
// by the part of its id that the mileage label's id also contains. The analyzer reads the grid
// in one evaluation instead; tests hold the two against each other and the benchmark times them.

#include <vector>

#include "services/portal/history_analyzer.h"

namespace testing_support {

std::vector<history::GridRow> read_grid_cell_by_cell(browser::Page* page);

}  // namespace testing_support

/*
 * Guards the fixed array of cells: a row or column outside it throws before anything is stored, so
 * the selection that text() and setText() index with, unchecked, stays within range.
 */
#include "benchmill/grid.h"

#include "platform/component/error.h"

namespace benchmill {
namespace {
constexpr const char* kGridSource = "MSFlexGrid1";
}

void ResultGrid::setRow(int row) {
    if (row < 0 || row >= kRows) throw component::Error(30009, "Invalid Row value", kGridSource);
    row_ = row;
}

void ResultGrid::setCol(int col) {
    if (col < 0 || col >= kCols) throw component::Error(30010, "Invalid Col value", kGridSource);
    col_ = col;
}

const std::string& ResultGrid::cell(int row, int col) const {
    if (row < 0 || row >= kRows) throw component::Error(30009, "Invalid Row value", kGridSource);
    if (col < 0 || col >= kCols) throw component::Error(30010, "Invalid Col value", kGridSource);
    return cells_[row][col];
}

// The selected row and column stay where they were; only the texts go.
void ResultGrid::clear() {
    for (auto& row : cells_)
        for (auto& cell : row) cell.clear();
}

}  // namespace benchmill

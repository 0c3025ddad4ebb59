#pragma once
// The results grid: 10 rows by 3 columns of texts, addressed by a selected row and column.

#include <array>
#include <string>

namespace benchmill {

// Rows 0 to 9 and columns 0 to 2; row 0 and column 0 are the header cells. A cell is read
// or written by selecting its row and column first; the selection stays until changed.
class ResultGrid {
public:
    static constexpr int kRows = 10;
    static constexpr int kCols = 3;

    void setRow(int row);  // throws component::Error 30009 outside 0..9
    void setCol(int col);  // throws component::Error 30010 outside 0..2
    int row() const { return row_; }
    int col() const { return col_; }

    // The text of the selected cell.
    const std::string& text() const { return cells_[row_][col_]; }
    void setText(std::string text) { cells_[row_][col_] = std::move(text); }

    // Any cell, without moving the selection.
    const std::string& cell(int row, int col) const;
    // Empties every cell, header cells included.
    void clear();

    friend bool operator==(const ResultGrid&, const ResultGrid&) = default;

private:
    std::array<std::array<std::string, kCols>, kRows> cells_{};
    int row_ = 0;
    int col_ = 0;
};

}  // namespace benchmill

// Tables and colours: every table becomes TABLE, TR and TD markup where it stood.
#include <exception>

#include "docforge/converter.h"
#include "docforge/markup.h"

namespace docforge {

using namespace wordproc;

namespace {
// A cell's content copied out of the table, so it outlives the table's deletion; the colours are
// indexes for colorName.
struct GridCell {
    std::string text;
    std::int32_t background = 0;
    std::int32_t foreground = 0;
};

// The cell text without its end-of-cell mark (its last two characters).
std::string withoutCellMark(const std::string& text) {
    std::size_t cut = text.size();
    for (int i = 0; i < 2; ++i) {
        // Text of fewer than two characters throws; the converters call this before deleting the
        // table, so it stays as it was.
        if (cut == 0) throw component::Error(5, "Invalid procedure call or argument", kErrorSource);
        // Steps back a whole character, past UTF-8 continuation bytes, so the cut does not split
        // one: "ab" plus CR BEL goes from 4 to 3 to 2.
        do --cut;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80);
    }
    return text.substr(0, cut);
}
}  // namespace

void Convert::FillColorNames() { fillColorNames(oColorNames); }

bool Convert::ConvertTables() {
    try {
        if (oColorNames.empty()) FillColorNames();
        // A converted table is gone, so the next one takes its index; one that cannot be
        // converted stays, and the pass goes on with the table after it.
        std::int16_t index = 1;
        // With three tables of which the second fails: the first goes and two are left, the next
        // fails and index becomes 2, the last converts, and the count of 1 ends the loop with
        // false.
        bool all = true;
        while (activeDocument().Tables().Count() >= index) {
            const bool uniform = activeDocument().Tables().Item(index).Uniform();
            // Merged cells leave gaps in a row and column grid, so such a table is read through
            // its cell list.
            if (uniform ? ConvertTable(index) : ConvertMergedTable(index)) continue;
            all = false;
            ++index;
        }
        return all;
    } catch (const std::exception&) {
        // Reached by failures outside the two converters, which catch their own; the pass stops
        // here.
        return false;
    }
}

bool Convert::ConvertMergedTable(std::int16_t& index) {
    try {
        Document doc = activeDocument();
        Selection sel = selection();
        doc.Tables().Item(index).Select();
        const std::int16_t rows = component::toInt16(doc.Tables().Item(index).Rows().Count());
        Bookmarks marks = sel.Bookmarks();
        // The first bookmark in the selected table names it; without one NAME is empty.
        const std::string name = marks.Count() > 0 ? marks.Item(1).Name() : std::string();

        struct SpanCell {
            GridCell cell;
            long row = 0, columnSpan = 1, rowSpan = 1;
        };
        std::vector<SpanCell> cells;
        const long count = doc.Tables().Item(index).Cells().Count();
        for (long i = 1; i <= count; ++i) {
            Cell cell = doc.Tables().Item(index).Cells().Item(i);
            SpanCell c;
            c.cell.text = withoutCellMark(cell.Range().Text());
            Shading shading = cell.Shading();
            c.cell.background = static_cast<std::int32_t>(shading.BackgroundPatternColorIndex());
            c.cell.foreground = static_cast<std::int32_t>(shading.ForegroundPatternColorIndex());
            c.row = cell.RowIndex();
            c.columnSpan = cell.ColumnSpan();
            c.rowSpan = cell.RowSpan();
            cells.push_back(std::move(c));
        }

        // Deleted once the cells are copied: a read that throws leaves the table in place. The
        // selection made above marks where the markup goes.
        doc.Tables().Item(index).Delete();
        const std::string cr(1, kParagraphMark);
        sel.InsertAfter("<TABLE  NAME = \"" + escapeQuotedValue(name) + "\" >" + cr);
        std::size_t next = 0;
        for (long r = 1; r <= rows; ++r) {
            sel.InsertAfter("\t<TR>" + cr);
            // next runs on across the rows, so cells must be listed in row order: for rows 1, 1, 2
            // the first pass takes two cells and the second one. A row in which no cell starts
            // still gets its TR.
            for (; next < cells.size() && cells[next].row == r; ++next) {
                const SpanCell& c = cells[next];
                std::string spans;
                // A span of 1 is HTML's default and is left out.
                if (c.columnSpan > 1) spans += " COLSPAN='" + std::to_string(c.columnSpan) + "'";
                if (c.rowSpan > 1) spans += " ROWSPAN='" + std::to_string(c.rowSpan) + "'";
                sel.InsertAfter("\t\t <TD BGCOLOR='" + colorName(oColorNames, c.cell.background) + "'" + spans);
                sel.InsertAfter("> <FONT COLOR='" + colorName(oColorNames, c.cell.foreground) + "'>" + c.cell.text +
                                "</FONT></TD>" + cr);
            }
            sel.InsertAfter("\t</TR>" + cr);
        }
        sel.InsertAfter("</TABLE>" + cr);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool Convert::ConvertTable(std::int16_t& index) {
    try {
        Document doc = activeDocument();
        Selection sel = selection();
        doc.Tables().Item(index).Select();
        const std::int16_t rows = component::toInt16(doc.Tables().Item(index).Rows().Count());
        const std::int16_t columns = component::toInt16(doc.Tables().Item(index).Columns().Count());
        Bookmarks marks = sel.Bookmarks();
        const std::string name = marks.Count() > 0 ? marks.Item(1).Name() : std::string();

        // Read column by column, the table taken afresh for every read.
        std::vector<GridCell> grid(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
        // Row by row, with r and c from 1 as the table counts them: with 3 columns, at(2, 1) is
        // index 3.
        auto at = [&](int r, int c) -> GridCell& { return grid[static_cast<std::size_t>(r - 1) * columns + (c - 1)]; };
        for (int c = 1; c <= columns; ++c) {
            for (int r = 1; r <= rows; ++r) {
                GridCell& cell = at(r, c);
                cell.text = withoutCellMark(doc.Tables().Item(index).Cell(r, c).Range().Text());
                Shading shading = doc.Tables().Item(index).Cell(r, c).Shading();
                cell.background = static_cast<std::int32_t>(shading.BackgroundPatternColorIndex());
                cell.foreground = static_cast<std::int32_t>(shading.ForegroundPatternColorIndex());
            }
        }

        // Nothing is read from the table after this, so the grid must be complete; index may
        // already mean the next table.
        doc.Tables().Item(index).Delete();
        const std::string cr(1, kParagraphMark);
        sel.InsertAfter("<TABLE  NAME = \"" + escapeQuotedValue(name) + "\" >" + cr);
        // Each InsertAfter adds behind the previous one, so the calls run in document order, by
        // row and then by column, though the reading went by column.
        for (int r = 1; r <= rows; ++r) {
            sel.InsertAfter("\t<TR>" + cr);
            for (int c = 1; c <= columns; ++c) {
                const GridCell& cell = at(r, c);
                sel.InsertAfter("\t\t <TD BGCOLOR='" + colorName(oColorNames, cell.background) + "'");
                sel.InsertAfter("> <FONT COLOR='" + colorName(oColorNames, cell.foreground) + "'>" + cell.text +
                                "</FONT></TD>" + cr);
            }
            sel.InsertAfter("\t</TR>" + cr);
        }
        sel.InsertAfter("</TABLE>" + cr);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace docforge

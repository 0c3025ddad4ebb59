/*
 * Turns a finished run into text in one of four formats, chosen by formatRun. The table, CSV and
 * Markdown writers take their rows from shownRows, so they agree on which rows appear, and each
 * applies its own padding or escaping. The JSON writer reads the grid directly by fixed row and
 * column numbers and adds the iteration count and nanoseconds from the run record. Nothing is kept
 * between calls.
 */
#include "benchmill/report.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "benchmill/numeric.h"

namespace benchmill {
namespace {

using Row = std::vector<std::string>;

// The grid's rows that hold any text.
std::vector<Row> shownRows(const ResultGrid& grid) {
    std::vector<Row> rows;
    for (int r = 0; r < ResultGrid::kRows; ++r) {
        Row row;
        bool any = false;
        for (int c = 0; c < ResultGrid::kCols; ++c) {
            row.push_back(grid.cell(r, c));
            any = any || !row.back().empty();
        }
        // A row with one filled cell is kept whole, so each row returned has kCols cells and
        // callers can index by column.
        if (any) rows.push_back(std::move(row));
    }
    return rows;
}

std::string table(const ResultGrid& grid) {
    auto rows = shownRows(grid);
    std::vector<std::size_t> widths(ResultGrid::kCols, 0);
    // Widths come from the shown rows, so no subtraction below can go under zero.
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    std::string out;
    for (const auto& row : rows) {
        std::string line = row[0] + std::string(widths[0] - row[0].size(), ' ');
        // Times line up on the right, as numbers do.
        for (std::size_t c = 1; c < row.size(); ++c) line += "  " + std::string(widths[c] - row[c].size(), ' ') + row[c];
        out += line + "\n";
    }
    return out;
}

// Quotes a field that holds a comma, quote or line break, and doubles the quotes inside it: 5"
// disk becomes "5"" disk". Other text passes unchanged.
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string csv(const ResultGrid& grid) {
    std::string out;
    for (const auto& row : shownRows(grid)) {
        for (std::size_t c = 0; c < row.size(); ++c) out += (c ? "," : "") + csvField(row[c]);
        out += "\r\n";
    }
    return out;
}

// An unescaped bar would end the cell early and shift the columns after it.
std::string markdownCell(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '|') out += '\\';
        out += c;
    }
    return out;
}

std::string markdown(const ResultGrid& grid) {
    auto rows = shownRows(grid);
    std::string out;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        out += "|";
        for (const auto& cell : rows[r]) out += " " + markdownCell(cell) + " |";
        out += "\n";
        // Markdown needs this line right after the header row. It has three columns, matching the
        // grid, and right-aligns the two that hold times.
        if (r == 0) out += "|---|---:|---:|\n";
    }
    return out;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    // Read as unsigned, so bytes from 0x80 up are not taken for negative control codes and pass
    // through unchanged.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// JSON has no infinity or NaN, so these become null, as does text that parseNumber cannot read.
// The cell's own text is still written beside it.
std::string jsonNumberOrNull(const std::string& text) {
    auto value = parseNumber(text);
    return value && std::isfinite(*value) ? shortestDecimal(*value) : "null";
}

std::string json(const RunRecord& run) {
    const auto& grid = run.grid;
    std::ostringstream out;
    out << "{\n  \"test\": " << jsonString(run.testName) << ",\n  \"iterations\": " << run.iterations
        << ",\n  \"passes\": [\n";
    for (int pass = 1; pass <= 5; ++pass) {
        out << "    {\"pass\": " << pass;
        for (int t = 0; t < 2; ++t) {
            // Pass 1 stands in grid row 2, below the header and a blank row, while the nanoseconds
            // array counts passes from 0.
            const std::string& text = grid.cell(pass + 1, t + 1);
            const auto& ns = run.nanoseconds[pass - 1][t];
            out << ", " << jsonString(t == 0 ? "A" : "B") << ": {\"text\": " << jsonString(text)
                << ", \"milliseconds\": " << jsonNumberOrNull(text)
                << ", \"nanoseconds\": " << (ns ? std::to_string(*ns) : "null") << "}";
        }
        out << "}" << (pass < 5 ? "," : "") << "\n";
    }
    // Row 7 holds the totals and row 8 the relative figures. They are written as strings because
    // they can read "n/a" or "58.3%".
    out << "  ],\n  \"total\": {\"A\": " << jsonString(grid.cell(7, 1)) << ", \"B\": " << jsonString(grid.cell(7, 2))
        << "},\n  \"relative\": {\"A\": " << jsonString(grid.cell(8, 1)) << ", \"B\": " << jsonString(grid.cell(8, 2))
        << "},\n  \"grid\": [\n";
    for (int r = 0; r < ResultGrid::kRows; ++r) {
        out << "    [";
        for (int c = 0; c < ResultGrid::kCols; ++c) out << (c ? ", " : "") << jsonString(grid.cell(r, c));
        out << "]" << (r + 1 < ResultGrid::kRows ? "," : "") << "\n";
    }
    out << "  ]\n}\n";
    return out.str();
}

}  // namespace

std::optional<Format> parseFormat(std::string_view name) {
    // Names must match exactly, lower case included, so "CSV" gives nullopt.
    if (name == "table") return Format::Table;
    if (name == "csv") return Format::Csv;
    if (name == "json") return Format::Json;
    if (name == "markdown") return Format::Markdown;
    return std::nullopt;
}

std::string formatRun(const RunRecord& run, Format format) {
    switch (format) {
        case Format::Table: return table(run.grid);
        case Format::Csv: return csv(run.grid);
        case Format::Json: return json(run);
        case Format::Markdown: return markdown(run.grid);
    }
    // Reached when the value is none of the four enumerators; the result is then an empty string.
    return {};
}

}  // namespace benchmill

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

// Lines of text in columns, the first left-aligned and the others on the right, as numbers.
std::string columns(const std::vector<Row>& rows) {
    std::vector<std::size_t> widths;
    // Widths in characters: a UTF-8 continuation byte takes no column ("µs").
    auto width = [](const std::string& text) {
        std::size_t n = 0;
        for (unsigned char c : text) n += (c & 0xC0) != 0x80;
        return n;
    };
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], width(row[c]));
    }
    std::string out;
    for (const auto& row : rows) {
        std::string line = row[0] + std::string(widths[0] - width(row[0]), ' ');
        for (std::size_t c = 1; c < row.size(); ++c)
            line += "  " + std::string(widths[c] - width(row[c]), ' ') + row[c];
        out += line + "\n";
    }
    return out;
}

// A measured figure for the machine-read formats: milliseconds to the nanosecond.
std::string number(double value) {
    if (!std::isfinite(value)) return "";
    return shortestDecimal(std::round(value * 1e6) / 1e6);
}

std::string passText(const std::optional<double>& ms) { return ms ? stats::formatDuration(*ms) : kNotAvailable; }

// The milliseconds of one pass of one technique, as RunRecord::milliseconds counts them.
std::optional<double> passMilliseconds(const PassTime& time) {
    if (time.nanoseconds) return static_cast<double>(*time.nanoseconds) / 1e6;
    if (time.ticks) return *time.ticks;
    return std::nullopt;
}

// The statistics of both techniques as rows: name, A, B; figures through show.
template <typename Show>
std::vector<Row> statisticRows(const stats::Comparison& c, Show show) {
    auto both = [&](const char* name, auto figure) {
        return Row{name, c.a.passes ? show(figure(c.a)) : "", c.b.passes ? show(figure(c.b)) : ""};
    };
    return {
        Row{"passes", std::to_string(c.a.passes), std::to_string(c.b.passes)},
        both("median", [](const stats::Summary& s) { return std::optional<double>(s.median); }),
        both("lowest", [](const stats::Summary& s) { return std::optional<double>(s.lowest); }),
        both("highest", [](const stats::Summary& s) { return std::optional<double>(s.highest); }),
        both("MAD", [](const stats::Summary& s) { return std::optional<double>(s.mad); }),
        both("per iteration", [](const stats::Summary& s) { return s.perIteration; }),
    };
}

std::string ratioText(const stats::Ratio& r) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%.3f (95%%: %.3f\u2013%.3f)", r.value, r.low, r.high);
    return buffer;
}

std::string table(const RunRecord& run) {
    std::string out = columns(shownRows(run.grid));
    const auto c = run.comparison();
    std::vector<Row> rows{{"", "A", "B"}};
    for (auto& row : statisticRows(c, passText)) rows.push_back(std::move(row));
    out += "\n" + columns(rows) + "\n";
    if (c.ratio) out += "Ratio B/A of the medians: " + ratioText(*c.ratio) + "\n";
    out += "Verdict: " + c.verdict + "\n";
    for (const auto& warning : c.warnings) out += "Warning: " + warning + "\n";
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

std::string csvLine(const Row& row) {
    std::string out;
    for (std::size_t c = 0; c < row.size(); ++c) {
        if (c > 0) out += ',';
        out += csvField(row[c]);
    }
    return out + "\r\n";
}

std::string optionalNumber(const std::optional<double>& v) { return v ? number(*v) : ""; }

// The grid, then every pass's raw time, then the statistics, each block after an empty line.
std::string csv(const RunRecord& run) {
    std::string out;
    for (const auto& row : shownRows(run.grid)) out += csvLine(row);
    out += "\r\n" + csvLine({"pass", "A ms", "B ms", "A ns", "B ns"});
    for (std::size_t p = 0; p < run.times.size(); ++p) {
        const auto& pass = run.times[p];
        auto ns = [](const PassTime& t) { return t.nanoseconds ? std::to_string(*t.nanoseconds) : std::string(); };
        out += csvLine({std::to_string(p + 1), optionalNumber(passMilliseconds(pass[0])),
                        optionalNumber(passMilliseconds(pass[1])), ns(pass[0]), ns(pass[1])});
    }
    const auto c = run.comparison();
    out += "\r\n" + csvLine({"statistic", "A ms", "B ms"});
    auto rows = statisticRows(c, optionalNumber);
    rows[0][0] = "passes";
    for (const auto& row : rows) out += csvLine(row);
    out += "\r\n";
    if (c.ratio) {
        out += csvLine({"ratio B/A", number(c.ratio->value)});
        out += csvLine({"95% low", number(c.ratio->low)});
        out += csvLine({"95% high", number(c.ratio->high)});
        out += csvLine({"coverage", number(c.ratio->coverage)});
    }
    out += csvLine({"verdict", c.verdict});
    for (const auto& warning : c.warnings) out += csvLine({"warning", warning});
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

std::string markdownTable(const std::vector<Row>& rows) {
    std::string out;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        out += "|";
        for (const auto& cell : rows[r]) {
            out += ' ';
            out += markdownCell(cell);
            out += " |";
        }
        out += "\n";
        if (r == 0) {
            out += "|---|";
            for (std::size_t c = 1; c < rows[r].size(); ++c) out += "---:|";
            out += "\n";
        }
    }
    return out;
}

std::string markdown(const RunRecord& run) {
    std::string out = markdownTable(shownRows(run.grid));
    std::vector<Row> passes{{"Pass", "A", "B"}};
    for (std::size_t p = 0; p < run.times.size(); ++p)
        passes.push_back({std::to_string(p + 1), optionalNumber(passMilliseconds(run.times[p][0])) + " ms",
                          optionalNumber(passMilliseconds(run.times[p][1])) + " ms"});
    for (auto& row : passes)
        for (auto& cell : row)
            if (cell == " ms") cell = kNotAvailable;
    const auto c = run.comparison();
    std::vector<Row> statistics{{"", "A", "B"}};
    for (auto& row : statisticRows(c, passText)) statistics.push_back(std::move(row));
    out += "\n" + markdownTable(passes) + "\n" + markdownTable(statistics) + "\n";
    if (c.ratio) out += "Ratio B/A of the medians: " + markdownCell(ratioText(*c.ratio)) + "\n\n";
    out += "**Verdict:** " + markdownCell(c.verdict) + "\n";
    if (!c.warnings.empty()) {
        out += "\n";
        for (const auto& warning : c.warnings) out += "- Warning: " + markdownCell(warning) + "\n";
    }
    return out;
}
std::string jsonString(const std::string& text) {
    std::string out = "\"";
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

std::string jsonNumber(const std::optional<double>& value) {
    return value && std::isfinite(*value) ? number(*value) : "null";
}

std::string jsonSummary(const stats::Summary& s) {
    if (s.passes == 0) return "null";
    return "{\"passes\": " + std::to_string(s.passes) + ", \"median\": " + jsonNumber(s.median) +
           ", \"lowest\": " + jsonNumber(s.lowest) + ", \"highest\": " + jsonNumber(s.highest) +
           ", \"mad\": " + jsonNumber(s.mad) + ", \"perIteration\": " + jsonNumber(s.perIteration) + "}";
}

std::string json(const RunRecord& run) {
    const auto& grid = run.grid;
    std::ostringstream out;
    out << "{\n  \"test\": " << jsonString(run.testName) << ",\n  \"iterations\": " << run.iterations
        << ",\n  \"interleaved\": " << (run.interleaved ? "true" : "false")
        << ",\n  \"stopped\": " << (run.stopped ? "true" : "false") << ",\n  \"passes\": [\n";
    // Every pass: the grid's text for those it shows, the tick count's milliseconds and the
    // steady clock's nanoseconds.
    for (std::size_t p = 0; p < run.times.size(); ++p) {
        const int pass = static_cast<int>(p) + 1;
        out << "    {\"pass\": " << pass;
        for (int t = 0; t < 2; ++t) {
            const PassTime& time = run.times[p][static_cast<std::size_t>(t)];
            const std::string text = pass <= kGridPasses ? grid.cell(pass + 1, t + 1) : std::string();
            std::optional<double> ms = time.ticks ? std::optional<double>(*time.ticks) : parseNumber(text);
            out << ", " << jsonString(t == 0 ? "A" : "B") << ": {\"text\": " << jsonString(text)
                << ", \"milliseconds\": " << jsonNumber(ms)
                << ", \"nanoseconds\": " << (time.nanoseconds ? std::to_string(*time.nanoseconds) : "null") << "}";
        }
        out << "}" << (p + 1 < run.times.size() ? "," : "") << "\n";
    }
    const auto c = run.comparison();
    out << "  ],\n  \"total\": {\"A\": " << jsonString(grid.cell(7, 1)) << ", \"B\": " << jsonString(grid.cell(7, 2))
        << "},\n  \"relative\": {\"A\": " << jsonString(grid.cell(8, 1)) << ", \"B\": " << jsonString(grid.cell(8, 2))
        << "},\n  \"statistics\": {\n    \"unit\": \"ms\",\n    \"A\": " << jsonSummary(c.a)
        << ",\n    \"B\": " << jsonSummary(c.b) << ",\n    \"ratio\": ";
    if (c.ratio)
        out << "{\"value\": " << jsonNumber(c.ratio->value) << ", \"low\": " << jsonNumber(c.ratio->low)
            << ", \"high\": " << jsonNumber(c.ratio->high) << ", \"coverage\": " << jsonNumber(c.ratio->coverage)
            << "}";
    else out << "null";
    out << ",\n    \"verdict\": " << jsonString(c.verdict) << ",\n    \"warnings\": [";
    for (std::size_t w = 0; w < c.warnings.size(); ++w) out << (w ? ", " : "") << jsonString(c.warnings[w]);
    out << "],\n    \"loadAverage\": " << jsonNumber(run.machine.loadAverage)
        << ",\n    \"processors\": " << run.machine.processors << "\n  },\n  \"grid\": [\n";
    for (int r = 0; r < ResultGrid::kRows; ++r) {
        out << "    [";
        for (int col = 0; col < ResultGrid::kCols; ++col) out << (col ? ", " : "") << jsonString(grid.cell(r, col));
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
    case Format::Table: return table(run);
    case Format::Csv: return csv(run);
    case Format::Json: return json(run);
    case Format::Markdown: return markdown(run);
    }
    return {};
}

}  // namespace benchmill

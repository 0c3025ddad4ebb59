#pragma once
// The last run written out: a plain table, CSV, JSON or a Markdown table.

#include <optional>
#include <string>
#include <string_view>

#include "benchmill/bench.h"

namespace benchmill {

enum class Format { Table, Csv, Json, Markdown };

// "table", "csv", "json" or "markdown"; nullopt for anything else.
std::optional<Format> parseFormat(std::string_view name);

// The grid's texts in the format (rows without any text are left out, except in JSON, which
// carries the whole grid), then every pass's raw time, each technique's statistics, the ratio
// B/A of the medians with its 95% interval, the verdict and the warnings.
std::string formatRun(const RunRecord& run, Format format);

}  // namespace benchmill

#pragma once
// The bench's reading and writing of numbers: the iterations box, the grid cells, the totals.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace benchmill {

// The value of a numeric text, or nullopt. Numeric: optional spaces around, an optional sign,
// decimal digits with an optional fraction ("5.", ".5"), an optional exponent ("1e3").
// Nothing else: no thousands separators, no hexadecimal, no "inf" or "nan".
std::optional<double> parseNumber(std::string_view text);

inline bool isNumeric(std::string_view text) { return parseNumber(text).has_value(); }

// A numeric text as a 32-bit count, rounded to the nearest whole number (halves away from
// zero); nullopt when the text is not numeric or the count falls outside the 32-bit range.
std::optional<std::int32_t> toIterations(std::string_view text);

// A number in its shortest decimal form, never in exponent notation: "360", "58.3", "0.25".
std::string shortestDecimal(double value);

}  // namespace benchmill

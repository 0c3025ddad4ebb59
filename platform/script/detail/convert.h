#pragma once
// Helpers shared by the engine's parts: number parsing and formatting, dates, case and UTF-16.

#include <string>
#include <string_view>

#include "platform/script/value.h"

namespace script::detail {

// Parses the number forms the language accepts in strings: decimal with sign, point and
// exponent, &H hex and &O octal, surrounded by spaces. False when text is no number; a
// number past the Double range reads as an infinity, which conversions raise as Overflow.
bool parseNumber(std::string_view text, double& out);
// Rounds half to even, as CInt, CLng and Round do.
double roundHalfEven(double d);
// The language's text of a Double (15 significant digits, 1E+20) and of a Date.
std::string formatDouble(double d);
std::string formatDate(double serial);

// A date serial's day in the proleptic Gregorian calendar and its time of day.
struct CivilTime {
    long long year;
    unsigned month;  // 1 to 12
    unsigned day;    // 1 to 31
    int hour;
    int minute;
    int second;
};
// The serial of a day (month 1 to 12, day 1 to 31); any year.
double serialFromCivil(long long year, unsigned month, unsigned day);
// The day and time of a finite serial, to the nearest second.
CivilTime civilFromSerial(double serial);
// Parses the dates of #literals# and CDate: yyyy-mm-dd or m/d/yyyy with an optional time
// hh:mm[:ss] [AM|PM], or a time alone. False when text is no such date.
bool parseDate(std::string_view text, double& serial);

// A string Value's text, unshared so that it can grow in place.
std::string& mutableString(Value& v);
// Appends tail to a string Value in place; raises 7 past the running engine's limits.
void appendString(Value& v, std::string_view tail);

inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline std::string toLowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lowerAscii(c);
    return out;
}
inline bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

// UTF-8 <-> UTF-16, for the string functions that count UTF-16 code units. A lone surrogate,
// which strings may hold as the language's do, takes the three-byte form of its code unit.
std::u16string toUtf16(std::string_view s);
std::string fromUtf16(std::u16string_view s);
// Appends tail to out; a high surrogate at the end of out and a low one at the start of tail
// (the halves of a pair that Mid or Left split) become the one character they stand for.
void appendText(std::string& out, std::string_view tail);
inline bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace script::detail

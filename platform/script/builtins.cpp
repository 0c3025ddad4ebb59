// The built-in functions and constants.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <unordered_map>

#include "platform/script/detail/ast.h"
#include "platform/script/detail/budget.h"
#include "platform/script/detail/convert.h"
#include "platform/script/detail/ops.h"
#include "platform/script/detail/stack.h"

namespace script::detail {

std::u16string toUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        std::size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c >> 5) == 6) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c >> 4) == 14) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c >> 3) == 30) {
            cp = c & 0x07;
            len = 4;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        if (i + len > s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        bool ok = true;
        for (std::size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc >> 6) != 2) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok || cp > 0x10FFFF) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

namespace {

// Appends one code point in the shortest UTF-8 form: 0x20AC becomes E2 82 AC. It does not check
// for surrogates; fromUtf16 replaces lone ones before calling.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) out += static_cast<char>(cp);
    else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string fromUtf16(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        // A lone surrogate keeps its code unit, in the three-byte form UTF-8 would give it,
        // so that the halves of a split pair join again (appendText).
        appendUtf8(out, c);
    }
    return out;
}

namespace {

// The three-byte forms of a high (D800-DBFF) and a low (DC00-DFFF) surrogate.
bool endsWithHighSurrogate(std::string_view s) {
    std::size_t n = s.size();
    return n >= 3 && static_cast<unsigned char>(s[n - 3]) == 0xED &&
           (static_cast<unsigned char>(s[n - 2]) & 0xF0) == 0xA0;
}
bool startsWithLowSurrogate(std::string_view s) {
    return s.size() >= 3 && static_cast<unsigned char>(s[0]) == 0xED &&
           (static_cast<unsigned char>(s[1]) & 0xF0) == 0xB0;
}

}  // namespace

void appendText(std::string& out, std::string_view tail) {
    if (!tail.empty() && static_cast<unsigned char>(tail[0]) == 0xED && endsWithHighSurrogate(out) &&
        startsWithLowSurrogate(tail)) {
        std::size_t n = out.size();
        char16_t hi = static_cast<char16_t>(0xD000 | ((out[n - 2] & 0x3F) << 6) | (out[n - 1] & 0x3F));
        char16_t lo = static_cast<char16_t>(0xD000 | ((tail[1] & 0x3F) << 6) | (tail[2] & 0x3F));
        out.resize(n - 3);
        appendUtf8(out, 0x10000 + ((static_cast<char32_t>(hi) - 0xD800) << 10) + (lo - 0xDC00));
        out.append(tail.substr(3));
        return;
    }
    out.append(tail);
}

namespace {

using Args = std::span<Value>;

// Text in the form the string functions work on: bytes when ASCII, else UTF-16.
struct Text {
    explicit Text(const std::string& s) : ascii(isAscii(s)), bytes(s) {
        if (!ascii) wide = toUtf16(s);
    }
    std::size_t size() const { return ascii ? bytes.size() : wide.size(); }
    std::string sub(std::size_t pos, std::size_t len) const {
        if (pos >= size()) return {};
        if (ascii) return bytes.substr(pos, len);
        return fromUtf16(std::u16string_view(wide).substr(pos, len));
    }
    char16_t at(std::size_t i) const {
        return ascii ? static_cast<char16_t>(static_cast<unsigned char>(bytes[i])) : wide[i];
    }
    bool ascii;
    const std::string& bytes;
    std::u16string wide;
};

// Folds A to Z and the Latin-1 capitals, so 0xC9 becomes 0xE9. 0xD7, the multiplication sign, lies
// inside that range but is no letter. Units outside these ranges are compared as they are.
char16_t foldCase(char16_t c) {
    if (c >= 'A' && c <= 'Z') return static_cast<char16_t>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
    return c;
}

// The first position of needle in hay at or after from (0-based), or npos.
std::size_t findText(const Text& hay, const Text& needle, std::size_t from, bool text) {
    std::size_t n = hay.size(), m = needle.size();
    // An empty needle is found where the search starts, as long as that is not past the end.
    if (m == 0) return from <= n ? from : std::string::npos;
    // In ASCII text a byte position is also a unit position, so the plain byte search gives the
    // same answer faster.
    if (!text && hay.ascii && needle.ascii) return hay.bytes.find(needle.bytes, from);
    for (std::size_t i = from; i + m <= n; ++i) {
        std::size_t k = 0;
        for (; k < m; ++k) {
            char16_t a = hay.at(i + k), b = needle.at(k);
            if (a != b && (!text || foldCase(a) != foldCase(b))) break;
        }
        if (k == m) return i;
    }
    return std::string::npos;
}

// The last position of needle in hay starting at or before last (0-based), or npos.
std::size_t findTextReverse(const Text& hay, const Text& needle, std::size_t last, bool text) {
    std::size_t n = hay.size(), m = needle.size();
    // Also keeps the unsigned n - m below from wrapping.
    if (m > n) return std::string::npos;
    std::size_t i = std::min(last, n - m);
    for (;;) {
        std::size_t k = 0;
        for (; k < m; ++k) {
            char16_t a = hay.at(i + k), b = needle.at(k);
            if (a != b && (!text || foldCase(a) != foldCase(b))) break;
        }
        if (k == m) return i;
        // Checked before the decrement, because an unsigned 0 would wrap to a huge index.
        if (i == 0) return std::string::npos;
        --i;
    }
}

// Reads an optional compare argument: true means ignoring case. A missing or Empty argument means
// an exact comparison, and a number other than 0 or 1 is an error.
bool compareMode(const Args& a, std::size_t index) {
    if (a.size() <= index || a[index].isEmpty()) return false;
    long mode = a[index].toLong();
    if (mode != 0 && mode != 1) raise(RuntimeError::InvalidCall);
    return mode == 1;
}

// Looks at the first count arguments and tolerates a shorter list.
bool anyNull(const Args& a, std::size_t count) {
    for (std::size_t i = 0; i < count && i < a.size(); ++i)
        if (a[i].isNull()) return true;
    return false;
}

std::string str(const Value& v) { return v.isString() ? v.str() : v.toString(); }

Value fLen(State&, Args a) {
    if (a[0].isNull()) return Value::null();
    std::string s = str(a[0]);
    // Length is counted in UTF-16 units, not bytes: an accented Latin-1 letter counts 1, a
    // character beyond U+FFFF counts 2.
    return Value(static_cast<std::int32_t>(isAscii(s) ? s.size() : toUtf16(s).size()));
}

Value fLeft(State&, Args a) {
    if (a[0].isNull()) return Value::null();
    std::int32_t n = a[1].toLong();
    if (n < 0) raise(RuntimeError::InvalidCall);
    std::string s = str(a[0]);
    // A count larger than the text simply gives the whole text, since sub clips it.
    return Value(Text(s).sub(0, static_cast<std::size_t>(n)));
}

Value fRight(State&, Args a) {
    if (a[0].isNull()) return Value::null();
    std::int32_t n = a[1].toLong();
    if (n < 0) raise(RuntimeError::InvalidCall);
    std::string s = str(a[0]);
    Text t(s);
    // Limiting k to the length keeps len - k from wrapping: asking for 5 units of "abc" gives k =
    // 3 and the whole text.
    std::size_t len = t.size(), k = std::min<std::size_t>(len, static_cast<std::size_t>(n));
    return Value(t.sub(len - k, k));
}

// The start is 1-based, and without a length the rest of the text is taken. For "hello", 2, 3 this
// calls sub(1, 3) and gives "ell"; a start past the end gives an empty string.
Value fMid(State&, Args a) {
    if (a[0].isNull()) return Value::null();
    std::int32_t start = a[1].toLong();
    if (start < 1) raise(RuntimeError::InvalidCall);
    std::size_t len = std::string::npos;
    if (a.size() > 2) {
        std::int32_t n = a[2].toLong();
        if (n < 0) raise(RuntimeError::InvalidCall);
        len = static_cast<std::size_t>(n);
    }
    std::string s = str(a[0]);
    return Value(Text(s).sub(static_cast<std::size_t>(start - 1), len));
}

// The optional start position comes first in the argument list, so with three or more arguments
// the two texts move up by one, which base records. The compare mode can therefore be given only
// together with a start.
Value fInStr(State&, Args a) {
    std::size_t base = 0;
    std::int32_t start = 1;
    if (a.size() >= 3) {
        if (a[0].isNull()) raise(RuntimeError::InvalidUseOfNull);
        start = a[0].toLong();
        if (start < 1) raise(RuntimeError::InvalidCall);
        base = 1;
    }
    if (anyNull(a.subspan(base), 2)) return Value::null();
    bool text = compareMode(a, base + 2);
    std::string h = str(a[base]), n = str(a[base + 1]);
    Text hay(h), needle(n);
    // Tested before the search, so a start past the end answers 0 even for an empty needle, and so
    // does an empty haystack.
    if (static_cast<std::size_t>(start) > hay.size()) return Value(static_cast<std::int32_t>(0));
    std::size_t pos = findText(hay, needle, static_cast<std::size_t>(start - 1), text);
    return Value(static_cast<std::int32_t>(pos == std::string::npos ? 0 : pos + 1));
}

Value fInStrRev(State&, Args a) {
    if (anyNull(a, 2)) return Value::null();
    std::string h = str(a[0]), n = str(a[1]);
    Text hay(h), needle(n);
    std::int32_t start = a.size() > 2 ? a[2].toLong() : -1;
    if (start == 0 || start < -1) raise(RuntimeError::InvalidCall);
    bool text = compareMode(a, 3);
    if (start == -1) start = static_cast<std::int32_t>(hay.size());
    if (needle.size() == 0)
        return Value(static_cast<std::int32_t>(static_cast<std::size_t>(start) <= hay.size() ? start : 0));
    if (static_cast<std::size_t>(start) > hay.size()) return Value(static_cast<std::int32_t>(0));
    if (static_cast<std::size_t>(start) < needle.size()) return Value(static_cast<std::int32_t>(0));
    std::size_t pos = findTextReverse(hay, needle, static_cast<std::size_t>(start) - needle.size(), text);
    return Value(static_cast<std::int32_t>(pos == std::string::npos ? 0 : pos + 1));
}

Value fReplace(State&, Args a) {
    if (anyNull(a, 3)) return Value::null();
    std::string e = str(a[0]), fnd = str(a[1]), rep = str(a[2]);
    std::int32_t start = a.size() > 3 && !a[3].isEmpty() ? a[3].toLong() : 1;
    std::int32_t count = a.size() > 4 && !a[4].isEmpty() ? a[4].toLong() : -1;
    if (start < 1 || count < -1) raise(RuntimeError::InvalidCall);
    bool text = compareMode(a, 5);
    Text whole(e);
    // The result starts at start: the text before it is dropped.
    std::string rest = start == 1 ? e : whole.sub(static_cast<std::size_t>(start - 1), std::string::npos);
    if (fnd.empty() || count == 0) return Value(rest);
    if (!text && isAscii(rest) && isAscii(fnd)) {
        std::string out;
        std::size_t pos = 0;
        long done = 0;
        for (;;) {
            std::size_t k = rest.find(fnd, pos);
            if (k == std::string::npos || (count >= 0 && done >= count)) break;
            checkStringBytes(out.size() + (k - pos) + rep.size());
            out.append(rest, pos, k - pos);
            out += rep;
            pos = k + fnd.size();
            ++done;
        }
        out.append(rest, pos, std::string::npos);
        return Value(std::move(out));
    }
    Text hay(rest), needle(fnd);
    std::u16string h16 = toUtf16(rest);
    std::string out;
    std::size_t pos = 0;
    long done = 0;
    for (;;) {
        std::size_t k = findText(hay, needle, pos, text);
        if (k == std::string::npos || (count >= 0 && done >= count)) break;
        appendText(out, fromUtf16(std::u16string_view(h16).substr(pos, k - pos)));
        checkStringBytes(out.size() + rep.size());
        appendText(out, rep);
        pos = k + needle.size();
        ++done;
    }
    appendText(out, fromUtf16(std::u16string_view(h16).substr(std::min(pos, h16.size()))));
    return Value(std::move(out));
}

template <bool Upper>
Value changeCase(State&, Args a) {
    if (a[0].isNull()) return Value::null();
    std::string s = str(a[0]);
    if (isAscii(s)) {
        for (char& c : s) {
            if (Upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            if (!Upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        }
        return Value(std::move(s));
    }
    std::u16string w = toUtf16(s);
    for (char16_t& c : w) {
        if (Upper && ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)))
            c = static_cast<char16_t>(c - 32);
        if (!Upper && ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)))
            c = static_cast<char16_t>(c + 32);
    }
    return Value(fromUtf16(w));
}

template <bool Left, bool Right>
Value trim(State&, Args a) {
    if (a[0].isNull()) return Value::null();
    std::string s = str(a[0]);
    std::size_t b = 0, e = s.size();
    if (Left)
        while (b < e && s[b] == ' ') ++b;
    if (Right)
        while (e > b && s[e - 1] == ' ') --e;
    return Value(s.substr(b, e - b));
}

Value fSpace(State&, Args a) {
    std::int32_t n = a[0].toLong();
    if (n < 0) raise(RuntimeError::InvalidCall);
    // The size is checked before the string is built, so a huge count raises an error instead of
    // claiming memory.
    checkStringBytes(static_cast<std::size_t>(n));
    return Value(std::string(static_cast<std::size_t>(n), ' '));
}

// Repeats one character, given either as the first unit of a string or as a character code.
Value fString(State&, Args a) {
    if (anyNull(a, 2)) return Value::null();
    std::int32_t n = a[0].toLong();
    if (n < 0) raise(RuntimeError::InvalidCall);
    checkStringBytes(static_cast<std::size_t>(n));
    std::string unit;
    if (a[1].isString()) {
        if (a[1].str().empty()) raise(RuntimeError::InvalidCall);
        unit = Text(a[1].str()).sub(0, 1);
    } else {
        // Codes wrap to one byte: 321 & 0xFF is 65, the letter A.
        std::int32_t code = a[1].toLong() & 0xFF;
        appendUtf8(unit, static_cast<char32_t>(code));
    }
    // The count alone was checked above; a unit can take several bytes in UTF-8, so the real size
    // is checked as well.
    checkStringBytes(unit.size() * static_cast<std::size_t>(n));
    std::string out;
    out.reserve(unit.size() * static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) out += unit;
    return Value(std::move(out));
}

Value fStrComp(State&, Args a) {
    if (anyNull(a, 2)) return Value::null();
    bool text = compareMode(a, 2);
    // Both sides become strings first, so compareValues is handed text even when the arguments are
    // numbers. Its result is returned as an Integer.
    int c = compareValues(Value(str(a[0])), Value(str(a[1])), text);
    return Value(static_cast<std::int16_t>(c));
}

Value fChr(State&, Args a) {
    std::int32_t n = a[0].toLong();
    if (n < 0 || n > 255) raise(RuntimeError::InvalidCall);
    std::string s;
    // The code is taken as a code point, so codes from 128 up give two bytes of UTF-8.
    appendUtf8(s, static_cast<char32_t>(n));
    return Value(std::move(s));
}

// Takes negative codes too, since fAscW returns them: -223 & 0xFFFF is 65313 again. A code that is
// half of a surrogate pair comes out of fromUtf16 as U+FFFD.
Value fChrW(State&, Args a) {
    std::int32_t n = a[0].toLong();
    if (n < -32768 || n > 65535) raise(RuntimeError::InvalidCall);
    std::u16string w(1, static_cast<char16_t>(n & 0xFFFF));
    return Value(fromUtf16(w));
}

Value fAscW(State&, Args a) {
    if (a[0].isNull()) raise(RuntimeError::InvalidUseOfNull);
    std::string s = str(a[0]);
    if (s.empty()) raise(RuntimeError::InvalidCall);
    char16_t c = Text(s).at(0);
    // The result is a signed 16-bit number, so units above 32767 come out negative: 65313 becomes
    // -223.
    return Value(static_cast<std::int16_t>(c));
}

Value fAsc(State&, Args a) {
    if (a[0].isNull()) raise(RuntimeError::InvalidUseOfNull);
    std::string s = str(a[0]);
    if (s.empty()) raise(RuntimeError::InvalidCall);
    char16_t c = Text(s).at(0);
    // A character beyond Latin-1 has no code here and gives that of the question mark, 63.
    return Value(static_cast<std::int16_t>(c <= 255 ? c : '?'));
}

Value fCStr(State&, Args a) { return Value(a[0].toString()); }
Value fCInt(State&, Args a) { return Value(a[0].toInteger()); }
Value fCLng(State&, Args a) { return Value(a[0].toLong()); }
Value fCDbl(State&, Args a) { return Value(a[0].toDouble()); }
Value fCBool(State&, Args a) { return Value(a[0].toBool()); }

Value fCDate(State&, Args a) {
    if (a[0].isNull()) raise(RuntimeError::InvalidUseOfNull);
    if (a[0].isString()) {
        double serial;
        // The date forms are tried first, then a plain number taken as a serial: "1.5" is no date
        // for parseDate, so it becomes serial 1.5.
        if (parseDate(a[0].str(), serial)) return Value::date(serial);
        double d;
        if (parseNumber(a[0].str(), d)) return Value::date(d);
        raise(RuntimeError::TypeMismatch);
    }
    return Value::date(a[0].toDouble());
}

// Stricter than fCDate for strings: text that is merely a number converts there but is not called
// a date here.
Value fIsDate(State&, Args a) {
    if (a[0].type() == Type::Date) return Value(true);
    double serial;
    return Value(a[0].isString() && parseDate(a[0].str(), serial));
}

Value fIsNumeric(State&, Args a) {
    const Value& v = a[0];
    switch (v.type()) {
    case Type::Empty:
    case Type::Boolean:
    case Type::Integer:
    case Type::Long:
    case Type::Double: return Value(true);
    case Type::String: {
        double d;
        return Value(parseNumber(v.str(), d));
    }
    default: return Value(false);
    }
}

Value fIsEmpty(State&, Args a) { return Value(a[0].isEmpty()); }
Value fIsNull(State&, Args a) { return Value(a[0].isNull()); }
Value fIsObject(State&, Args a) { return Value(a[0].isObject()); }
Value fIsArray(State&, Args a) { return Value(a[0].isArray()); }
Value fTypeName(State&, Args a) { return Value(a[0].typeName()); }
Value fVarType(State&, Args a) { return Value(static_cast<std::int16_t>(a[0].varType())); }

// Turns the optional 1-based dimension argument into a 0-based index, with the first dimension as
// the default, and raises an error for a dimension the array does not have.
int dimensionArg(const Args& a, const Array& arr) {
    int d = a.size() > 1 ? a[1].toLong() : 1;
    if (d < 1 || d > arr.dimensions()) raise(RuntimeError::SubscriptOutOfRange);
    return d - 1;
}

Value fUBound(State&, Args a) {
    if (!a[0].isArray()) raise(RuntimeError::TypeMismatch);
    const Array& arr = a[0].array();
    return Value(arr.upperBound(dimensionArg(a, arr)));
}

Value fLBound(State&, Args a) {
    if (!a[0].isArray()) raise(RuntimeError::TypeMismatch);
    // Called only for its check: the lower bound is 0 in each dimension, but a dimension that does
    // not exist must still raise an error.
    dimensionArg(a, a[0].array());
    return Value(static_cast<std::int32_t>(0));
}

// Cuts text at a delimiter, by default one space, into an array. Count limits the number of parts,
// with -1 for no limit, and the last part keeps whatever was not cut.
Value fSplit(State&, Args a) {
    if (a[0].isNull()) return Value::null();
    std::string s = str(a[0]);
    std::string delim = a.size() > 1 && !a[1].isEmpty() ? str(a[1]) : std::string(" ");
    std::int32_t count = a.size() > 2 && !a[2].isEmpty() ? a[2].toLong() : -1;
    if (count < -1) raise(RuntimeError::InvalidCall);
    bool text = compareMode(a, 3);
    std::vector<Value> parts;
    // Empty text gives an array without items, not one with a single empty item.
    if (s.empty() || count == 0) return Value(Array(std::move(parts)));
    // An empty delimiter would match without moving pos on, so the text is returned as the only
    // part.
    if (delim.empty()) {
        parts.emplace_back(s);
        return Value(Array(std::move(parts)));
    }
    Text hay(s), needle(delim);
    std::size_t pos = 0;
    for (;;) {
        // Stops one part early, because the rest is added after the loop: "a,b,c" with count 2
        // gives "a" and "b,c".
        if (count >= 0 && static_cast<std::int32_t>(parts.size()) == count - 1) break;
        std::size_t k = findText(hay, needle, pos, text);
        if (k == std::string::npos) break;
        parts.emplace_back(hay.sub(pos, k - pos));
        pos = k + needle.size();
    }
    parts.emplace_back(hay.sub(pos, std::string::npos));
    return Value(Array(std::move(parts)));
}

Value fJoin(State&, Args a) {
    if (!a[0].isArray()) raise(RuntimeError::TypeMismatch);
    const Array& arr = a[0].array();
    if (arr.dimensions() > 1) raise(RuntimeError::InvalidCall);
    std::string delim = a.size() > 1 ? str(a[1]) : std::string(" ");
    std::string out;
    bool first = true;
    for (const auto& item : arr.items()) {
        if (!first) appendText(out, delim);
        first = false;
        if (!item.isNull()) appendText(out, item.toString());
        checkStringBytes(out.size());
    }
    return Value(std::move(out));
}

Value fArray(State&, Args a) { return Value(Array(std::vector<Value>(a.begin(), a.end()))); }

// Integer types keep their type through Abs, Int, Fix, Round.
template <typename RealFn>
Value keepType(const Value& v, RealFn fn, bool negate) {
    switch (v.type()) {
    case Type::Null: return Value::null();
    case Type::Empty: return Value(static_cast<std::int16_t>(0));
    case Type::Boolean: return intResult(negate && v.boolean() ? 1 : (v.boolean() ? -1 : 0), true);
    case Type::Integer: return intResult(negate ? std::llabs(v.integer()) : v.integer(), true);
    case Type::Long:
        return intResult(negate ? std::llabs(static_cast<long long>(v.longValue())) : v.longValue(), false);
    case Type::Date: return Value::date(fn(v.dbl()));
    default: return Value(fn(v.toDouble()));
    }
}

Value fAbs(State&, Args a) {
    return keepType(
        a[0], [](double d) { return std::fabs(d); }, true);
}
Value fInt(State&, Args a) {
    return keepType(
        a[0], [](double d) { return std::floor(d); }, false);
}
Value fFix(State&, Args a) {
    return keepType(
        a[0], [](double d) { return std::trunc(d); }, false);
}

Value fRound(State&, Args a) {
    std::int32_t places = a.size() > 1 ? a[1].toLong() : 0;
    if (places < 0 || places > 15) raise(RuntimeError::InvalidCall);
    if (a[0].isNull()) return Value::null();
    double scale = std::pow(10.0, places);
    return keepType(
        a[0],
        [&](double d) {
            double r = roundHalfEven(d * scale) / scale;
            return std::isfinite(r) ? r : d;
        },
        false);
}

Value fSqr(State&, Args a) {
    if (a[0].isNull()) return Value::null();
    double d = a[0].toDouble();
    if (d < 0) raise(RuntimeError::InvalidCall);
    return Value(std::sqrt(d));
}

Value fSgn(State&, Args a) {
    if (a[0].isNull()) return Value::null();
    double d = a[0].toDouble();
    return Value(static_cast<std::int16_t>(d > 0 ? 1 : (d < 0 ? -1 : 0)));
}

// Wraps a function from the C library. A result that is not a number raises an invalid call and an
// infinite one, such as Exp of 1000, an overflow, so neither reaches a script.
template <double (*Fn)(double)>
Value mathFn(State&, Args a) {
    if (a[0].isNull()) return Value::null();
    double r = Fn(a[0].toDouble());
    if (std::isnan(r)) raise(RuntimeError::InvalidCall);
    if (std::isinf(r)) raise(RuntimeError::Overflow);
    return Value(r);
}

Value fLog(State&, Args a) {
    if (a[0].isNull()) return Value::null();
    double d = a[0].toDouble();
    // Needs its own test instead of mathFn: the logarithm of 0 is minus infinity, which mathFn
    // would report as an overflow.
    if (d <= 0) raise(RuntimeError::InvalidCall);
    return Value(std::log(d));
}

Value radix(const Value& v, const char* format) {
    if (v.isNull()) return Value::null();
    char buf[32];
    if (v.type() == Type::Integer || v.type() == Type::Boolean || v.isEmpty())
        std::snprintf(buf, sizeof buf, format, static_cast<unsigned>(static_cast<std::uint16_t>(v.toInteger())));
    else std::snprintf(buf, sizeof buf, format, static_cast<unsigned>(static_cast<std::uint32_t>(v.toLong())));
    return Value(std::string(buf));
}

Value fHex(State&, Args a) { return radix(a[0], "%X"); }
Value fOct(State&, Args a) { return radix(a[0], "%o"); }

struct LocalNow {
    std::tm tm;
    double fraction;  // of a second
};

// Splits a single clock reading into local calendar fields and the part of a second they leave
// out, so the two belong to the same moment.
LocalNow localNow() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    LocalNow out{};
    localtime_r(&t, &out.tm);
    auto sub = now - std::chrono::system_clock::from_time_t(t);
    out.fraction = std::chrono::duration<double>(sub).count();
    return out;
}

double serialOf(const std::tm& tm, bool date, bool time) {
    double serial = 0;
    if (date)
        serial = serialFromCivil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                                 static_cast<unsigned>(tm.tm_mday));
    if (time) serial += (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) / 86400.0;
    return serial;
}

Value fNow(State&, Args) { return Value::date(serialOf(localNow().tm, true, true)); }
Value fDate(State&, Args) { return Value::date(serialOf(localNow().tm, true, false)); }
Value fTime(State&, Args) { return Value::date(serialOf(localNow().tm, false, true)); }
// Seconds since local midnight, including the fraction that serialOf drops.
Value fTimer(State&, Args) {
    LocalNow n = localNow();
    return Value(n.tm.tm_hour * 3600.0 + n.tm.tm_min * 60.0 + n.tm.tm_sec + n.fraction);
}

// A string is tried as a date first; one that parseDate refuses goes through the ordinary number
// conversion.
double dateArg(const Value& v) {
    if (v.type() == Type::Date) return v.dbl();
    if (v.isString()) {
        double serial;
        if (parseDate(v.str(), serial)) return serial;
    }
    return v.toDouble();
}

template <int Part>
Value datePart(State&, Args a) {
    if (a[0].isNull()) return Value::null();
    double serial = dateArg(a[0]);
    if (!std::isfinite(serial) || std::fabs(serial) > 3e6) raise(RuntimeError::InvalidCall);
    const CivilTime t = civilFromSerial(serial);
    long long r = Part == 0   ? t.year
                  : Part == 1 ? t.month
                  : Part == 2 ? t.day
                  : Part == 3 ? t.hour
                  : Part == 4 ? t.minute
                              : t.second;
    return Value::number(r);
}

Value fWeekday(State&, Args a) {
    if (a[0].isNull()) return Value::null();
    // Drops the time of day. Rounding down, not towards zero, keeps whole-day steps for serials
    // below 0, and the doubled fmod below keeps their remainder positive.
    double serial = std::floor(dateArg(a[0]));
    long first = a.size() > 1 ? a[1].toLong() : 1;  // the day that counts as 1; 1 is Sunday
    if (first < 1 || first > 7) raise(RuntimeError::InvalidCall);
    // Serial 1 (1899-12-31) was a Sunday.
    long sunday1 = static_cast<long>(std::fmod(std::fmod(serial - 1, 7.0) + 7.0, 7.0)) + 1;
    // Shifts the Sunday-based number so that the chosen first day becomes 1. Serial 2, a Monday,
    // has sunday1 = 2; with first = 2 that gives (2 - 2 + 7) % 7 + 1 = 1.
    return Value(static_cast<std::int16_t>((sunday1 - first + 7) % 7 + 1));
}

// The parts need not lie in their usual ranges; they are added up in seconds. One hour and 90
// minutes make 9000 seconds, which is 02:30.
Value fTimeSerial(State&, Args a) {
    double seconds = a[0].toDouble() * 3600 + a[1].toDouble() * 60 + a[2].toDouble();
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e11) raise(RuntimeError::Overflow);
    return Value::date(seconds / 86400.0);
}

Value fStrReverse(State&, Args a) {
    if (a[0].isNull()) raise(RuntimeError::InvalidUseOfNull);
    // Reversed as UTF-16 units, because reversing UTF-8 bytes would break each accented letter.
    std::u16string w = toUtf16(str(a[0]));
    std::reverse(w.begin(), w.end());
    return Value(fromUtf16(w));
}

Value fCSng(State&, Args a) {
    double d = a[0].toDouble();
    // Past the Single range (from half a unit beyond its largest value, which rounds away).
    if (std::fabs(d) >= 0x1.ffffffp127) raise(RuntimeError::Overflow);
    return Value(static_cast<double>(static_cast<float>(d)));
}

Value fCByte(State&, Args a) {
    std::int32_t n = a[0].toLong();
    if (n < 0 || n > 255) raise(RuntimeError::Overflow);
    return Value(static_cast<std::int16_t>(n));
}

// Month and day may lie outside their usual ranges and carry over into neighbouring months and
// years.
Value fDateSerial(State&, Args a) {
    long long y = a[0].toLong(), m = a[1].toLong(), d = a[2].toLong();
    if (y < 0 || y > 9999) raise(RuntimeError::InvalidCall);
    // Years 0 to 29 mean 2000 to 2029 and 30 to 99 mean 1930 to 1999, the same rule as in
    // parseDate.
    if (y < 100) y += y < 30 ? 2000 : 1900;
    long long months = y * 12 + (m - 1);
    // Division that rounds down, so the month below stays within 1 to 12 even for a negative
    // total. Month 0 of 2024 gives 24287 months, hence year 2023 and month 12.
    long long yy = months >= 0 ? months / 12 : (months - 11) / 12;
    unsigned mo = static_cast<unsigned>(months - yy * 12 + 1);
    // The day is added to the first of the month, so day 0 is the last day of the month before and
    // February 30 of 2023 becomes March 2.
    return Value::date(serialFromCivil(yy, mo, 1) + static_cast<double>(d - 1));
}

// Rnd's sequence, one per thread so that engines on different threads do not race.
std::mt19937& rng() {
    // The fixed seed makes each thread start with the same sequence until fRandomize seeds it
    // anew.
    thread_local std::mt19937 engine(12345u);
    return engine;
}

Value fRnd(State&, Args) { return Value(std::uniform_real_distribution<double>(0.0, 1.0)(rng())); }
Value fRandomize(State&, Args a) {
    // Without an argument the seed comes from the system's random source; with one, the same
    // number gives the same sequence again.
    rng().seed(a.empty() ? static_cast<unsigned>(std::random_device{}()) : static_cast<unsigned>(a[0].toLong()));
    return {};
}

// GetRef's result: calling its default member runs the procedure, while the engine lives.
class ProcRef final : public Dispatch {
public:
    ProcRef(std::weak_ptr<State> state, const Proc* proc) : state_(std::move(state)), proc_(proc) {}
    std::string typeName() const override { return "Object"; }
    // Only the empty name, the default member, resolves, to id 0; -1 is the answer for other
    // names.
    int memberId(std::string_view name) const override { return name.empty() ? 0 : -1; }
    Value invoke(int, Invoke, std::span<Value> args) override {
        // The lock keeps the engine's state alive for the whole call. If the state is gone, proc_
        // must not be touched, so the call fails first.
        std::shared_ptr<State> state = state_.lock();
        if (!state) raise(RuntimeError::InvalidCall);
        StackMark mark(*state);
        // The procedure gets its own vector of arguments, so assigning to a parameter does not
        // write into the caller's span.
        std::vector<Value> copies(args.begin(), args.end());
        return runProc(*state, *proc_, copies);
    }

private:
    std::weak_ptr<State> state_;
    // Not owned; used only after state_ has been locked.
    const Proc* proc_;
};

Value fGetRef(State& state, Args a) {
    auto it = state.procs.find(toLowerAscii(str(a[0])));
    if (it == state.procs.end()) raise(RuntimeError::InvalidCall);
    // The reference is weak because a script can store the result in its own state, which would
    // otherwise keep itself alive for ever.
    return Value(ObjectRef(std::make_shared<ProcRef>(state.weak_from_this(), it->second)));
}

// Looks up a factory by lower-case name. An unknown name and a factory that returns nothing raise
// the same error, so a script cannot tell them apart.
Value fCreateObject(State& state, Args a) {
    std::string progid = toLowerAscii(str(a[0]));
    auto it = state.progIds.find(progid);
    if (it == state.progIds.end()) raise(RuntimeError::CannotCreateObject);
    ObjectRef o = it->second();
    if (!o) raise(RuntimeError::CannotCreateObject);
    return Value(std::move(o));
}

const std::unordered_map<std::string, Builtin>& table() {
    static const std::unordered_map<std::string, Builtin> t = {
        {"len", {fLen, 1, 1}},
        {"left", {fLeft, 2, 2}},
        {"right", {fRight, 2, 2}},
        {"mid", {fMid, 2, 3}},
        {"instr", {fInStr, 2, 4}},
        {"instrrev", {fInStrRev, 2, 4}},
        {"replace", {fReplace, 3, 6}},
        {"ucase", {changeCase<true>, 1, 1}},
        {"lcase", {changeCase<false>, 1, 1}},
        {"trim", {trim<true, true>, 1, 1}},
        {"ltrim", {trim<true, false>, 1, 1}},
        {"rtrim", {trim<false, true>, 1, 1}},
        {"space", {fSpace, 1, 1}},
        {"string", {fString, 2, 2}},
        {"strcomp", {fStrComp, 2, 3}},
        {"chr", {fChr, 1, 1}},
        {"chrw", {fChrW, 1, 1}},
        {"asc", {fAsc, 1, 1}},
        {"ascw", {fAscW, 1, 1}},
        {"cstr", {fCStr, 1, 1}},
        {"cint", {fCInt, 1, 1}},
        {"clng", {fCLng, 1, 1}},
        {"cdbl", {fCDbl, 1, 1}},
        {"cbool", {fCBool, 1, 1}},
        {"cdate", {fCDate, 1, 1}},
        {"isdate", {fIsDate, 1, 1}},
        {"isnumeric", {fIsNumeric, 1, 1}},
        {"isempty", {fIsEmpty, 1, 1}},
        {"isnull", {fIsNull, 1, 1}},
        {"isobject", {fIsObject, 1, 1}},
        {"isarray", {fIsArray, 1, 1}},
        {"typename", {fTypeName, 1, 1}},
        {"vartype", {fVarType, 1, 1}},
        {"ubound", {fUBound, 1, 2}},
        {"lbound", {fLBound, 1, 2}},
        {"split", {fSplit, 1, 4}},
        {"join", {fJoin, 1, 2}},
        {"array", {fArray, 0, 255}},
        {"abs", {fAbs, 1, 1}},
        {"int", {fInt, 1, 1}},
        {"fix", {fFix, 1, 1}},
        {"round", {fRound, 1, 2}},
        {"sqr", {fSqr, 1, 1}},
        {"sgn", {fSgn, 1, 1}},
        {"exp", {mathFn<std::exp>, 1, 1}},
        {"log", {fLog, 1, 1}},
        {"sin", {mathFn<std::sin>, 1, 1}},
        {"cos", {mathFn<std::cos>, 1, 1}},
        {"tan", {mathFn<std::tan>, 1, 1}},
        {"atn", {mathFn<std::atan>, 1, 1}},
        {"hex", {fHex, 1, 1}},
        {"oct", {fOct, 1, 1}},
        {"timer", {fTimer, 0, 0}},
        {"now", {fNow, 0, 0}},
        {"date", {fDate, 0, 0}},
        {"time", {fTime, 0, 0}},
        {"year", {datePart<0>, 1, 1}},
        {"month", {datePart<1>, 1, 1}},
        {"day", {datePart<2>, 1, 1}},
        {"hour", {datePart<3>, 1, 1}},
        {"minute", {datePart<4>, 1, 1}},
        {"second", {datePart<5>, 1, 1}},
        {"dateserial", {fDateSerial, 3, 3}},
        {"timeserial", {fTimeSerial, 3, 3}},
        {"weekday", {fWeekday, 1, 2}},
        {"strreverse", {fStrReverse, 1, 1}},
        {"csng", {fCSng, 1, 1}},
        {"cbyte", {fCByte, 1, 1}},
        {"rnd", {fRnd, 0, 1}},
        {"randomize", {fRandomize, 0, 1}},
        {"createobject", {fCreateObject, 1, 2}},
        {"getref", {fGetRef, 1, 1}},
    };
    return t;
}

}  // namespace

// Expects the name in lower case already. The pointer leads into a static table that is not
// changed after it is built, so callers may keep it.
const Builtin* findBuiltin(const std::string& name) {
    auto it = table().find(name);
    return it == table().end() ? nullptr : &it->second;
}

// Expects a lower-case name and leaves out untouched when there is no such constant. The map is
// built once, on the first call.
bool findConstant(const std::string& name, Value& out) {
    static const std::unordered_map<std::string, Value> constants = [] {
        std::unordered_map<std::string, Value> c;
        auto n = [](long long v) { return Value::number(v); };
        c["vbcrlf"] = Value("\r\n");
        c["vbnewline"] = Value("\r\n");
        c["vbcr"] = Value("\r");
        c["vblf"] = Value("\n");
        c["vbtab"] = Value("\t");
        c["vbnullstring"] = Value("");
        // Built with an explicit length, because a literal would end at its zero byte and give an
        // empty string.
        c["vbnullchar"] = Value(std::string(1, '\0'));
        c["vbbinarycompare"] = n(0);
        c["vbtextcompare"] = n(1);
        // True is -1, as keepType also counts it.
        c["vbtrue"] = n(-1);
        c["vbfalse"] = n(0);
        c["vbusedefault"] = n(-2);
        c["vbempty"] = n(0);
        c["vbnull"] = n(1);
        c["vbinteger"] = n(2);
        c["vblong"] = n(3);
        c["vbsingle"] = n(4);
        c["vbdouble"] = n(5);
        c["vbcurrency"] = n(6);
        c["vbdate"] = n(7);
        c["vbstring"] = n(8);
        c["vbobject"] = n(9);
        c["vberror"] = n(10);
        c["vbboolean"] = n(11);
        c["vbvariant"] = n(12);
        c["vbbyte"] = n(17);
        c["vbarray"] = n(8192);
        c["vbobjecterror"] = n(-2147221504);
        return c;
    }();
    auto it = constants.find(name);
    if (it == constants.end()) return false;
    out = it->second;
    return true;
}

}  // namespace script::detail

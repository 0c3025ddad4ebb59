// Printing of results, without recursion: an array may nest a million levels deep.

#include "vbsrun/result_print.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xmlscript {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at s[i], or 0 when none starts there. Surrogates
// (ED A0-BF) are not valid: scripts' strings may hold them, standard output may not.
std::size_t sequenceAt(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    std::size_t n = s.size() - i;
    auto cont = [&](std::size_t k) { return (byte(i + k) & 0xC0) == 0x80; };
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return n >= 2 && cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (n < 3 || !cont(1) || !cont(2)) return 0;
        unsigned char c1 = byte(i + 1);
        if (c == 0xE0 && c1 < 0xA0) return 0;   // overlong
        if (c == 0xED && c1 >= 0xA0) return 0;  // a surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (n < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
        unsigned char c1 = byte(i + 1);
        if (c == 0xF0 && c1 < 0x90) return 0;   // overlong
        if (c == 0xF4 && c1 >= 0x90) return 0;  // past U+10FFFF
        return 4;
    }
    return 0;
}

// The three-byte form of a surrogate code unit at s[i]: ED A0-BF 80-BF.
bool isSurrogate(std::string_view s, std::size_t i) {
    return i + 3 <= s.size() && static_cast<unsigned char>(s[i]) == 0xED &&
           (static_cast<unsigned char>(s[i + 1]) & 0xE0) == 0xA0 &&
           (static_cast<unsigned char>(s[i + 2]) & 0xC0) == 0x80;
}

void writeLine(std::string_view text, std::ostream& out) {
    std::size_t i = 0, clean = 0;
    while (i < text.size()) {
        std::size_t n = sequenceAt(text, i);
        if (n) {
            i += n;
            continue;
        }
        out << text.substr(clean, i - clean) << kReplacement;
        i += isSurrogate(text, i) ? 3 : 1;  // a lone surrogate is one replacement
        clean = i;
    }
    out << text.substr(clean) << '\n';
}

void printScalar(const script::Value& v, std::ostream& out) {
    if (v.isEmpty()) return;
    if (v.isNull()) {
        out << "Null\n";
        return;
    }
    if (v.isObject()) {
        writeLine(v.typeName(), out);
        return;
    }
    if (v.isString()) {
        writeLine(v.str(), out);
        return;
    }
    writeLine(v.toString(), out);
}

}  // namespace

void printResult(const script::Value& v, std::ostream& out) {
    if (!v.isArray()) {
        printScalar(v, out);
        return;
    }
    // The arrays being walked and the next item of each; v owns them all while this runs.
    std::vector<std::pair<const script::Array*, std::size_t>> stack{{&v.array(), 0}};
    while (!stack.empty()) {
        auto& [array, next] = stack.back();
        if (next == array->size()) {
            stack.pop_back();
            continue;
        }
        const script::Value& item = array->items()[next++];
        if (item.isArray()) stack.emplace_back(&item.array(), 0);
        else printScalar(item, out);
    }
}

}  // namespace xmlscript

// The body of a Function Result whose value vbsrun prints: arrays nested at any depth, every
// type of value, strings with any bytes and lone surrogates. Printing must end with text or a
// script error, and the text must be valid UTF-8.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "platform/script/engine.h"
#include "vbsrun/result_print.h"

namespace {

// The length of the valid UTF-8 sequence at s[i] (surrogates are not valid), or 0.
std::size_t validAt(const std::string& s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    std::size_t n = s.size() - i;
    unsigned char c = b(i);
    auto cont = [&](std::size_t k) { return k < n && (b(i + k) & 0xC0) == 0x80; };
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        if ((c == 0xE0 && b(i + 1) < 0xA0) || (c == 0xED && b(i + 1) >= 0xA0)) return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        if ((c == 0xF0 && b(i + 1) < 0x90) || (c == 0xF4 && b(i + 1) >= 0x90)) return 0;
        return 4;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string body(reinterpret_cast<const char*>(data), size);
    // Loops could run for ever: bodies with a loop keyword are not run.
    std::string lower = body;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* word : {"for", "do", "while", "wend", "loop", "getref"})
        if (lower.find(word) != std::string::npos) return 0;
    script::Engine engine;
    script::Limits limits;
    limits.maxStringBytes = 1 << 16;
    limits.maxValueBytes = 1 << 22;
    engine.setLimits(limits);
    std::ostringstream out;
    try {
        engine.addCode("Function Result()\n" + body + "\nEnd Function\n");
        xmlscript::printResult(engine.run("Result"), out);
    } catch (const script::ScriptError&) {
    }
    const std::string text = out.str();
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = validAt(text, i);
        if (n == 0) __builtin_trap();  // printed text that is not UTF-8
        i += n;
    }
    return 0;
}

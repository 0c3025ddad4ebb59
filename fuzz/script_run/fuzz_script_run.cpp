// Arbitrary script text compiled and its module-level statements run, under small bounds on
// what its values hold: the operators, built-ins and statements must answer with a value or a
// script error, never crash or take memory beyond the bounds.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/script/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    // Loops could run for ever: scripts with a loop keyword are compiled only.
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const bool loops = lower.find("for") != std::string::npos || lower.find("do") != std::string::npos ||
                       lower.find("while") != std::string::npos || lower.find("wend") != std::string::npos ||
                       lower.find("loop") != std::string::npos || lower.find("getref") != std::string::npos;
    script::Engine engine;
    script::Limits limits;
    limits.maxStringBytes = 1 << 16;
    limits.maxValueBytes = 1 << 22;
    engine.setLimits(limits);
    try {
        if (loops) script::Engine::checkSyntax(text);
        else engine.addCode(text);
    } catch (const script::ScriptError&) {
    }
    return 0;
}

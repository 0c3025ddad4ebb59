// Arbitrary script text compiled and its module-level statements run, under small bounds on
// what its values hold and on the steps it takes: the operators, built-ins and statements,
// loops and calls among them, must answer with a value or a script error, never crash, hang
// or take memory beyond the bounds.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/script/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    script::Engine engine;
    script::Limits limits;
    limits.maxStringBytes = 1 << 16;
    limits.maxValueBytes = 1 << 22;
    // Enough for loops and recursion to run a while; few enough that a loop without end
    // stops at once.
    limits.maxSteps = 2000;
    engine.setLimits(limits);
    try {
        engine.addCode(text);
    } catch (const script::ScriptError&) {
    }
    return 0;
}

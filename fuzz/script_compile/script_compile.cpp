// Feeds arbitrary text to the script compiler: it must answer with code or a compile
// error, never crash or hang.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/script/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        script::Engine::checkSyntax(text);
    } catch (const script::ScriptError& e) {
        if (!e.isCompileError()) __builtin_trap();  // the compiler raises nothing else
    }
    return 0;
}

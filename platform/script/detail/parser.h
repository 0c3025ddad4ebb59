#pragma once
// The compiler's entry point.

#include <memory>
#include <string_view>

#include "platform/script/detail/ast.h"
#include "platform/script/detail/lexer.h"

namespace script::detail {

// Compiles one chunk of code into state: its procedures and globals are added, and its
// module-level statements come back as a procedure to run once. On a compile error
// (ScriptError) nothing is added.
std::unique_ptr<Proc> compile(State& state, std::string_view text);

}  // namespace script::detail

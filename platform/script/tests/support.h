#pragma once
// What the engine's tests share: running a little code and showing its result as
// "TypeName text".

#include <string>

#include "platform/script/engine.h"

namespace script_test {

using script::Engine;
using script::Invoke;
using script::ScriptError;
using script::Value;

// "TypeName text" of a value, the form the tables below expect.
inline std::string show(const Value& v) {
    if (v.isArray()) return "Variant()";
    if (v.isObject()) return v.typeName();
    if (v.isNull()) return "Null";
    return v.typeName() + " " + v.toString();
}

// The value of one expression, shown.
inline std::string evalExpr(const std::string& expr) {
    Engine e;
    e.addCode("Function T()\nT = " + expr + "\nEnd Function\n");
    return show(e.run("T"));
}

// Runs the Function T of a script and shows its result.
inline std::string runT(const std::string& code) {
    Engine e;
    e.addCode(code);
    return show(e.run("T"));
}

struct Row {
    const char* input;
    const char* expected;
};

}  // namespace script_test

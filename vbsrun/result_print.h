#pragma once
// How vbsrun prints a procedure's result: one line per value, arrays flattened item by item.

#include <ostream>

#include "platform/script/value.h"

namespace xmlscript {

// Writes v to out: nothing for Empty, "Null", an object's type name, an array's items (at any
// depth, each on its own line), else the value's text. The output is always valid UTF-8: a
// lone surrogate or a byte of no UTF-8 sequence becomes U+FFFD. Raises ScriptError when a
// value has no text (a Date out of range: 6).
void printResult(const script::Value& v, std::ostream& out);

}  // namespace xmlscript

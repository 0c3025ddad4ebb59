#pragma once
// Raising compile errors.

#include <string>
#include <string_view>

namespace script::detail {

// Raises a ScriptError from the compiler with the language's number and text.
[[noreturn]] void compileError(long number, const std::string& description, int line, int column);

// Parses the dates of #literals# and CDate: yyyy-mm-dd or m/d/yyyy with an optional time
// hh:mm[:ss] [AM|PM], or a time alone. False when text is no such date.
bool parseDate(std::string_view text, double& serial);

}  // namespace script::detail

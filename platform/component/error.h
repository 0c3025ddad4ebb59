#pragma once
// The one error type that crosses every interface of the project.

#include <cstdint>
#include <exception>
#include <string>

namespace component {

// A raised error: number, description and source, as callers report them.
class Error : public std::exception {
public:
    Error(long number, std::string description, std::string source = {})
        : number(number), description(std::move(description)), source(std::move(source)) {}
    const char* what() const noexcept override { return description.c_str(); }

    long number;
    std::string description;
    std::string source;
};

// Run-time error numbers and texts shared by every layer.
inline constexpr long kErrOverflow = 6;
inline constexpr long kErrObjectNotSet = 91;
inline constexpr const char* kTextOverflow = "Overflow";
inline constexpr const char* kTextObjectNotSet = "Object variable or With block variable not set";

// Error 91: a null object used as an object.
[[noreturn]] inline void throwObjectNotSet(const std::string& source = {}) {
    throw Error(kErrObjectNotSet, kTextObjectNotSet, source);
}

// The checked conversion wherever a count or index is 16-bit: overflow is Error 6.
inline std::int16_t toInt16(long long value, const std::string& source = {}) {
    if (value < INT16_MIN || value > INT16_MAX) throw Error(kErrOverflow, kTextOverflow, source);
    return static_cast<std::int16_t>(value);
}

// Booleans at the interfaces that carry them: True is -1, False is 0.
using VBool = std::int16_t;
inline constexpr VBool VTrue = -1;
inline constexpr VBool VFalse = 0;
inline constexpr VBool toVBool(bool b) { return b ? VTrue : VFalse; }
inline constexpr bool fromVBool(VBool b) { return b != VFalse; }

}  // namespace component

#pragma once
// The compile errors, and raising them.

#include <string_view>

namespace script::detail {

// Every error the compiler raises; compileErrorNumber and compileErrorText give the
// language's number and text of each (several texts share a number).
enum class CompileError {
    SyntaxError,             // 1002
    TooManyNestedLevels,     // 1002
    ExpressionTooComplex,    // 1002
    UnqualifiedReference,    // 1002: a member with no With around it
    NotSupported,            // 1002: "'NAME' is not supported"
    OnErrorGoToLabel,        // 1002
    ExpectedOpenParen,       // 1005
    ExpectedCloseParen,      // 1006
    ExpectedIdentifier,      // 1010
    ExpectedEquals,          // 1011
    ExpectedTo,              // 1013
    ExpectedEndIf,           // 1014
    ExpectedEndSub,          // 1014
    ExpectedEndFunction,     // 1014
    ExpectedEndSelect,       // 1014
    ExpectedEndWith,         // 1014
    ExpectedThen,            // 1017
    ExpectedWend,            // 1018
    ExpectedLoop,            // 1019
    ExpectedNext,            // 1020
    ExpectedCase,            // 1021
    ExpectedExpression,      // 1023
    ExpectedStatement,       // 1024
    ExpectedEndOfStatement,  // 1025
    IdentifierTooLong,       // 1030
    InvalidCharacter,        // 1032
    UnterminatedString,      // 1033
    InvalidExit,             // 1039
    InvalidForVariable,      // 1040
    NameRedefined,           // 1041
    ExpectedLiteral,         // 1045: a #date# that is no date
    ExpectedIn,              // 1046
    IllegalAssignment,       // 501: assigning to a constant or to what is no variable
};

// The language's number of a compile error.
long compileErrorNumber(CompileError error);
// The language's text of a compile error; for NotSupported, what follows the quoted name.
const char* compileErrorText(CompileError error);

// Raises a ScriptError from the compiler. name is what NotSupported quotes.
[[noreturn]] void compileError(CompileError error, int line, int column, std::string_view name = {});

}  // namespace script::detail

// The run-time and compile error numbers and their texts.

#include "platform/script/engine.h"

#include "platform/script/detail/ast.h"
#include "platform/script/detail/compile_error.h"

namespace script {

// The switch has no default, which lets compilers warn about an enumerator left without a text.
// Give each new one a case: raise relies on getting a text for it.
const char* errorText(RuntimeError error) {
    switch (error) {
    case RuntimeError::InvalidCall: return "Invalid procedure call or argument";
    case RuntimeError::Overflow: return component::kTextOverflow;
    case RuntimeError::OutOfMemory: return "Out of memory";
    case RuntimeError::SubscriptOutOfRange: return "Subscript out of range";
    case RuntimeError::ArrayLocked: return "This array is fixed or temporarily locked";
    case RuntimeError::DivisionByZero: return "Division by zero";
    case RuntimeError::TypeMismatch: return "Type mismatch";
    case RuntimeError::OutOfStackSpace: return "Out of stack space";
    case RuntimeError::NotDefined: return "Sub or Function not defined";
    case RuntimeError::InternalError: return "Internal error";
    // The text every layer gives error 91, so a script and the service read alike.
    case RuntimeError::ObjectNotSet: return component::kTextObjectNotSet;
    case RuntimeError::ForNotInitialized: return "For loop not initialized";
    case RuntimeError::InvalidUseOfNull: return "Invalid use of Null";
    case RuntimeError::ObjectRequired: return "Object required";
    case RuntimeError::CannotCreateObject: return "Can't create object";
    case RuntimeError::NoSuchMember: return "Object doesn't support this property or method";
    case RuntimeError::WrongArguments: return "Wrong number of arguments or invalid property assignment";
    case RuntimeError::NotACollection: return "Object not a collection";
    case RuntimeError::VariableUndefined: return "Variable is undefined";
    case RuntimeError::IllegalAssignment: return "Illegal assignment";
    }
    return nullptr;  // a number of no enumerator: Err.Raise takes any
}

std::string errorDescription(long number) {
    // RuntimeError has long as its fixed underlying type, so the cast is valid for every number,
    // named or not. 11 gives "Division by zero", while 12 matches no case and comes back as null.
    const char* text = errorText(static_cast<RuntimeError>(number));
    // A std::string must not be built from null, hence the empty text instead.
    return text ? text : "";
}

void raise(RuntimeError error) { throw ScriptError(static_cast<long>(error), errorText(error)); }

void detail::stepLimitReached() { throw ScriptError(kStepLimitError, kTextStepLimit); }

long detail::compileErrorNumber(CompileError error) {
    using enum CompileError;
    switch (error) {
    case SyntaxError:
    case TooManyNestedLevels:
    case ExpressionTooComplex:
    case UnqualifiedReference:
    case NotSupported:
    case OnErrorGoToLabel: return 1002;
    case ExpectedOpenParen: return 1005;
    case ExpectedCloseParen: return 1006;
    case ExpectedIdentifier: return 1010;
    case ExpectedEquals: return 1011;
    case ExpectedTo: return 1013;
    case ExpectedEndIf:
    case ExpectedEndSub:
    case ExpectedEndFunction:
    case ExpectedEndSelect:
    case ExpectedEndWith: return 1014;
    case ExpectedThen: return 1017;
    case ExpectedWend: return 1018;
    case ExpectedLoop: return 1019;
    case ExpectedNext: return 1020;
    case ExpectedCase: return 1021;
    case ExpectedExpression: return 1023;
    case ExpectedStatement: return 1024;
    case ExpectedEndOfStatement: return 1025;
    case IdentifierTooLong: return 1030;
    case InvalidCharacter: return 1032;
    case UnterminatedString: return 1033;
    case InvalidExit: return 1039;
    case InvalidForVariable: return 1040;
    case NameRedefined: return 1041;
    case ExpectedLiteral: return 1045;
    case ExpectedIn: return 1046;
    case IllegalAssignment: return static_cast<long>(RuntimeError::IllegalAssignment);
    }
    return 1002;
}

const char* detail::compileErrorText(CompileError error) {
    using enum CompileError;
    switch (error) {
    case SyntaxError: return "Syntax error";
    case TooManyNestedLevels: return "Too many nested levels";
    case ExpressionTooComplex: return "Expression too complex";
    case UnqualifiedReference: return "Invalid or unqualified reference";
    case NotSupported: return "is not supported";
    case OnErrorGoToLabel: return "'On Error GoTo label' is not supported";
    case ExpectedOpenParen: return "Expected '('";
    case ExpectedCloseParen: return "Expected ')'";
    case ExpectedIdentifier: return "Expected identifier";
    case ExpectedEquals: return "Expected '='";
    case ExpectedTo: return "Expected 'To'";
    case ExpectedEndIf: return "Expected 'End If'";
    case ExpectedEndSub: return "Expected 'End Sub'";
    case ExpectedEndFunction: return "Expected 'End Function'";
    case ExpectedEndSelect: return "Expected 'End Select'";
    case ExpectedEndWith: return "Expected 'End With'";
    case ExpectedThen: return "Expected 'Then'";
    case ExpectedWend: return "Expected 'Wend'";
    case ExpectedLoop: return "Expected 'Loop'";
    case ExpectedNext: return "Expected 'Next'";
    case ExpectedCase: return "Expected 'Case'";
    case ExpectedExpression: return "Expected expression";
    case ExpectedStatement: return "Expected statement";
    case ExpectedEndOfStatement: return "Expected end of statement";
    case IdentifierTooLong: return "Identifier too long";
    case InvalidCharacter: return "Invalid character";
    case UnterminatedString: return "Unterminated string constant";
    case InvalidExit: return "Invalid 'exit' statement";
    case InvalidForVariable: return "Invalid 'for' loop control variable";
    case NameRedefined: return "Name redefined";
    case ExpectedLiteral: return "Expected literal constant";
    case ExpectedIn: return "Expected 'In'";
    case IllegalAssignment: return errorText(RuntimeError::IllegalAssignment);
    }
    return "Syntax error";
}

void detail::compileError(CompileError error, int line, int column, std::string_view name) {
    std::string text;
    if (error == CompileError::NotSupported) text.append("'").append(name).append("' ");
    text += compileErrorText(error);
    throw ScriptError(compileErrorNumber(error), std::move(text), kCompileErrorSource, line, column);
}

}  // namespace script

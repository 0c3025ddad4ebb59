// The run-time error numbers and their descriptions.

#include "platform/script/engine.h"

#include "platform/script/detail/ast.h"

namespace script {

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
    const char* text = errorText(static_cast<RuntimeError>(number));
    return text ? text : "";
}

void raise(RuntimeError error) {
    throw ScriptError(static_cast<long>(error), errorText(error));
}

void detail::stepLimitReached() { throw ScriptError(kStepLimitError, kTextStepLimit); }

}  // namespace script

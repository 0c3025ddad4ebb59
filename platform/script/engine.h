#pragma once
// The script engine: compiles code written in the VBScript subset and runs its procedures.
//
//   script::Engine engine;
//   xmlscript::registerBindings(engine);     // CreateObject("xmlservice.DOMDocument")
//   engine.addCode(text);                    // compiles; module-level statements run now
//   script::Value v = engine.run("Build", {script::Value(10)});
//
// Code is compiled once into a tree whose names are resolved to slots; run() only executes.
// Compile and run-time errors are raised as ScriptError (a component::Error).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component/error.h"
#include "platform/script/dispatch.h"
#include "platform/script/value.h"

namespace script {

// The sources of the two kinds of error.
inline constexpr const char* kCompileErrorSource = "script compilation error";
inline constexpr const char* kRuntimeErrorSource = "script runtime error";

// A compile or run-time error: the language's number and description, and where it stands.
// line and column count from 1; 0 when unknown (column is 0 for run-time errors).
class ScriptError : public component::Error {
public:
    ScriptError(long number, std::string description, std::string source = kRuntimeErrorSource, long line = 0,
                long column = 0)
        : component::Error(number, std::move(description), std::move(source)), line(line), column(column) {}
    bool isCompileError() const { return source == kCompileErrorSource; }
    long line;
    long column;
};

// The run-time errors the engine raises, by the language's numbers.
enum class RuntimeError : long {
    InvalidCall = 5,  // Invalid procedure call or argument
    Overflow = 6,
    OutOfMemory = 7,
    SubscriptOutOfRange = 9,
    ArrayLocked = 10,  // This array is fixed or temporarily locked
    DivisionByZero = 11,
    TypeMismatch = 13,
    OutOfStackSpace = 28,
    NotDefined = 35,  // Sub or Function not defined
    InternalError = 51,
    ObjectNotSet = 91,
    ForNotInitialized = 92,  // For loop not initialized
    InvalidUseOfNull = 94,
    ObjectRequired = 424,
    CannotCreateObject = 429,
    NoSuchMember = 438,    // Object doesn't support this property or method
    WrongArguments = 450,  // Wrong number of arguments or invalid property assignment
    NotACollection = 451,
    VariableUndefined = 500,
    IllegalAssignment = 501,
};

// Raises the run-time error with the language's description.
[[noreturn]] void raise(RuntimeError error);
// The language's description of a run-time error.
const char* errorText(RuntimeError error);
// The language's description of a run-time error number ("" when it has none): for numbers
// a script raises itself with Err.Raise.
std::string errorDescription(long number);

// Limits::maxSteps when the steps are not bounded.
inline constexpr std::uint64_t kNoStepLimit = UINT64_MAX;

// What the values of a running script may hold; beyond either, the script gets error 7
// "Out of memory". Counted: the bytes of every string and the slots of every array alive
// on the engine's thread (values the host holds count too, but only a running script is
// refused).
struct Limits {
    std::size_t maxStringBytes = std::size_t{1} << 26;  // one string, in UTF-8 bytes (64 MiB)
    std::size_t maxValueBytes = std::size_t{1} << 29;   // all strings and arrays together (512 MiB)
    // Loop iterations and procedure calls that one call into the engine (addCode, run) may
    // make; past it the script stops with kStepLimitError. No bound by default.
    std::uint64_t maxSteps = kNoStepLimit;
};

// The error of a script that runs past Limits::maxSteps. The bound is the host's: On Error
// Resume Next does not go on past it. Its number is none of the language's own.
inline constexpr long kStepLimitError = 10000;
inline constexpr const char* kTextStepLimit = "Script stopped: too many steps";

// Memory that host objects hold for scripts (the nodes and texts scripts make through them),
// counted with the values' memory on the calling thread. chargeHostMemory raises error 7
// (counting nothing) when a running script would pass Limits::maxValueBytes; refundHostMemory
// gives back what was charged.
void chargeHostMemory(std::size_t bytes);
void refundHostMemory(std::size_t bytes) noexcept;

// Makes the object a script gets from CreateObject(progid).
using ObjectFactory = std::function<ObjectRef()>;

// One engine belongs to one thread at a time: its values are not shared across threads.
class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Compiles text and adds its procedures and variables; then runs its module-level
    // statements. A compile error adds nothing. Raises ScriptError.
    void addCode(std::string_view text);
    // Runs the Sub or Function of that name (any case) with the arguments; returns the
    // Function's value (Empty for a Sub). Raises ScriptError: 35 for an unknown procedure
    // ("Sub or Function not defined"), 450 for a wrong argument count.
    Value run(std::string_view name, std::vector<Value> args = {});
    // Compiles text on its own and throws its first compile error; adds and runs nothing.
    static void checkSyntax(std::string_view text);
    // True when a procedure of that name was added.
    bool hasProcedure(std::string_view name) const;

    // Makes object visible to scripts as a global variable of that name.
    void addObject(std::string_view name, ObjectRef object);
    // Makes CreateObject(progid) (any case) return factory().
    void registerProgId(std::string_view progid, ObjectFactory factory);

    // The bounds on its values' memory while this engine runs (defaults in Limits).
    void setLimits(const Limits& limits);
    const Limits& limits() const;

    // Drops all code, variables and objects added; registered progids and limits stay. Raises 5 when
    // called while a script runs.
    void reset();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Reads text as the language reads a number written in a string (decimal with sign, point and
// exponent, &H hex, &O octal, spaces around it): false when it is no number.
bool parseNumber(std::string_view text, double& out);

}  // namespace script

// Run-time errors: their numbers, texts and lines, and On Error Resume Next.

#include <gtest/gtest.h>

#include "platform/script/tests/support.h"

namespace {

using namespace script_test;

struct ErrorRow {
    const char* code;
    long number;
    const char* description;
    long line;
};

TEST(ScriptErrors, RuntimeErrorsHaveNumberDescriptionAndLine) {
    const ErrorRow rows[] = {
        {"Function T()\nT = CInt(40000)\nEnd Function", 6, "Overflow", 2},
        {"Function T()\nT = 1E+308 * 10\nEnd Function", 6, "Overflow", 2},
        {"Function T()\nT = &H80000000 \\ -1\nEnd Function", 6, "Overflow", 2},
        {"Function T()\nDim a(2)\nT = a(3)\nEnd Function", 9, "Subscript out of range", 3},
        {"Function T()\nDim a\nT = UBound(a, 1) + 0\nEnd Function", 13, "Type mismatch", 3},
        {"Function T()\nDim a()\nT = UBound(a)\nEnd Function", 9, "Subscript out of range", 3},
        {"Function T()\nDim m(1, 1)\nReDim Preserve m(2, 1)\nEnd Function", 9, "Subscript out of range", 3},
        {"Function T()\nDim m(1, 1)\nT = m(0)\nEnd Function", 9, "Subscript out of range", 3},
        {"Function T()\n\nT = 1 / 0\nEnd Function", 11, "Division by zero", 3},
        {"Function T()\nT = 0 / 0\nEnd Function", 6, "Overflow", 2},
        {"Function T()\nT = CSng(1E+300)\nEnd Function", 6, "Overflow", 2},
        {"Function T()\nT = CDbl(\"1e99999\")\nEnd Function", 6, "Overflow", 2},
        {"Function T()\nT = \"-1e99999\" + 1\nEnd Function", 6, "Overflow", 2},
        {"Function T()\nx = 1E+308\nT = x + x\nEnd Function", 6, "Overflow", 3},
        {"Function T()\nx = 1E+308\nT = x * -x\nEnd Function", 6, "Overflow", 3},
        // Assigning to an element of what is not a variable: a call's string, a call's array.
        {"Function T()\nReplace(\"a\", \"b\", \"c\")(0) = 1\nEnd Function", 13, "Type mismatch", 2},
        {"Function T()\nSplit(\"a b\")(0) = 1\nEnd Function", 501, "Illegal assignment", 2},
        {"Function T()\nx = Array(1)\nx(0)(1) = 1\nEnd Function", 13, "Type mismatch", 3},
        {"Function T()\nT = 5 Mod 0\nEnd Function", 11, "Division by zero", 2},
        {"Function T()\nT = \"abc\" * 2\nEnd Function", 13, "Type mismatch", 2},
        {"Function T()\nDim x\nx.Foo\nEnd Function", 424, "Object required", 3},
        {"Function T()\nDim x\nSet x = 5\nEnd Function", 424, "Object required", 3},
        {"Function T()\nDim x\nSet x = Nothing\nx.Foo\nEnd Function", 91,
         "Object variable or With block variable not set", 4},
        {"Function T()\nSet T = Err\nT.NoSuchMember\nEnd Function", 438,
         "Object doesn't support this property or method", 3},
        {"Function F(a)\nEnd Function\nFunction T()\nT = F(1, 2)\nEnd Function", 450,
         "Wrong number of arguments or invalid property assignment", 4},
        {"Function T()\nT = Left(\"a\")\nEnd Function", 450, "Wrong number of arguments or invalid property assignment",
         2},
        {"Option Explicit\nFunction T()\nDim a\na = 1\nb = 2\nEnd Function", 500, "Variable is undefined", 5},
        {"Option Explicit\nFunction T()\nT = undeclared + 1\nEnd Function", 500, "Variable is undefined", 3},
        {"Function T()\nT = Mid(\"abc\", 0)\nEnd Function", 5, "Invalid procedure call or argument", 2},
        {"Function T()\nT = CStr(Null)\nEnd Function", 94, "Invalid use of Null", 2},
        {"Function T()\nT = CreateObject(\"no.such\")\nEnd Function", 429, "Can't create object", 2},
        {"Function T()\nErr.Raise 1000, \"mine\", \"custom text\"\nEnd Function", 1000, "custom text", 2},
        {"Function T()\nErr.Raise 13\nEnd Function", 13, "Type mismatch", 2},
        {"Function T()\nErr.Raise 0\nEnd Function", 5, "Invalid procedure call or argument", 2},
        {"Function R(n)\nR = R(n + 1)\nEnd Function\nFunction T()\nT = R(1)\nEnd Function", 28, "Out of stack space",
         2},
        // An error in a called procedure carries the line where it happened.
        {"Sub Inner()\nDim x\nx = 1 / 0\nEnd Sub\nFunction T()\nInner\nEnd Function", 11, "Division by zero", 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        Engine e;
        e.addCode(row.code);
        try {
            e.run("T");
            ADD_FAILURE() << "no error";
        } catch (const ScriptError& err) {
            EXPECT_EQ(err.number, row.number);
            EXPECT_EQ(err.description, row.description);
            EXPECT_EQ(err.line, row.line);
            EXPECT_FALSE(err.isCompileError());
        }
    }
}

TEST(ScriptErrors, ResumeNextRecordsErrAndContinues) {
    EXPECT_EQ(runT("Function T()\nOn Error Resume Next\nDim x\nx = 1 / 0\n"
                   "T = Err.Number & \"|\" & Err.Description & \"|\" & x\nEnd Function"),
              "String 11|Division by zero|");
    EXPECT_EQ(runT("Function T()\nOn Error Resume Next\nErr.Raise 5\nErr.Clear\nT = Err.Number\nEnd Function"),
              "Integer 0");
    EXPECT_EQ(runT("Function T()\nOn Error Resume Next\nErr.Raise 77, \"src\", \"d\"\n"
                   "T = Err.Source & Err.Description & Err\nEnd Function"),
              "String srcd77");
    // A failing call inside skips the rest of the callee; the caller goes on.
    EXPECT_EQ(
        runT("Dim trace\nSub Bad()\ntrace = trace & \"a\"\nx = 1 / 0\ntrace = trace & \"b\"\nEnd Sub\n"
             "Function T()\nOn Error Resume Next\nBad\ntrace = trace & \"c\"\nT = trace & Err.Number\nEnd Function"),
        "String ac11");
    // On Error GoTo 0 restores raising and clears Err.
    Engine e;
    e.addCode(
        "Function T()\nOn Error Resume Next\nx = 1 / 0\nOn Error GoTo 0\nT = Err.Number\ny = 1 / 0\nEnd Function");
    EXPECT_THROW(e.run("T"), ScriptError);
}

}  // namespace

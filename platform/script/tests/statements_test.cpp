// Statements: loops, branches, procedures, arrays and With.

#include <gtest/gtest.h>

#include "platform/script/tests/support.h"

namespace {

using namespace script_test;

TEST(ScriptStatements, ControlFlow) {
    const Row rows[] = {
        // For with Step, negative Step, and the counter after the loop.
        {"Function T()\nDim i, s\nFor i = 1 To 10 Step 3\ns = s & i\nNext\nT = s & \":\" & i\nEnd Function",
         "String 14710:13"},
        {"Function T()\nDim i, s\nFor i = 3 To 1 Step -1: s = s & i: Next\nT = s\nEnd Function", "String 321"},
        {"Function T()\nDim i, n\nFor i = 1 To 0\nn = n + 1\nNext\nT = n & \"|\" & i\nEnd Function", "String |1"},
        {"Function T()\nDim i\nFor i = 1 To 10\nIf i = 4 Then Exit For\nNext\nT = i\nEnd Function", "Integer 4"},
        // For Each over an array, Exit Do from inside it leaving the outer Do.
        {"Function T()\nDim x, s\nFor Each x In Array(1, 2, 3)\ns = s + x\nNext\nT = s\nEnd Function", "Integer 6"},
        {"Function T()\nDim n\nDo\nn = n + 1\nFor Each x In Array(1)\nIf n = 3 Then Exit Do\nNext\nLoop\nT = n\nEnd Function",
         "Integer 3"},
        // The four Do forms and While ... Wend.
        {"Function T()\nDim n\nDo While n < 5\nn = n + 1\nLoop\nT = n\nEnd Function", "Integer 5"},
        {"Function T()\nDim n\nDo Until n >= 5\nn = n + 2\nLoop\nT = n\nEnd Function", "Integer 6"},
        {"Function T()\nDim n\nDo\nn = n + 1\nLoop While n < 0\nT = n\nEnd Function", "Integer 1"},
        {"Function T()\nDim n\nDo\nn = n + 1\nLoop Until n = 7\nT = n\nEnd Function", "Integer 7"},
        {"Function T()\nDim n\nWhile n < 3\nn = n + 1\nWend\nT = n\nEnd Function", "Integer 3"},
        {"Function T()\nDim n, k\nDo\nk = k + 1\nWhile n < 3\nn = n + 1\nIf n = 2 Then Exit Do\nWend\nLoop\nT = n & k\nEnd Function",
         "String 21"},
        // If forms.
        {"Function T()\nIf 1 > 2 Then T = \"a\" Else T = \"b\"\nEnd Function", "String b"},
        {"Function T()\nDim x: x = 5\nIf x < 3 Then\nT = 1\nElseIf x < 6 Then\nT = 2\nElse\nT = 3\nEnd If\nEnd Function",
         "Integer 2"},
        {"Function T()\nIf Null Then T = 1 Else T = 2\nEnd Function", "Integer 2"},
        {"Function T()\nT = 0: If True Then T = 1: T = T + 1\nEnd Function", "Integer 2"},
        // Select Case: lists, ranges, Is, strings, Else.
        {"Function S(x)\nSelect Case x\nCase 1, 2\nS = \"a\"\nCase 3 To 5\nS = \"b\"\nCase \"z\"\nS = \"d\"\n"
         "Case Is >= 10\nS = \"c\"\nCase Else\nS = \"e\"\nEnd Select\nEnd Function\n"
         "Function T()\nT = S(2) & S(4) & S(11) & S(\"z\") & S(7)\nEnd Function",
         "String abcde"},
        // Sub, ByRef default, ByVal, Exit Sub/Function, the Function name as result.
        {"Sub Inc(n)\nn = n + 1\nEnd Sub\nSub IncV(ByVal n)\nn = n + 1\nEnd Sub\n"
         "Function T()\nDim a, b: a = 1: b = 1\nInc a\nIncV b\nCall Inc(a)\nInc (b)\nT = a & b\nEnd Function",
         "String 31"},
        {"Function F(x)\nF = 1\nIf x Then Exit Function\nF = 2\nEnd Function\nFunction T()\nT = F(True) & F(False)\nEnd Function",
         "String 12"},
        {"Dim log\nSub S()\nlog = log & \"a\"\nExit Sub\nlog = log & \"b\"\nEnd Sub\nFunction T()\nS\nT = log\nEnd Function",
         "String a"},
        {"Function Fib(n)\nIf n < 2 Then\nFib = n\nElse\nFib = Fib(n - 1) + Fib(n - 2)\nEnd If\nEnd Function\n"
         "Function T()\nT = Fib(15)\nEnd Function",
         "Integer 610"},
        // Procedures may be used before they are defined; module code runs at addCode.
        {"Dim g\ng = Twice(4)\nFunction Twice(x)\nTwice = x * 2\nEnd Function\nFunction T()\nT = g\nEnd Function",
         "Integer 8"},
        // Arrays: Dim with bounds, two dimensions, ReDim Preserve, arrays copy on assignment.
        {"Function T()\nDim a(2)\na(0) = 1: a(2) = 3\nT = UBound(a) & a(0) & a(1) & a(2)\nEnd Function", "String 213"},
        {"Function T()\nDim m(1, 2)\nm(1, 2) = \"x\"\nT = UBound(m, 2) & m(1, 2)\nEnd Function", "String 2x"},
        {"Function T()\nDim a()\nReDim a(1)\na(1) = 5\nReDim Preserve a(3)\na(3) = 6\nT = UBound(a) & a(1) & a(3)\nEnd Function",
         "String 356"},
        {"Function T()\nDim a, b\na = Array(1, 2)\nb = a\nb(0) = 9\nT = a(0) & b(0)\nEnd Function", "String 19"},
        {"Function T()\nDim a\na = Array(1, 2)\nErase a\nT = IsEmpty(a(0))\nEnd Function", "Boolean True"},
        // An element of an array in an array is assigned in place; copies keep their own.
        {"Function T()\nDim a, b\na = Array(Array(1, 2), Array(3, 4))\nb = a\na(1)(0) = 9\n"
         "T = a(1)(0) & b(1)(0) & Join(a(0), \"\")\nEnd Function",
         "String 9312"},
        // Arrays nested far deeper than the stack could recurse are built and dropped.
        {"Function T()\nDim a, i\nFor i = 1 To 300000\na = Array(a)\nNext\na = 0\nT = i\nEnd Function", "Long 300001"},
        // Const, comments, continuation, Rem, case-insensitive names and keywords.
        // A constant passed to a ByRef parameter stays as it is.
        {"Const C = 1\nSub Bump(n)\nn = n + 1\nEnd Sub\nFunction T()\nBump C\nConst L = 5\nBump L\nT = C & L\nEnd Function",
         "String 15"},
        {"Const K = 10, L = \"x\"\nFUNCTION t() ' comment\nREM another\nt = k & _\n  L\nend function", "String 10x"},
        {"Private Function Hidden()\nHidden = 1\nEnd Function\nPublic Function T()\nT = Hidden() + 1\nEnd Function",
         "Integer 2"},
        // Nested With blocks each address their own object.
        {"Function T()\nSet a = Err\nWith a\n.Number = 5\nWith Err\nT = .Number\nEnd With\nEnd With\nEnd Function",
         "Integer 5"},
        // Select Case compares strings exactly and tests cases in order.
        {"Function T()\nSelect Case \"b\"\nCase \"B\": T = 1\nCase \"a\", \"b\": T = 2\nCase \"b\": T = 3\nEnd Select\nEnd Function",
         "Integer 2"},
        // A long string built in a loop, appended in place.
        {"Function T()\nDim s, i\nFor i = 1 To 1000\ns = s & \"ab\"\nNext\nT = Len(s) & Left(s, 3)\nEnd Function",
         "String 2000aba"},
        {"Function T()\nDim s\ns = \"x\"\ns = s & s & s\nT = s\nEnd Function", "String xxx"},
        {"Function T()\nDim s, i\nFor i = 1 To 3\ns = s & \"<\" & i & Null & \">\"\nNext\nT = s\nEnd Function",
         "String <1><2><3>"},
        {"Function T()\nDim s\ns = Null\ns = s & Null\nT = IsNull(s)\nEnd Function", "Boolean True"},
        {"Function T()\nDim s\ns = \"a\"\nOn Error Resume Next\ns = s & \"b\" & (1 / 0)\nT = s\nEnd Function",
         "String a"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(runT(row.input), row.expected);
    }
}

}  // namespace

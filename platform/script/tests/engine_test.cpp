// The script engine through its host interface: expressions, statements, built-ins,
// errors with their numbers and lines, and host objects.

#include <gtest/gtest.h>

#include <pthread.h>

#include <map>

#include "platform/script/engine.h"

namespace {

using script::Engine;
using script::Invoke;
using script::ScriptError;
using script::Value;

// "TypeName text" of a value, the form the tables below expect.
std::string show(const Value& v) {
    // Arrays, objects and Null are sorted out first, because they are shown by type alone; the
    // last line joins the type name and the text. An empty string therefore shows as "String "
    // with a trailing space, which is why Mid("abc", 10) has that form in its row.
    if (v.isArray()) return "Variant()";
    if (v.isObject()) return v.typeName();
    if (v.isNull()) return "Null";
    return v.typeName() + " " + v.toString();
}

// Wraps one expression as the body of a Function T and shows what T returns. The text is pasted in
// as it stands, so it must be an expression that fits after "T = ". The engine is new on each
// call, so no row sees globals or procedures of another. A ScriptError is not caught here and
// fails the calling test.
std::string evalExpr(const std::string& expr) {
    Engine e;
    e.addCode("Function T()\nT = " + expr + "\nEnd Function\n");
    return show(e.run("T"));
}

// Runs the Function T of a script and shows its result.
std::string runT(const std::string& code) {
    // The script must define T without parameters; it may hold other procedures and module-level
    // statements, which addCode runs before T is called.
    Engine e;
    e.addCode(code);
    return show(e.run("T"));
}

// The input is a single expression when the row goes through evalExpr and a whole script when it
// goes through runT. The expected text is in the form of show, so a result of the right value but
// the wrong type still fails.
struct Row {
    const char* input;
    const char* expected;
};

TEST(ScriptExpressions, OperatorsAndCoercions) {
    const Row rows[] = {
        {"1 + 2 * 3", "Integer 7"},
        {"(1 + 2) * 3", "Integer 9"},
        {"2 ^ 3 ^ 2", "Double 64"},
        {"-2 ^ 2", "Double -4"},
        {"2 ^ -1", "Double 0.5"},
        {"7 / 2", "Double 3.5"},
        {"7 \\ 2", "Integer 3"},
        {"-7 \\ 2", "Integer -3"},
        {"7 Mod 3", "Integer 1"},
        {"-7 Mod 3", "Integer -1"},
        {"7.5 Mod 2", "Long 0"},  // 7.5 rounds to 8, half to even
        {"&H80000000 Mod -1", "Long 0"},
        {"-32768 \\ -1", "Long 32768"},
        {"10 - 2 - 3", "Integer 5"},
        {"1 + 2 & 3", "String 33"},  // + binds tighter than &
        {"32767 + 1", "Long 32768"},
        {"-32768", "Long -32768"},  // 32768 is a Long before the minus
        {"-32767 - 1", "Integer -32768"},
        {"2147483647 + 1", "Double 2147483648"},
        {"32767 * 2", "Long 65534"},
        {"0.1 + 0.2", "Double 0.3"},
        {"2 + 0.5", "Double 2.5"},
        {"100000 * 0.5 - 1", "Double 49999"},
        {"-3 / 0.5", "Double -6"},
        {"True + 0.5", "Double -0.5"},
        {"#2024-02-29# + 0.5", "Date 2/29/2024 12:00:00 PM"},
        {"1E+20 * 10", "Double 1E+21"},
        {"1 / 3", "Double 0.333333333333333"},
        {"\"5\" + 3", "Double 8"},
        {"\"5\" + \"3\"", "String 53"},
        {"\"a\" & Null", "String a"},
        {"Null + 1", "Null"},
        {"Empty + 1", "Integer 1"},
        {"True + True", "Integer -2"},
        {"&HFF", "Integer 255"},
        {"&HFFFF", "Integer -1"},
        {"&H10000", "Long 65536"},
        {"Not 0", "Integer -1"},
        {"Not True", "Boolean False"},
        {"5 And 3", "Integer 1"},
        {"5 Or 3", "Integer 7"},
        {"5 Xor 3", "Integer 6"},
        {"True And False", "Boolean False"},
        {"True Or False", "Boolean True"},
        {"False Eqv False", "Boolean True"},
        {"True Imp False", "Boolean False"},
        {"Null And False", "Boolean False"},
        {"Null Or True", "Boolean True"},
        {"Not 1 = 2", "Boolean True"},  // comparison binds tighter than Not
        {"1 = Not 0", "Boolean False"},  // Not -1 ... 1 = -1
        {"1 < 2 And 2 < 3", "Boolean True"},
        {"\"abc\" < \"abd\"", "Boolean True"},
        {"\"B\" < \"a\"", "Boolean True"},  // binary comparison
        {"\"10\" = 10", "Boolean True"},
        {"\"x\" > 10", "Boolean True"},  // a number is less than a non-numeric string
        {"Empty = 0", "Boolean True"},
        {"Empty = \"\"", "Boolean True"},
        {"1 = Null", "Null"},
        {"3 >= 3", "Boolean True"},
        {"3 <> 3.0", "Boolean False"},
        {"Nothing Is Nothing", "Boolean True"},
        {"#2024-02-29# + 1", "Date 3/1/2024"},
        {"\"it\"\"s\"", "String it\"s"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(evalExpr(row.input), row.expected);
    }
}

TEST(ScriptExpressions, BuiltIns) {
    const Row rows[] = {
        {"Len(\"hello\")", "Long 5"},
        {"Len(\"h\xc3\xa9\")", "Long 2"},  // UTF-16 code units, not bytes
        {"Len(12345)", "Long 5"},
        {"Len(Null)", "Null"},
        {"Left(\"hello\", 2)", "String he"},
        {"Left(\"hi\", 10)", "String hi"},
        {"Right(\"hello\", 3)", "String llo"},
        {"Mid(\"hello\", 2, 3)", "String ell"},
        {"Mid(\"hello\", 4)", "String lo"},
        {"Mid(\"h\xc3\xa9llo\", 2, 1)", "String \xc3\xa9"},
        {"Mid(\"abc\", 10)", "String "},
        {"InStr(\"hello\", \"l\")", "Long 3"},
        {"InStr(4, \"hello\", \"l\")", "Long 4"},
        {"InStr(\"hello\", \"z\")", "Long 0"},
        {"InStr(1, \"HeLLo\", \"ll\", 1)", "Long 3"},
        {"InStr(\"abc\", \"\")", "Long 1"},
        {"InStrRev(\"hello\", \"l\")", "Long 4"},
        {"InStrRev(\"hello\", \"l\", 3)", "Long 3"},
        {"Replace(\"a-b-c\", \"-\", \"+\")", "String a+b+c"},
        {"Replace(\"a-b-c\", \"-\", \"\", 1, 1)", "String ab-c"},
        {"Replace(\"aAa\", \"a\", \"x\", 1, -1, 1)", "String xxx"},
        {"Replace(\"abcabc\", \"b\", \"X\", 3)", "String caXc"},
        {"UCase(\"abc\xc3\xa9\")", "String ABC\xc3\x89"},
        {"LCase(\"ABC\")", "String abc"},
        {"Trim(\"  a b  \")", "String a b"},
        {"LTrim(\"  a \")", "String a "},
        {"RTrim(\"  a \")", "String   a"},
        {"Space(3) & \"|\"", "String    |"},
        {"String(3, \"xy\")", "String xxx"},
        {"String(2, 65)", "String AA"},
        {"StrComp(\"a\", \"B\")", "Integer 1"},
        {"StrComp(\"a\", \"B\", 1)", "Integer -1"},
        {"StrComp(\"a\", \"a\")", "Integer 0"},
        {"Chr(65) & ChrW(8364)", "String A\xe2\x82\xac"},
        {"Asc(\"A\")", "Integer 65"},
        {"AscW(\"\xe2\x82\xac\")", "Integer 8364"},
        {"CStr(1.5)", "String 1.5"},
        {"CStr(True)", "String True"},
        {"CInt(2.5)", "Integer 2"},
        {"CInt(3.5)", "Integer 4"},
        {"CInt(\"12\")", "Integer 12"},
        {"CLng(-2.5)", "Long -2"},
        {"CDbl(\"1.25e2\")", "Double 125"},
        {"CBool(\"true\")", "Boolean True"},
        {"CBool(0)", "Boolean False"},
        {"CDate(\"2024-01-31\")", "Date 1/31/2024"},
        {"CDate(\"1/2/2000 13:05:09\")", "Date 1/2/2000 1:05:09 PM"},
        {"IsNumeric(\"12.5\")", "Boolean True"},
        {"IsNumeric(\" 7 \")", "Boolean True"},
        {"IsNumeric(\"12a\")", "Boolean False"},
        {"IsNumeric(Empty)", "Boolean True"},
        {"IsNumeric(Null)", "Boolean False"},
        {"IsEmpty(Empty)", "Boolean True"},
        {"IsNull(Null)", "Boolean True"},
        {"IsObject(Nothing)", "Boolean True"},
        {"IsArray(Array(1))", "Boolean True"},
        {"TypeName(1)", "String Integer"},
        {"TypeName(100000)", "String Long"},
        {"TypeName(1.5)", "String Double"},
        {"TypeName(\"\")", "String String"},
        {"TypeName(Nothing)", "String Nothing"},
        {"TypeName(Empty)", "String Empty"},
        {"TypeName(Null)", "String Null"},
        {"TypeName(Array())", "String Variant()"},
        {"TypeName(Now)", "String Date"},
        {"VarType(\"x\")", "Integer 8"},
        {"VarType(Array())", "Integer 8204"},
        {"UBound(Array(1, 2, 3))", "Long 2"},
        {"UBound(Array())", "Long -1"},
        {"LBound(Array(1))", "Long 0"},
        {"UBound(Split(\"a,b,c\", \",\"))", "Long 2"},
        {"Split(\"a,b,c\", \",\")(1)", "String b"},
        {"UBound(Split(\"\"))", "Long -1"},
        {"Split(\"a b c\", \" \", 2)(1)", "String b c"},
        {"Join(Array(\"a\", 1, True), \"-\")", "String a-1-True"},
        {"Join(Split(\"x y\"))", "String x y"},
        {"Abs(-3)", "Integer 3"},
        {"Abs(-32768)", "Long 32768"},
        {"Abs(-2.5)", "Double 2.5"},
        {"Int(-2.5)", "Double -3"},
        {"Fix(-2.5)", "Double -2"},
        {"Int(7)", "Integer 7"},
        {"Round(2.5)", "Double 2"},
        {"Round(3.14159, 2)", "Double 3.14"},
        {"Sqr(16)", "Double 4"},
        {"Hex(255)", "String FF"},
        {"Hex(-1)", "String FFFF"},
        {"Hex(65536)", "String 10000"},
        {"Sgn(-4)", "Integer -1"},
        {"vbCrLf = Chr(13) & Chr(10)", "Boolean True"},
        {"vbTextCompare", "Integer 1"},
        {"Year(#2024-03-05#) & \"/\" & Month(#2024-03-05#) & \"/\" & Day(#2024-03-05#)", "String 2024/3/5"},
        {"Hour(#1/1/2000 14:30:00#)", "Integer 14"},
        {"DateSerial(2024, 13, 1)", "Date 1/1/2025"},
        {"TimeSerial(13, 5, 9)", "Date 1:05:09 PM"},
        {"Weekday(#2024-03-05#)", "Integer 3"},  // a Tuesday
        {"Weekday(#2024-03-05#, 2)", "Integer 2"},  // weeks from Monday
        {"StrReverse(\"ab\xc3\xa9\")", "String \xc3\xa9" "ba"},
        {"CByte(\"200\")", "Integer 200"},
        {"CSng(0.5)", "Double 0.5"},
        {"CSng(3.4E+38) > 3E+38", "Boolean True"},
        // Strings count UTF-16 code units: a split pair keeps its halves, which join again.
        {"AscW(Left(\"\xf0\x9f\x98\x80\", 1)) & \" \" & AscW(Mid(\"\xf0\x9f\x98\x80\", 2))", "String -10179 -8704"},
        {"Len(Left(\"\xf0\x9f\x98\x80\", 1))", "Long 1"},
        {"Left(\"\xf0\x9f\x98\x80\", 1) & Mid(\"\xf0\x9f\x98\x80x\", 2)", "String \xf0\x9f\x98\x80x"},
        {"ChrW(&HD83D) & ChrW(&HDE00) = \"\xf0\x9f\x98\x80\"", "Boolean True"},
        {"Join(Array(ChrW(&HD83D), ChrW(&HDE00)), \"\")", "String \xf0\x9f\x98\x80"},
        {"StrReverse(StrReverse(\"a\xf0\x9f\x98\x80\"))", "String a\xf0\x9f\x98\x80"},
        {"Len(StrReverse(\"\xf0\x9f\x98\x80\"))", "Long 2"},
        {"Timer >= 0", "Boolean True"},
        {"Now > #1/1/2020#", "Boolean True"},
        {"Date <= Now", "Boolean True"},
        {"Time < 1", "Boolean True"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(evalExpr(row.input), row.expected);
    }
}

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
        {"Function T()\nDim s\ns = \"a\"\nOn Error Resume Next\ns = s & \"b\" & (1 / 0)\nT = s\nEnd Function", "String a"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(runT(row.input), row.expected);
    }
}

// One script that compiles but fails while T runs. The line counts from 1 over the whole text
// given to addCode, blank lines and Option Explicit included.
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
        {"Function T()\nDim x\nSet x = Nothing\nx.Foo\nEnd Function", 91, "Object variable or With block variable not set", 4},
        {"Function T()\nSet T = Err\nT.NoSuchMember\nEnd Function", 438, "Object doesn't support this property or method", 3},
        {"Function F(a)\nEnd Function\nFunction T()\nT = F(1, 2)\nEnd Function", 450,
         "Wrong number of arguments or invalid property assignment", 4},
        {"Function T()\nT = Left(\"a\")\nEnd Function", 450, "Wrong number of arguments or invalid property assignment", 2},
        {"Option Explicit\nFunction T()\nDim a\na = 1\nb = 2\nEnd Function", 500, "Variable is undefined", 5},
        {"Option Explicit\nFunction T()\nT = undeclared + 1\nEnd Function", 500, "Variable is undefined", 3},
        {"Function T()\nT = Mid(\"abc\", 0)\nEnd Function", 5, "Invalid procedure call or argument", 2},
        {"Function T()\nT = CStr(Null)\nEnd Function", 94, "Invalid use of Null", 2},
        {"Function T()\nT = CreateObject(\"no.such\")\nEnd Function", 429, "Can't create object", 2},
        {"Function T()\nErr.Raise 1000, \"mine\", \"custom text\"\nEnd Function", 1000, "custom text", 2},
        {"Function T()\nErr.Raise 13\nEnd Function", 13, "Type mismatch", 2},
        {"Function T()\nErr.Raise 0\nEnd Function", 5, "Invalid procedure call or argument", 2},
        {"Function R(n)\nR = R(n + 1)\nEnd Function\nFunction T()\nT = R(1)\nEnd Function", 28, "Out of stack space", 2},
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

// Line and column both count from 1 and point at the token that broke the rule. When input ends
// too early they point just past it: "x = (1 + 2" has 10 characters and reports column 11, and a
// missing End Sub after the final newline reports the next line, column 1.
struct CompileRow {
    const char* code;
    long number;
    const char* description;
    long line;
    long column;
};

TEST(ScriptErrors, CompileErrorsNameLineColumnAndWhatWasExpected) {
    const CompileRow rows[] = {
        {"Sub A()\nx = 1\n", 1014, "Expected 'End Sub'", 3, 1},
        {"Sub A()\nx = 1\nEnd Function\n", 1014, "Expected 'End Sub'", 3, 1},
        {"Function A()\n", 1014, "Expected 'End Function'", 2, 1},
        {"If x Then\ny = 1\n", 1014, "Expected 'End If'", 3, 1},
        {"For i = 1 To 2\n", 1020, "Expected 'Next'", 2, 1},
        {"For i = 1 2\nNext\n", 1013, "Expected 'To'", 1, 11},
        {"Do\nx = 1\n", 1019, "Expected 'Loop'", 3, 1},
        {"While x\n", 1018, "Expected 'Wend'", 2, 1},
        {"With x\n", 1014, "Expected 'End With'", 2, 1},
        {"Select Case x\nCase 1\n", 1014, "Expected 'End Select'", 3, 1},
        {"If x y = 1\n", 1017, "Expected 'Then'", 1, 6},
        {"x = (1 + 2\n", 1006, "Expected ')'", 1, 11},
        {"x = 1 +\n", 1023, "Expected expression", 1, 8},
        {"x = 1 2\n", 1025, "Expected end of statement", 1, 7},
        {"x = \"abc\n", 1033, "Unterminated string constant", 1, 5},
        {"x = 1 $ 2\n", 1032, "Invalid character", 1, 7},
        {"Dim 5\n", 1010, "Expected identifier", 1, 5},
        {"Const K = 1\nK = 2\n", 501, "Illegal assignment", 2, 1},
        {"Exit For\n", 1039, "Invalid 'exit' statement", 1, 6},
        {"Sub A()\nExit Function\nEnd Sub\n", 1039, "Invalid 'exit' statement", 2, 6},
        {"Next\n", 1024, "Expected statement", 1, 1},
        {"Sub A()\nEnd Sub\nSub A()\nEnd Sub\n", 1041, "Name redefined", 3, 5},
        {"Class Foo\nEnd Class\n", 1002, "'Class' is not supported", 1, 1},
        {"Set x = New Foo\n", 1002, "'New' is not supported", 1, 9},
        {"On Error GoTo Handler\n", 1002, "'On Error GoTo label' is not supported", 1, 15},
        {"x = 1\nMsgBox \"hi\"\n", 1002, "'MsgBox' is not supported", 2, 1},
        {"y = FormatNumber(x, 2)\n", 1002, "'FormatNumber' is not supported", 1, 5},
        {"x = 1 _\n + 2 +\n", 1023, "Expected expression", 2, 7},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        Engine e;
        try {
            // Compile errors come out of addCode itself, so here it is the call under test and run
            // is not needed.
            e.addCode(row.code);
            ADD_FAILURE() << "no error";
        } catch (const ScriptError& err) {
            EXPECT_TRUE(err.isCompileError());
            EXPECT_EQ(err.number, row.number);
            EXPECT_EQ(err.description, row.description);
            EXPECT_EQ(err.line, row.line);
            EXPECT_EQ(err.column, row.column);
        }
    }
}

// A chunk is taken whole or not at all, and what earlier chunks defined keeps working after a
// failure.
TEST(ScriptErrors, FailedCompileAddsNothing) {
    Engine e;
    e.addCode("Dim kept\nkept = 1\nFunction Old()\nOld = kept\nEnd Function");
    // The error stands on the last line, after a complete Dim and a complete Function, so the
    // compiler has already accepted both when it fails and must still leave New1 undefined.
    EXPECT_THROW(e.addCode("Dim fresh\nFunction New1()\nEnd Function\nx = (\n"), ScriptError);
    EXPECT_FALSE(e.hasProcedure("New1"));
    // The lower-case "old" finds the Function Old, and run("OLD") below does too, since procedure
    // names are compared without regard to case for the host as well as for scripts.
    EXPECT_TRUE(e.hasProcedure("old"));
    // Checks both that the old procedure can still be called and that its global kept still holds
    // the 1 assigned by the first chunk.
    EXPECT_EQ(show(e.run("OLD")), "Integer 1");
    // The globals of the failed chunk are gone too: a later chunk starts clean.
    e.addCode("Function T()\nT = IsEmpty(fresh)\nEnd Function");
    EXPECT_EQ(show(e.run("T")), "Boolean True");
}

TEST(ScriptErrors, CheckSyntaxCompilesWithoutRunning) {
    // Module code that would fail at run time passes: nothing runs.
    EXPECT_NO_THROW(Engine::checkSyntax("x = 1 / 0\nSub A()\nEnd Sub\n"));
    try {
        // A static call that needs no Engine from the caller. It reports a bad script by throwing
        // the same ScriptError as addCode, here 1014 for the missing End Sub.
        Engine::checkSyntax("Sub A()\n");
        ADD_FAILURE();
    } catch (const ScriptError& err) {
        EXPECT_TRUE(err.isCompileError());
        EXPECT_EQ(err.number, 1014);
    }
}

// Under On Error Resume Next a failing statement is dropped as a whole, Err is filled in, and
// control goes to the next statement.
TEST(ScriptErrors, ResumeNextRecordsErrAndContinues) {
    // The assignment does not take place when its right side fails, so x is still Empty and adds
    // nothing after the last bar.
    EXPECT_EQ(runT("Function T()\nOn Error Resume Next\nDim x\nx = 1 / 0\n"
                   "T = Err.Number & \"|\" & Err.Description & \"|\" & x\nEnd Function"),
              "String 11|Division by zero|");
    EXPECT_EQ(runT("Function T()\nOn Error Resume Next\nErr.Raise 5\nErr.Clear\nT = Err.Number\nEnd Function"),
              "Integer 0");
    // The bare Err at the end of the expression stands for its default member, the number, so the
    // parts join as "src", "d" and 77.
    EXPECT_EQ(runT("Function T()\nOn Error Resume Next\nErr.Raise 77, \"src\", \"d\"\n"
                   "T = Err.Source & Err.Description & Err\nEnd Function"),
              "String srcd77");
    // A failing call inside skips the rest of the callee; the caller goes on.
    EXPECT_EQ(runT("Dim trace\nSub Bad()\ntrace = trace & \"a\"\nx = 1 / 0\ntrace = trace & \"b\"\nEnd Sub\n"
                   "Function T()\nOn Error Resume Next\nBad\ntrace = trace & \"c\"\nT = trace & Err.Number\nEnd Function"),
              "String ac11");
    // On Error GoTo 0 restores raising and clears Err.
    Engine e;
    // The first division is passed over under Resume Next; the second comes after On Error GoTo 0
    // and therefore leaves run as a ScriptError.
    e.addCode("Function T()\nOn Error Resume Next\nx = 1 / 0\nOn Error GoTo 0\nT = Err.Number\ny = 1 / 0\nEnd Function");
    EXPECT_THROW(e.run("T"), ScriptError);
}

// Deep recursion on a thread with a small stack still ends in error 28, not a crash.
// The line and number of the error T raises, run under limits.
std::pair<long, long> errorOf(const std::string& code, const script::Limits& limits) {
    Engine e;
    // Limits are set before the code is added because addCode already runs the module-level
    // statements, which must come under them too.
    e.setLimits(limits);
    e.addCode(code);
    try {
        e.run("T");
    } catch (const ScriptError& err) {
        // The description is checked here once, so the callers need to compare only the number and
        // the line.
        EXPECT_EQ(err.description, "Out of memory");
        return {err.number, err.line};
    }
    // Returned when T finishes without an error. It cannot be mistaken for a pass, since the
    // callers expect number 7.
    return {0, 0};
}

TEST(ScriptErrors, ValuesPastTheEnginesLimitsAreOutOfMemory) {
    // The doubling loop would want 2^40 bytes; the default limits stop it at 64 MiB.
    EXPECT_EQ(errorOf("Function T()\ns = \"x\"\nFor i = 1 To 40\ns = s & s\nNext\nEnd Function", {}),
              std::make_pair(7L, 4L));
    // A chain of several joins in one statement must meet the bound as well. The length after k
    // rounds is 2^(k+1) - 1, that is 3, 7, 15 and so on.
    EXPECT_EQ(errorOf("Function T()\ns = \"x\"\nFor i = 1 To 40\ns = s & s & \"y\"\nNext\nEnd Function", {}),
              std::make_pair(7L, 4L));

    // Two separate bounds are at work: one for the bytes of a single string and one for what the
    // values hold together. The rows below pass one or the other.
    script::Limits small;
    small.maxStringBytes = 1000;
    small.maxValueBytes = 64 * 1024;
    // The rows carry no error number because it is 7 in all of them. Several build their result
    // from pieces that are each allowed: 600 bytes fit under 1000, but s & s needs 1200, and so
    // does replacing both letters of "aa". In the last row each string is a little over 900 bytes,
    // but 201 of them would need more than 180900, far past the total of 65536.
    const struct {
        const char* code;
        long line;
    } rows[] = {
        {"Function T()\nT = Space(1001)\nEnd Function", 2},
        {"Function T()\nT = String(600, \"\xc3\xa9\")\nEnd Function", 2},  // 1200 bytes of UTF-8
        {"Function T()\ns = Space(600)\nT = s & s\nEnd Function", 3},
        {"Function T()\ns = Space(600)\nT = Replace(\"aa\", \"a\", s)\nEnd Function", 3},
        {"Function T()\nT = Join(Array(Space(600), Space(600)))\nEnd Function", 2},
        {"Function T()\nReDim a(10000)\nEnd Function", 2},
        {"Function T()\nDim a(10)\nReDim Preserve a(10000)\nEnd Function", 3},
        // Many strings below the one-string bound still pass the total.
        {"Function T()\nDim a(200)\nFor i = 0 To 200\na(i) = Space(900) & i\nNext\nEnd Function", 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(errorOf(row.code, small), std::make_pair(7L, row.line));
    }
}

// Running out of memory is an ordinary script error: a script can trap it and go on, and the
// engine must then count the freed values as free again.
TEST(ScriptErrors, OutOfMemoryCanBeTrappedAndFreesWhatItHeld) {
    script::Limits small;
    // This is 1048576 bytes, a power of two, so doubling from one character lands exactly on the
    // bound after 20 rounds. The 21st would need 2097152 and fails.
    small.maxStringBytes = 1 << 20;
    small.maxValueBytes = 4 << 20;
    Engine e;
    e.setLimits(small);
    // The failed s = s & s leaves s as it was, so Len(s) still gives the last length that fitted.
    // The loop ends because the trapped error makes Err.Number 7; without Resume Next the error
    // would leave Grow before the result is set.
    e.addCode(
        "Function Grow()\nOn Error Resume Next\ns = \"x\"\nDo\ns = s & s\nLoop While Err.Number = 0\n"
        "Grow = Err.Number & \" \" & Len(s)\nEnd Function\n");
    EXPECT_EQ(e.run("Grow").toString(), "7 1048576");
    // What one run held is given back: the next runs meet the same bound, not a lower one.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(e.run("Grow").toString(), "7 1048576");
    // A reset drops the code but must keep the limits the host has set, or later scripts would run
    // under other bounds without the host noticing.
    e.reset();
    EXPECT_EQ(e.limits().maxValueBytes, small.maxValueBytes);
}

TEST(ScriptErrors, RecursionOnASmallStackIsOutOfStackSpace) {
    // Carries the error number out of the thread. It starts at 0, so a run that ends without a
    // ScriptError fails the final check.
    struct Job {
        long number = 0;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // With only 512 KiB the engine has to stop the recursion before the native stack is used up. A
    // guard suited only to a larger stack would bring down the whole test process instead of
    // raising error 28.
    pthread_attr_setstacksize(&attr, 512 * 1024);
    pthread_t thread;
    // The lambda captures nothing, since only then does it convert to the plain function pointer
    // that pthread_create takes; the Job travels through the void pointer instead.
    auto body = [](void* p) -> void* {
        Engine e;
        e.addCode("Function R(n)\nR = R(n + 1) + 1\nEnd Function");
        try {
            // The error is caught inside the thread body, because an exception cannot travel from
            // there to the thread that joins it.
            e.run("R", {Value(1)});
        } catch (const ScriptError& err) {
            static_cast<Job*>(p)->number = err.number;
        }
        return nullptr;
    };
    // An ASSERT, because after a failed start the thread handle has no defined value and must not
    // be joined.
    ASSERT_EQ(pthread_create(&thread, &attr, body, &job), 0);
    // The join has to come before job.number is read and before job, a local of this test, goes
    // out of scope while the thread could still write to it.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(job.number, 28);
}

// Covers how a host calls procedures by name, the errors it gets for a bad name or argument count,
// and how long globals live.
TEST(ScriptHost, RunByNameWithArgumentsAndResult) {
    Engine e;
    e.addCode("Function Add(a, b)\nAdd = a + b\nEnd Function\nSub Nothing1()\nEnd Sub");
    EXPECT_EQ(show(e.run("add", {Value(2), Value(3)})), "Long 5");
    // The C++ type of an argument affects the script type. Two ints give a Long sum in the check
    // above, while these long and long long values add up to an Integer.
    EXPECT_EQ(show(e.run("add", {Value(2L), Value(3LL)})), "Integer 5");
    // A Sub has no result, so the host receives an Empty value and not an error.
    EXPECT_TRUE(e.run("Nothing1").isEmpty());
    try {
        e.run("Missing");
        ADD_FAILURE();
    } catch (const ScriptError& err) {
        EXPECT_EQ(err.number, 35);
    }
    try {
        // Too few arguments raise the same 450 as too many; missing parameters of a script
        // procedure are not filled in.
        e.run("Add", {Value(1)});
        ADD_FAILURE();
    } catch (const ScriptError& err) {
        EXPECT_EQ(err.number, 450);
    }
    // Module-level statements of each chunk run once, at addCode; globals persist.
    e.addCode("Dim counter\ncounter = 41\nFunction Next1()\ncounter = counter + 1\nNext1 = counter\nEnd Function");
    // The 41 was assigned once, when the chunk was added. Had the module code run again with each
    // call, both calls would give 42; the second gives 43.
    EXPECT_EQ(show(e.run("Next1")), "Integer 42");
    EXPECT_EQ(show(e.run("Next1")), "Integer 43");
    e.reset();
    EXPECT_FALSE(e.hasProcedure("Add"));
}

// A host object with a property, a method, a default member and items.
class Counter : public script::Dispatch {
public:
    std::string typeName() const override { return "Counter"; }
    // Turns a member name into the id that invoke switches on, or -1 if there is none, which a
    // script sees as error 438. The keys are all lower case, although the scripts write Host.Value
    // and Host.Add. The empty name is the default member and shares id 2 with item, so Host(4)
    // ends up in the same case as Host.Item(4).
    int memberId(std::string_view name) const override {
        static const std::map<std::string_view, int> ids = {
            {"value", 0}, {"add", 1}, {"", 2}, {"item", 2}, {"fail", 3}, {"self", 4}};
        auto it = ids.find(name);
        return it == ids.end() ? -1 : it->second;
    }
    // The id is one that memberId gave out. Only the value member looks at kind, to tell an
    // assignment from a read; the other members do the same work however they are called.
    Value invoke(int id, Invoke kind, std::span<Value> args) override {
        switch (id) {
        case 0:
            // For an assignment the new value arrives as the first argument, and the Empty result
            // carries no meaning.
            if (kind == Invoke::Put) { value = args[0].toLong(); return {}; }
            return Value(value);
        case 1:
            // Raises 450 before args is read, so the index into args[1] below needs only the size
            // test for the optional second argument.
            script::checkArgCount(args, 1, 2);
            // The optional second argument is a factor that defaults to 1, so Host.Add 2 adds 2
            // and Host.add 1, 3 adds 3.
            value += args[0].toLong() * (args.size() > 1 ? args[1].toLong() : 1);
            return Value(value);
        case 2:
            script::checkArgCount(args, 1, 1);
            return Value(args[0].toLong() * 10);
        case 3:
            // Thrown as the host's own error type, with a number, a description and a source but
            // no line. The engine turns it into a ScriptError and adds the script line.
            throw component::Error(-2147467259, "host failure", "counter");
        case 4:
            // Gives back the same object and not a copy, so Host.Self Is Host holds. It works only
            // while a shared_ptr owns the object, which is why the tests create it with
            // make_shared.
            return Value(shared_from_this());
        }
        return {};
    }
    // Supplies the values For Each walks over; they have nothing to do with the value field.
    std::vector<Value> items() override { return {Value(1), Value(2), Value(3)}; }
    std::int32_t value = 0;
};

TEST(ScriptHost, LateBoundCallsOnHostObjects) {
    auto counter = std::make_shared<Counter>();
    Engine e;
    // The factory makes a new object for each CreateObject, which is why c Is Host is False. It is
    // registered as "Test.Counter" and asked for as "test.counter", so the lookup must ignore
    // case.
    e.registerProgId("Test.Counter", [] { return std::make_shared<Counter>(); });
    e.addObject("Host", counter);
    // Host goes 5, 7, 10, 11 through the assignment and the three calls of Add, which are written
    // as a statement, in another case with a factor, and with Call. The loop makes s "123",
    // Host(4) is 4 * 10, and c goes from 7 to 8 inside the With block.
    e.addCode(
        "Function T()\n"
        "Host.Value = 5\n"
        "Host.Add 2\n"
        "Host.add 1, 3\n"
        "Call Host.Add(1)\n"
        "Dim s, x\n"
        "For Each x In Host\ns = s & x\nNext\n"
        "Set c = CreateObject(\"test.counter\")\n"
        "c.Value = 7\n"
        "With c\n.Add 1\ns = s & \"|\" & .Value & \"|\" & TypeName(c)\nEnd With\n"
        "T = Host.Value & \"|\" & Host(4) & \"|\" & s & \"|\" & (Host.Self Is Host) & (c Is Host)\n"
        "End Function\n");
    EXPECT_EQ(show(e.run("T")), "String 11|40|123|8|Counter|TrueFalse");
    // The script worked on the very object the test holds, so its changes can be read from C++
    // after the run.
    EXPECT_EQ(counter->value, 11);
}

TEST(ScriptHost, HostErrorsKeepTheirNumberAndGetTheLine) {
    Engine e;
    e.addObject("Host", std::make_shared<Counter>());
    e.addCode("Function T()\n\nHost.Fail\nEnd Function\n"
              "Function U()\nOn Error Resume Next\nHost.Fail\nU = Err.Number & \" \" & Err.Description & \" \" & Err.Source\nEnd Function\n"
              "Function V()\nHost.Missing 1\nEnd Function\n"
              "Function W()\nW = Host(1, 2)\nEnd Function\n");
    try {
        e.run("T");
        ADD_FAILURE();
    } catch (const ScriptError& err) {
        // The negative number must reach the host unchanged, neither cut to 16 bits nor replaced
        // by one of the engine's own numbers.
        EXPECT_EQ(err.number, -2147467259);
        EXPECT_EQ(err.description, "host failure");
        EXPECT_EQ(err.source, "counter");
        EXPECT_EQ(err.line, 3);
    }
    EXPECT_EQ(show(e.run("U")), "String -2147467259 host failure counter");
    // An argument that fails after others were evaluated leaves nothing behind (LeakSanitizer).
    e.addCode("Function X()\nOn Error Resume Next\nHost.Add \"a\" & Space(3), 1 / 0\nX = Err.Number\nEnd Function");
    // The 11 shows that the division failed while the arguments were being evaluated, after the
    // string for the first one had been built and before Add was entered.
    EXPECT_EQ(show(e.run("X")), "Integer 11");
    try {
        e.run("V");
        ADD_FAILURE();
    } catch (const ScriptError& err) {
        // Comes from memberId returning -1 for the unknown name, so invoke is not reached.
        EXPECT_EQ(err.number, 438);
    }
    try {
        e.run("W");
        ADD_FAILURE();
    } catch (const ScriptError& err) {
        // Here the member exists, as the default one, and its own checkArgCount refuses the second
        // argument.
        EXPECT_EQ(err.number, 450);
    }
}

// A host member that calls back into the engine: running code is fine, resetting is refused.
class Reentrant : public script::Dispatch {
public:
    explicit Reentrant(Engine& e) : e_(e) {}
    std::string typeName() const override { return "Reentrant"; }
    // As in Counter, names are matched in lower case and -1 stands for an unknown member.
    int memberId(std::string_view name) const override { return name == "callback" ? 0 : name == "reset" ? 1 : -1; }
    Value invoke(int id, Invoke, std::span<Value> args) override {
        // Starts a second run while the outer one is still waiting for this call to return, so the
        // engine must keep the state of both apart.
        if (id == 0) return e_.run("Twice", {args[0]});
        // When a script is running, this call is expected to throw, and the error goes back
        // through the engine to that script.
        e_.reset();
        return {};
    }

private:
    // A plain reference, because the engine holds this object through a shared_ptr and not the
    // other way round; the engine has to outlive any call made through it.
    Engine& e_;
};

TEST(ScriptHost, HostCallbacksMayRunCodeButNotReset) {
    Engine e;
    e.addObject("Host", std::make_shared<Reentrant>(e));
    e.addCode("Function Twice(x)\nTwice = x * 2\nEnd Function\n"
              "Function T()\nT = Host.Callback(21)\nEnd Function\n"
              "Function U()\nHost.Reset\nEnd Function\n");
    // The 21 goes from T to the host object, from there into Twice through the inner run, and
    // comes back as 42 through both.
    EXPECT_EQ(show(e.run("T")), "Integer 42");
    try {
        e.run("U");
        ADD_FAILURE();
    } catch (const ScriptError& err) {
        EXPECT_EQ(err.number, 5);
    }
    // The refused reset must not have taken effect even in part: the procedures are still defined
    // after the error.
    EXPECT_TRUE(e.hasProcedure("Twice"));
}

TEST(ScriptHost, PlainAssignmentOfAnObjectTakesItsDefaultValue) {
    Engine e;
    // Without Set, the variable receives the default member of Err, its number, which is 0 here
    // and so an Integer. If the assignment failed instead, Resume Next would pass over it, but n
    // would stay Empty and the type name would give that away.
    e.addCode("Function T()\nDim n\nOn Error Resume Next\nn = Err\nT = TypeName(n)\nEnd Function\n");
    EXPECT_EQ(show(e.run("T")), "String Integer");
}

}  // namespace

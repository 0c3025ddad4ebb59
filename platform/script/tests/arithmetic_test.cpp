// Integer arithmetic trees of local and global variables, which the engine evaluates in a
// flat form of its own, against the same expressions with every variable read through a
// function call (which takes the operators' general evaluation): the same type, value and
// error for each.

#include <gtest/gtest.h>

#include <regex>

#include "platform/script/engine.h"

namespace {

using script::Engine;
using script::ScriptError;
using script::Value;

std::string show(const Value& v) { return v.typeName() + " " + (v.isNull() ? std::string("Null") : v.toString()); }

// Runs T of code: its result shown as "TypeName text", or "error N".
std::string runT(const std::string& code) {
    Engine e;
    try {
        e.addCode(code);
        return show(e.run("T"));
    } catch (const ScriptError& err) {
        return "error " + std::to_string(err.number);
    }
}

// The code with every read of va, vb and vc made through Id (Dim lines as they are): no tree
// of arithmetic is left.
std::string throughCalls(const std::string& text) {
    static const std::regex read(R"(\b(v[abc])\b(?!\s*=[^=]))");
    std::string out;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(from, end - from);
        out += line.starts_with("Dim ") ? line : std::regex_replace(line, read, "Id($1)");
        from = end;
    }
    return out;
}

constexpr const char* kId = "Function Id(x)\nId = x\nEnd Function\n";

struct Case {
    const char* expr;
    const char* a;
    const char* b;
    const char* c;
};

const Case kCases[] = {
    {"(va + vb) * vc", "2", "3", "4"},           // Integer throughout
    {"(va * vb) - 39000", "200", "200", "0"},    // an Integer product past 16 bits: Long
    {"(va * vb) + 1", "65536", "65536", "0"},    // past the Long range: Double
    {"(va + vb) - vc", "2147483647", "1", "1"},  // past the range and back: still Double
    {"(va + vb) Mod vc", "5", "6", "0"},         // division by zero
    {"(va + vb) \\ vc", "5", "6", "0"},
    {"(va - 1) \\ vb", "-2147483647", "-1", "0"},  // the smallest Long divided by -1
    {"(va - 1) Mod vb", "-2147483647", "-1", "0"},
    {"(va - 1) \\ -1", "-32767", "0", "0"},  // the smallest Integer by -1: Long
    {"(va + vb) * vc", "1.5", "2", "3"},     // a Double operand
    {"(va + vb) * vc", "\"3\"", "2", "3"},   // a string that reads as a number
    {"(va + vb) * vc", "\"x\"", "2", "3"},   // one that does not
    {"(va + vb) * vc", "Empty", "2", "3"},
    {"(va + vb) * vc", "Null", "2", "3"},
    {"(va + vb) * vc", "True", "2", "3"},
    {"(va + vb) * vc", "CDate(2)", "2", "3"},
    {"(va + vb) * vc", "CByte(200)", "2", "3"},
    {"2 * (va + 1)", "16383", "0", "0"},  // a constant and a tree, swapped
    {"vb + (va * vc)", "40000", "1", "-2"},
    {"vb - (va * vc)", "40000", "1", "-2"},  // a difference keeps its order
    {"(va + 1) * 2.5", "3", "0", "0"},       // a Double constant
    {"(va + 1) * \"2\"", "3", "0", "0"},     // a string constant
    {"(va + vb) Mod 3 + (vc \\ 2) * va - vb \\ (vc - va)", "7", "11", "20"},
    {"(va + vb) Mod 3 + (vc \\ 2) * va - vb \\ (vc - va)", "7", "11", "7"},
    {"va - (vb - (vc - (va - (vb - (vc - (va - (vb - (vc - (va - (vb - (vc - (va - (vb - (vc - (va - "
     "(vb - (vc - (va - (vb - (vc - (va - (vb - (vc - (va - (vb - (vc - (va - (vb - (vc - (va - (vb - "
     "(vc - (va - (vb - (vc - 1)))))))))))))))))))))))))))))))))))",
     "1", "2", "3"},  // deeper than the flat form's stack
    {"(va * vb) Mod (vc * (va - vb))", "12", "5", "3"},
};

TEST(ScriptArithmeticTrees, LocalsAndGlobalsAgreeWithTheGeneralEvaluation) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.expr + std::string(" with ") + c.a + ", " + c.b + ", " + c.c);
        // The flat form is built on a tree's second evaluation: a first pass on plain values,
        // then the case's.
        const std::string body = "For k = 1 To 2\nIf k = 1 Then\nva = 2: vb = 3: vc = 5\nElse\nva = " +
                                 std::string(c.a) + "\nvb = " + c.b + "\nvc = " + c.c + "\nEnd If\nT = " + c.expr +
                                 "\nNext\n";
        const std::string locals = "Function T()\nDim k, va, vb, vc\n" + body + "End Function\n";
        const std::string globals = "Dim va, vb, vc\nFunction T()\nDim k\n" + body + "End Function\n";
        const std::string expected = runT(kId + throughCalls(locals));
        EXPECT_EQ(runT(kId + locals), expected);
        EXPECT_EQ(runT(kId + globals), expected);
    }
}

// One statement whose variables change type from one run of it to the next, in a loop that
// passes the Long range on its way.
TEST(ScriptArithmeticTrees, LoopsWhoseValuesChangeType) {
    const std::string loops[] = {
        "Function T()\nDim i, va, vb\nva = 0\nFor i = 1 To 70000\nvb = i\nva = (va + vb * 3) - 1\nNext\n"
        "T = va\nEnd Function\n",
        "Function T()\nDim i, va, vb, vc\nvb = 1\nFor i = 1 To 6\nSelect Case i\nCase 2: vb = 2.5\n"
        "Case 3: vb = \"4\"\nCase 4: vb = Empty\nCase 5: vb = 40000\nCase 6: vb = CInt(7)\nEnd Select\n"
        "va = (vb + 1) * (vb - 1)\nvc = vc & \"|\" & TypeName(va) & \" \" & va\nNext\nT = vc\nEnd Function\n",
        "Function T()\nDim i, va, vc\nFor i = 32760 To 32775\nva = (i + 1) * 1\nvc = vc & TypeName(va)\nNext\n"
        "T = vc\nEnd Function\n",
    };
    for (const std::string& loop : loops) {
        SCOPED_TRACE(loop);
        EXPECT_EQ(runT(kId + loop), runT(kId + throughCalls(loop)));
    }
}

TEST(ScriptArithmeticTrees, ErrorsOfATreeKeepTheStatementsRules) {
    // Resume Next: the failing statement leaves its variable as it was and the next one runs.
    EXPECT_EQ(runT("Function T()\nDim a, b, x, k\nOn Error Resume Next\na = 5\nb = 1\n"
                   "For k = 1 To 3\nx = (a * 2) Mod (b * 3)\nb = 0\nNext\nT = Err.Number & \" \" & x\nEnd Function\n"),
              "String 11 1");
    // An undefined name in a tree is error 500 however the tree is evaluated, and each time.
    EXPECT_EQ(runT("Option Explicit\nFunction T()\nDim a, k\na = 1\nOn Error Resume Next\nFor k = 1 To 3\n"
                   "T = T & \" \" & Err.Number\nErr.Clear\nT = (a + 2) * undeclared\nNext\nEnd Function\n"),
              "String  0 500 500");
    EXPECT_EQ(runT("Option Explicit\nFunction T()\nDim a\na = 1\nT = (undeclared + 2) * a\nEnd Function\n"),
              "error 500");
    // In a condition, as in an assignment.
    EXPECT_EQ(runT("Function T()\nDim i, n\nFor i = 1 To 100\nIf (i * 3) Mod 7 = 2 Then n = n + 1\nNext\n"
                   "T = n\nEnd Function\n"),
              "Integer 14");
}

}  // namespace

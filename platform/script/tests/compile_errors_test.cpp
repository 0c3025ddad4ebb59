// Compile errors: number, text, line and column, and what a failed compile leaves.

#include <gtest/gtest.h>

#include "platform/script/tests/support.h"

namespace {

using namespace script_test;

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
        // What the lexer refuses, and the parser's other errors.
        {"x = 1 _ 2\n", 1032, "Invalid character", 1, 7},
        {"x = [abc\n", 1032, "Invalid character", 1, 5},
        {"x = #2024-01-01\n", 1032, "Invalid character", 1, 5},
        {"x = #2023-02-29#\n", 1045, "Expected literal constant", 1, 5},
        {"x = &H100000000\n", 1002, "Syntax error", 1, 5},
        {"x = 1E+999\n", 1002, "Syntax error", 1, 5},
        {"x = 1\n\xef\xbb\xbf\n", 1032, "Invalid character", 2, 1},  // a byte-order mark only leads
        {"Dim a\nFor Each 1 In a\nNext\n", 1010, "Expected identifier", 2, 10},
        {"For Each x a\nNext\n", 1046, "Expected 'In'", 1, 12},
        {"For Len = 1 To 2\nNext\n", 1040, "Invalid 'for' loop control variable", 1, 5},
        {"Select x\nEnd Select\n", 1021, "Expected 'Case'", 1, 8},
        {"x = .a\n", 1002, "Invalid or unqualified reference", 1, 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        Engine e;
        try {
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

// Bounds the compiler keeps: the length of a name, the nesting of blocks, an expression's height.
TEST(ScriptErrors, CompileBoundsAreSyntaxErrors) {
    const struct {
        std::string code;
        long number;
        const char* description;
    } rows[] = {
        {"x" + std::string(255, 'a') + " = 1\n", 1030, "Identifier too long"},
        {[] {
             std::string s;
             for (int i = 0; i < 101; ++i) s += "If x Then\n";
             return s;
         }(),
         1002, "Too many nested levels"},
        {"x = " + std::string(101, '(') + "1" + std::string(101, ')') + "\n", 1002, "Too many nested levels"},
        {[] {
             std::string s = "x = 1";
             for (int i = 0; i < 1000; ++i) s += " + 1";
             return s + "\n";
         }(),
         1002, "Expression too complex"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code.substr(0, 40));
        try {
            Engine::checkSyntax(row.code);
            ADD_FAILURE() << "no error";
        } catch (const ScriptError& err) {
            EXPECT_EQ(err.number, row.number);
            EXPECT_EQ(err.description, row.description);
        }
    }
    EXPECT_NO_THROW(Engine::checkSyntax("x" + std::string(254, 'a') + " = 1\n"));
}

TEST(ScriptErrors, FailedCompileAddsNothing) {
    Engine e;
    e.addCode("Dim kept\nkept = 1\nFunction Old()\nOld = kept\nEnd Function");
    EXPECT_THROW(e.addCode("Dim fresh\nFunction New1()\nEnd Function\nx = (\n"), ScriptError);
    EXPECT_FALSE(e.hasProcedure("New1"));
    EXPECT_TRUE(e.hasProcedure("old"));
    EXPECT_EQ(show(e.run("OLD")), "Integer 1");
    // The globals of the failed chunk are gone too: a later chunk starts clean.
    e.addCode("Function T()\nT = IsEmpty(fresh)\nEnd Function");
    EXPECT_EQ(show(e.run("T")), "Boolean True");
}

TEST(ScriptErrors, CheckSyntaxCompilesWithoutRunning) {
    // Module code that would fail at run time passes: nothing runs.
    EXPECT_NO_THROW(Engine::checkSyntax("x = 1 / 0\nSub A()\nEnd Sub\n"));
    try {
        Engine::checkSyntax("Sub A()\n");
        ADD_FAILURE();
    } catch (const ScriptError& err) {
        EXPECT_TRUE(err.isCompileError());
        EXPECT_EQ(err.number, 1014);
    }
}

}  // namespace

// Operators and their coercions: the results and their types.

#include <gtest/gtest.h>

#include "platform/script/tests/support.h"

namespace {

using namespace script_test;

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
        {"Not 1 = 2", "Boolean True"},   // comparison binds tighter than Not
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

}  // namespace

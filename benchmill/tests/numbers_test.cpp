#include <gtest/gtest.h>

#include "benchmill/numeric.h"

namespace benchmill {
namespace {

TEST(NumbersTest, NumericTextsAndTheirIterations) {
    struct Row {
        const char* text;
        std::optional<std::int32_t> iterations;  // nullopt: not usable as a count
    };
    const Row rows[] = {
        {"10", 10},
        {" 250 ", 250},
        {"+7", 7},
        {"-3", -3},
        {"2.5", 3},
        {"-2.5", -3},
        {"2.4", 2},
        {".5", 1},
        {"5.", 5},
        {"1e3", 1000},
        {"1.5E+2", 150},
        {"0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483648LL},
        {"2147483648", std::nullopt},  // beyond 32 bits
        {"1e300", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"12abc", std::nullopt},
        {"1,000", std::nullopt},
        {"0x10", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e", std::nullopt},
        {"+", std::nullopt},
        {".", std::nullopt},
        {"1 2", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(toIterations(row.text), row.iterations);
    }
    // Numeric, though too large for a count.
    EXPECT_TRUE(isNumeric("2147483648"));
    EXPECT_TRUE(isNumeric("1e999"));
    EXPECT_FALSE(isNumeric("MACBETH"));
}

TEST(NumbersTest, ShortestDecimalForm) {
    struct Row {
        double value;
        const char* text;
    };
    const Row rows[] = {{360, "360"}, {58.3, "58.3"},     {200, "200"},
                        {0, "0"},     {-0.0, "0"},        {0.25, "0.25"},
                        {-15, "-15"}, {100000, "100000"}, {1e21, "1000000000000000000000"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(shortestDecimal(row.value), row.text);
    }
}

}  // namespace
}  // namespace benchmill

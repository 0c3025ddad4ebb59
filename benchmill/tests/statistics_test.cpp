// The statistics of a run on fixed pass times: medians and spread, the interval of the ratio,
// the verdicts and every warning.

#include <gtest/gtest.h>

#include <cmath>

#include "benchmill/statistics.h"

namespace benchmill::stats {
namespace {

using Passes = std::vector<double>;

TEST(StatisticsTest, MedianSpreadAndTimePerIteration) {
    EXPECT_EQ(median({5, 1, 3}), 3);
    EXPECT_EQ(median({4, 1, 3, 2}), 2.5);
    EXPECT_TRUE(std::isnan(median({})));
    EXPECT_EQ(medianAbsoluteDeviation({1, 2, 3, 4, 100}), 1);  // the outlier does not move it

    auto summary = summarise({120, 100, 110, 130, 500}, 1000);
    EXPECT_EQ(summary.passes, 5u);
    EXPECT_EQ(summary.median, 120);
    EXPECT_EQ(summary.lowest, 100);
    EXPECT_EQ(summary.highest, 500);
    EXPECT_EQ(summary.mad, 10);
    ASSERT_TRUE(summary.perIteration);
    EXPECT_DOUBLE_EQ(*summary.perIteration, 0.12);
    EXPECT_FALSE(summarise({1, 2, 3}, 0).perIteration);  // no iterations, no time per iteration
}

// Five passes each: the interval runs from the third smallest to the third largest of the 25
// ratios b/a, with a coverage of 1 - 8/252.
TEST(StatisticsTest, TheIntervalOfFivePassesIsTheThirdRatioFromEachEnd) {
    const Passes a{100, 102, 104, 106, 108}, b{180, 190, 200, 210, 220};
    auto ratio = ratioOfMedians(a, b);
    ASSERT_TRUE(ratio);
    EXPECT_DOUBLE_EQ(ratio->value, 200.0 / 104);
    EXPECT_DOUBLE_EQ(ratio->low, 180.0 / 104);
    EXPECT_DOUBLE_EQ(ratio->high, 220.0 / 104);
    EXPECT_NEAR(ratio->coverage, 1 - 8.0 / 252, 1e-12);
    EXPECT_EQ(verdict(*ratio), "B is 1.9 times slower than A (95%: 1.7\u20132.1)");

    // Order does not matter; swapping the sides turns slower into faster, by the same factor.
    auto swapped = ratioOfMedians({108, 100, 106, 102, 104}, {220, 180, 210, 190, 200});
    EXPECT_DOUBLE_EQ(swapped->low, ratio->low);
    EXPECT_EQ(verdict(*ratioOfMedians(b, a)), "B is 1.9 times faster than A (95%: 1.7\u20132.1)");
}

TEST(StatisticsTest, VerdictsInWords) {
    const struct {
        const char* name;
        Passes a, b;
        std::string verdict;
    } rows[] = {
        {"overlapping passes", {100, 110, 90, 105, 95}, {102, 98, 108, 93, 101}, kNoClearDifference},
        {"identical passes", {50, 50, 50, 50, 50}, {50, 50, 50, 50, 50}, kNoClearDifference},
        // A small but clear difference gets the decimals that keep the interval above 1.
        {"five percent",
         {100, 100, 100, 100, 100},
         {104, 104.5, 105, 105.5, 106},
         "B is 1.05 times slower than A (95%: 1.04\u20131.06)"},
        // A's slow pass overlaps B: the third smallest ratio is 151/150.
        {"an outlier widens the interval",
         {100, 101, 102, 103, 150},
         {140, 150, 151, 152, 153},
         "B is 1.48 times slower than A (95%: 1.01\u20131.51)"},
        {"two passes each", {100, 101}, {200, 201}, kTooFewPasses},
        {"a pass of no time", {0, 1, 1, 1, 1}, {2, 2, 2, 2, 2}, kNothingMeasured},
        {"no passes of B", {1, 2, 3, 4, 5}, {}, kTooFewPasses},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(compare(row.a, row.b, 10, {}).verdict, row.verdict);
    }
}

// Many passes: the exact count of the rank-sum distribution and its normal approximation
// both give an interval of at least 95%, and no wider than needed.
TEST(StatisticsTest, LargerSamplesKeepTheirCoverage) {
    for (std::size_t n : {6u, 10u, 30u, 31u, 200u}) {
        SCOPED_TRACE(n);
        Passes a, b;
        for (std::size_t i = 0; i < n; ++i) {
            a.push_back(100 + static_cast<double>(i));
            b.push_back(300 + static_cast<double>(i));
        }
        auto ratio = ratioOfMedians(a, b);
        ASSERT_TRUE(ratio);
        EXPECT_GE(ratio->coverage, 0.95);
        EXPECT_LT(ratio->coverage, 0.97);
        EXPECT_LE(ratio->low, ratio->value);
        EXPECT_GE(ratio->high, ratio->value);
    }
}

TEST(StatisticsTest, WarningsSayWhenTheFiguresCannotBeTrusted) {
    const Passes steady{100, 101, 99, 100, 100};
    const struct {
        const char* name;
        Passes a;
        Machine machine;
        std::vector<std::string> warnings;
    } rows[] = {
        {"steady passes on an idle machine", steady, {0.5, 4}, {}},
        {"short passes",
         {5, 5, 6, 5, 5},
         {},
         {"A's shortest pass took 5.00 ms, under 20 clock ticks: raise the iterations"}},
        {"spread",
         {100, 80, 120, 100, 130},
         {},
         {"A's passes spread by 20% of their median (median absolute deviation): the times are not steady"}},
        {"warm-up", {300, 100, 101, 99, 100}, {}, {"A's first pass was 3.0 times slower than the rest (warm-up)"}},
        {"a busy machine",
         steady,
         {9.5, 8},
         {"the load average 9.50 was above the 8 processors: other work shared the machine"}},
        {"a load equal to the processors", steady, {8.0, 8}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(warnings(row.a, steady, row.machine), row.warnings);
    }
    // Both sides are looked at, A's warnings before B's.
    EXPECT_EQ(warnings({5, 5, 5, 5, 5}, {6, 6, 6, 6, 6}, {}).size(), 2u);
    EXPECT_EQ(warnings(steady, {5, 5, 5, 5, 5}, {}).at(0).substr(0, 3), "B's");
}

TEST(StatisticsTest, DurationsInTheirUnit) {
    const struct {
        double ms;
        const char* text;
    } rows[] = {{0.0123, "12.3 \u00b5s"}, {4.56, "4.56 ms"},     {250, "250 ms"},
                {1200, "1.20 s"},         {0.000005, "5.00 ns"}, {0, "0 ms"}};
    for (const auto& row : rows) EXPECT_EQ(formatDuration(row.ms), row.text) << row.ms;
}

}  // namespace
}  // namespace benchmill::stats

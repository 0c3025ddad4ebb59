#pragma once
// The figures a person can trust about a run: per technique the median pass and its spread,
// the ratio B/A of the medians with a 95% confidence interval, a verdict in words and the
// warnings that say when the passes cannot carry one. Pure: pass times in, texts out.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace benchmill::stats {

// Literal texts of the verdicts and warnings.
inline constexpr const char* kNoClearDifference = "no clear difference at this number of iterations";
inline constexpr const char* kTooFewPasses = "no verdict: too few passes were measured";
inline constexpr const char* kNothingMeasured = "no verdict: a pass took no measurable time (raise the iterations)";
inline constexpr double kShortPassMs = 20;     // fewer clock ticks than this are too coarse to compare
inline constexpr double kSteadySpread = 0.10;  // the spread (MAD) allowed, as a share of the median
inline constexpr double kWarmUpFactor = 1.5;   // a first pass this much slower than the rest's median

// The median of the values; NaN for none.
double median(std::vector<double> values);
// The median absolute deviation from the median; NaN for none.
double medianAbsoluteDeviation(const std::vector<double>& values);

// One technique's passes, in milliseconds.
struct Summary {
    std::size_t passes = 0;
    double median = 0, lowest = 0, highest = 0, mad = 0;
    std::optional<double> perIteration;  // milliseconds per iteration; none for no iterations
};
Summary summarise(const std::vector<double>& passes, std::int32_t iterations);

// The ratio of B's median pass to A's, and a distribution-free 95% interval for it: the order
// statistics of all pairwise ratios b/a that the rank-sum test's critical value gives (the
// interval of the Hodges-Lehmann shift, taken on logarithms). Its true coverage is at least
// 95% (96.8% for five passes each).
struct Ratio {
    double value = 0, low = 0, high = 0;
    double coverage = 0;  // the interval's exact confidence
};
// nullopt, with the reason in why, when a side has too few passes or a pass of no time.
std::optional<Ratio> ratioOfMedians(const std::vector<double>& a, const std::vector<double>& b,
                                    std::string* why = nullptr);

// "B is 1.9 times slower than A (95%: 1.8–2.0)", "B is 1.3 times faster than A (95%: ...)",
// or kNoClearDifference when the interval holds 1.
std::string verdict(const Ratio& ratio);

// What the machine was doing: its load average over the run and its processors.
struct Machine {
    std::optional<double> loadAverage;
    unsigned processors = 0;
};

// The warnings, in a fixed order: short passes, spread, warm-up (each for A, then B), load.
std::vector<std::string> warnings(const std::vector<double>& a, const std::vector<double>& b, const Machine& machine);

// All of it for one run.
struct Comparison {
    Summary a, b;
    std::optional<Ratio> ratio;
    std::string verdict;
    std::vector<std::string> warnings;
};
Comparison compare(const std::vector<double>& a, const std::vector<double>& b, std::int32_t iterations,
                   const Machine& machine);

// A duration in milliseconds with three significant digits and its unit: "12.3 µs", "4.56 ms", "1.20 s".
std::string formatDuration(double milliseconds);

}  // namespace benchmill::stats

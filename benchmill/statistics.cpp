#include "benchmill/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace benchmill::stats {
namespace {

constexpr double kTwoSidedZ = 1.959963984540054;  // the normal quantile of 97.5%
constexpr double kTail = 0.025;
// Up to this many passes in all the rank-sum distribution is counted exactly (its counts stay
// within 64 bits); beyond it the normal approximation is close.
constexpr std::size_t kExactPasses = 60;

std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

std::string percent(double share) { return fixed(share * 100, 0) + "%"; }

// P(U <= u) for u = 0..n*m under the null hypothesis, U the rank-sum (Mann-Whitney) count of
// two samples of n and m: the coefficients of the Gaussian binomial [n+m choose n] over
// C(n+m, n).
std::vector<double> rankSumDistribution(std::size_t n, std::size_t m) {
    const std::size_t degree = n * m;
    std::vector<std::int64_t> c(degree + 1, 0);
    c[0] = 1;
    // Each step leaves the polynomial [m+i choose i]: times (1 - q^(m+i)), over (1 - q^i).
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t u = degree; u >= m + i; --u) c[u] -= c[u - m - i];
        for (std::size_t u = i; u <= degree; ++u) c[u] += c[u - i];
    }
    double total = 0;
    for (auto v : c) total += static_cast<double>(v);
    std::vector<double> cdf(degree + 1);
    double running = 0;
    for (std::size_t u = 0; u <= degree; ++u) {
        running += static_cast<double>(c[u]);
        cdf[u] = running / total;
    }
    return cdf;
}

double normalCdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// How many of the sorted pairwise differences the interval leaves out at each end (k - 1
// of them, the interval running from the k-th to the (nm+1-k)-th), and its coverage; k is 0
// when no interval reaches 95%.
std::pair<std::size_t, double> intervalRank(std::size_t n, std::size_t m) {
    if (n + m <= kExactPasses) {
        const auto cdf = rankSumDistribution(n, m);
        std::size_t k = 0;
        while (k < cdf.size() && cdf[k] <= kTail) ++k;  // P(U <= k-1) <= 2.5% for this k
        return {k, k == 0 ? 0.0 : 1 - 2 * cdf[k - 1]};
    }
    const double mean = static_cast<double>(n * m) / 2;
    const double sd = std::sqrt(static_cast<double>(n * m) * static_cast<double>(n + m + 1) / 12);
    const double last = std::floor(mean - 0.5 - kTwoSidedZ * sd);
    if (last < 0) return {0, 0.0};
    const auto k = static_cast<std::size_t>(last) + 1;
    return {k, 1 - 2 * normalCdf((static_cast<double>(k) - 1 + 0.5 - mean) / sd)};
}

// "1.9 times slower than A (95%: 1.8–2.0)": a factor above 1 with the fewest decimals (one
// to three) that keep the interval's lower end visibly above 1.
std::string factorText(double value, double low, double high, const char* direction) {
    int decimals = 1;
    while (decimals < 3 && std::stod(fixed(low, decimals)) <= 1.0) ++decimals;
    return fixed(value, decimals) + " times " + direction + " than A (95%: " + fixed(low, decimals) + "\u2013" +
           fixed(high, decimals) + ")";
}

}  // namespace

double median(std::vector<double> values) {
    if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double medianAbsoluteDeviation(const std::vector<double>& values) {
    const double centre = median(values);
    std::vector<double> deviations;
    deviations.reserve(values.size());
    for (double v : values) deviations.push_back(std::fabs(v - centre));
    return median(std::move(deviations));
}

Summary summarise(const std::vector<double>& passes, std::int32_t iterations) {
    Summary summary;
    summary.passes = passes.size();
    if (passes.empty()) return summary;
    summary.median = median(passes);
    summary.lowest = *std::min_element(passes.begin(), passes.end());
    summary.highest = *std::max_element(passes.begin(), passes.end());
    summary.mad = medianAbsoluteDeviation(passes);
    if (iterations > 0) summary.perIteration = summary.median / iterations;
    return summary;
}

std::optional<Ratio> ratioOfMedians(const std::vector<double>& a, const std::vector<double>& b, std::string* why) {
    auto fail = [&](const char* reason) -> std::optional<Ratio> {
        if (why) *why = reason;
        return std::nullopt;
    };
    for (const auto* side : {&a, &b})
        for (double v : *side)
            if (!(v > 0) || !std::isfinite(v)) return fail(kNothingMeasured);
    const auto [k, coverage] = a.empty() || b.empty() ? std::pair<std::size_t, double>{0, 0.0}
                                                      : intervalRank(a.size(), b.size());
    if (k == 0) return fail(kTooFewPasses);
    std::vector<double> differences;
    differences.reserve(a.size() * b.size());
    for (double x : a)
        for (double y : b) differences.push_back(std::log(y) - std::log(x));
    std::sort(differences.begin(), differences.end());
    Ratio ratio;
    ratio.value = median(b) / median(a);
    ratio.low = std::exp(differences[k - 1]);
    ratio.high = std::exp(differences[differences.size() - k]);
    ratio.coverage = coverage;
    return ratio;
}

std::string verdict(const Ratio& ratio) {
    if (ratio.low > 1) return "B is " + factorText(ratio.value, ratio.low, ratio.high, "slower");
    // Said as a factor above 1: "B is 2 times faster" means A takes twice as long.
    if (ratio.high < 1) return "B is " + factorText(1 / ratio.value, 1 / ratio.high, 1 / ratio.low, "faster");
    return kNoClearDifference;
}

std::vector<std::string> warnings(const std::vector<double>& a, const std::vector<double>& b, const Machine& machine) {
    std::vector<std::string> out;
    const struct {
        const char* name;
        const std::vector<double>& passes;
    } sides[] = {{"A", a}, {"B", b}};
    for (const auto& side : sides) {
        if (side.passes.empty()) continue;
        const double lowest = *std::min_element(side.passes.begin(), side.passes.end());
        if (lowest < kShortPassMs)
            out.push_back(std::string(side.name) + "'s shortest pass took " + formatDuration(lowest) +
                          ", under 20 clock ticks: raise the iterations");
    }
    for (const auto& side : sides) {
        if (side.passes.empty()) continue;
        const double centre = median(side.passes);
        const double mad = medianAbsoluteDeviation(side.passes);
        if (centre > 0 && mad > kSteadySpread * centre)
            out.push_back(std::string(side.name) + "'s passes spread by " + percent(mad / centre) +
                          " of their median (median absolute deviation): the times are not steady");
    }
    for (const auto& side : sides) {
        if (side.passes.size() < 3) continue;
        const double rest = median(std::vector<double>(side.passes.begin() + 1, side.passes.end()));
        if (rest > 0 && side.passes.front() > kWarmUpFactor * rest)
            out.push_back(std::string(side.name) + "'s first pass was " + fixed(side.passes.front() / rest, 1) +
                          " times slower than the rest (warm-up)");
    }
    if (machine.loadAverage && machine.processors > 0 && *machine.loadAverage > machine.processors)
        out.push_back("the load average " + fixed(*machine.loadAverage, 2) + " was above the " +
                      std::to_string(machine.processors) + " processors: other work shared the machine");
    return out;
}

Comparison compare(const std::vector<double>& a, const std::vector<double>& b, std::int32_t iterations,
                   const Machine& machine) {
    Comparison comparison;
    comparison.a = summarise(a, iterations);
    comparison.b = summarise(b, iterations);
    std::string why;
    comparison.ratio = ratioOfMedians(a, b, &why);
    comparison.verdict = comparison.ratio ? verdict(*comparison.ratio) : why;
    comparison.warnings = warnings(a, b, machine);
    return comparison;
}

std::string formatDuration(double milliseconds) {
    if (!std::isfinite(milliseconds)) return "n/a";
    if (milliseconds == 0) return "0 ms";
    struct Unit {
        double perMs;
        const char* name;
    };
    const Unit units[] = {{0.001, "s"}, {1, "ms"}, {1000, "\u00b5s"}, {1000000, "ns"}};
    const double size = std::fabs(milliseconds);
    const Unit* unit = &units[3];
    for (const auto& u : units)
        if (size * u.perMs >= 1) {
            unit = &u;
            break;
        }
    const double value = milliseconds * unit->perMs;
    const double magnitude = std::fabs(value);
    const int decimals = magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : 2;
    return fixed(value, decimals) + " " + unit->name;
}

}  // namespace benchmill::stats

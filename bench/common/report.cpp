#include "bench/common/report.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace domkit::bench {

namespace {

// The C library files small freed blocks away for good only at the next large request, so
// a run that allocates would pay for what the run before it freed (a large document torn
// down before a small one is loaded). One large request at the end of each run settles
// what the run itself freed, inside its own time.
void settleHeap() {
    void* volatile block = std::malloc(64 * 1024);
    std::free(block);
}

}  // namespace

double timeOnce(const Contender& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    settleHeap();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

namespace {

// A sample shorter than this is mostly the clock and the scheduler: short work is run
// several times per sample and its time divided.
constexpr double kShortestSample = 0.1;

// How many runs make one sample of work that took `seconds` once.
int runsPerSample(double seconds) {
    if (seconds >= kShortestSample) return 1;
    if (seconds <= 0) return 1000;
    return std::min(1000, static_cast<int>(kShortestSample / seconds) + 1);
}

// With DOMKIT_BENCH_TRACE set in the environment, every pair's times go to the standard error,
// so that a ratio that moves between runs can be traced to the side and the pair that moved.
bool tracing() {
    static const bool on = [] {
        const char* value = std::getenv("DOMKIT_BENCH_TRACE");
        return value && *value && std::strcmp(value, "0") != 0;
    }();
    return on;
}

// Seconds per run, the shortest of `runs` runs of a contender that reports its own time: on
// a shared machine a run is only ever slowed by the others, so the shortest is the one
// they disturbed least.
double sample(const std::function<double()>& timed, int runs) {
    double shortest = timed();
    for (int i = 1; i < runs; ++i) shortest = std::min(shortest, timed());
    return shortest;
}

// One pair: the shortest of `oursRuns` runs of ours and of `peerRuns` runs of the peer, the
// runs of the two spread among each other over the same stretch of time, `oursFirst` saying
// which side opens. The load that other processes put on the machine (on its shared cache
// and memory above all) comes and goes within a fraction of a second; runs of one side
// after all runs of the other would meet different spells of it, and the ratio of the two
// shortest would swing with them.
std::pair<double, double> samplePair(const std::function<double()>& ours, int oursRuns,
                                     const std::function<double()>& peer, int peerRuns, bool oursFirst) {
    double a = -1, b = -1;
    const int rounds = std::max(oursRuns, peerRuns);
    // Round r runs a side when its share of the runs, spread evenly over the rounds, grows.
    const auto due = [rounds](int r, int runs) { return (r + 1) * runs / rounds > r * runs / rounds; };
    const auto runOurs = [&] { a = a < 0 ? ours() : std::min(a, ours()); };
    const auto runPeer = [&] { b = b < 0 ? peer() : std::min(b, peer()); };
    for (int r = 0; r < rounds; ++r) {
        const bool oursOpens = (r % 2 == 0) == oursFirst;
        if (oursOpens && due(r, oursRuns)) runOurs();
        if (due(r, peerRuns)) runPeer();
        if (!oursOpens && due(r, oursRuns)) runOurs();
    }
    return {a, b};
}

}  // namespace

Comparison compareTimed(const std::function<double()>& ours, const std::function<double()>& peer, int pairs,
                        bool warmUp, const std::function<void()>& beforePair, int runsAtLeast) {
    pairs = std::max(pairs, 5);
    // The warm-up run also tells how long each side takes, so that short work is timed over
    // enough runs to stand above the noise.
    int oursRuns = 1, peerRuns = 1;
    if (warmUp) {
        if (beforePair) beforePair();
        oursRuns = runsPerSample(ours());
        peerRuns = runsPerSample(peer());
    }
    oursRuns = std::max(oursRuns, runsAtLeast);
    peerRuns = std::max(peerRuns, runsAtLeast);
    std::vector<double> ratios, oursTimes, peerTimes;
    for (int i = 0; i < pairs; ++i) {
        // Alternate which side goes first, so neither always meets a warmer cache.
        if (beforePair) beforePair();
        const auto [a, b] = samplePair(ours, oursRuns, peer, peerRuns, i % 2 == 0);
        if (tracing())
            std::fprintf(stderr, "pair %d: ours %.6g s (%d runs), peer %.6g s (%d runs), ratio %.4g\n", i + 1, a,
                         oursRuns, b, peerRuns, b > 0 ? a / b : 0.0);
        oursTimes.push_back(a);
        peerTimes.push_back(b);
        if (b > 0) ratios.push_back(a / b);
    }
    Comparison c;
    c.ratio = median(ratios);
    if (!ratios.empty()) {
        c.lowest = *std::min_element(ratios.begin(), ratios.end());
        c.highest = *std::max_element(ratios.begin(), ratios.end());
    }
    c.oursSeconds = median(oursTimes);
    c.peerSeconds = median(peerTimes);
    return c;
}

double medianSeconds(const Contender& work, int runs) {
    const auto timed = [&] { return timeOnce(work); };
    const int perSample = runsPerSample(timed());
    std::vector<double> times;
    for (int i = 0; i < std::max(runs, 5); ++i) times.push_back(sample(timed, perSample));
    return median(times);
}

Comparison compare(const Contender& ours, const Contender& peer, int pairs, bool warmUp,
                   const std::function<void()>& beforePair) {
    return compareTimed([&] { return timeOnce(ours); }, [&] { return timeOnce(peer); }, pairs, warmUp, beforePair);
}

Comparison growth(const Contender& small, const Contender& large, int pairs, bool warmUp) {
    // large / small: the larger size plays "ours", compared like with like. Ten runs of the
    // smaller size make one unit, as much work as one run of the larger, and each sample of
    // either side is the shortest of the same number of runs: the shortest of hundreds of short
    // runs against the shortest of a few long ones would favour the smaller size.
    constexpr int kSmallRuns = 10;
    const Contender unit = [&] {
        for (int i = 0; i < kSmallRuns; ++i) small();
    };
    // The warm-up runs size the samples.
    const int runs = warmUp ? runsPerSample(std::max(timeOnce(large), timeOnce(unit))) : 1;
    const auto sampled = [runs](const Contender& work) {
        return [&work, runs] { return sample([&] { return timeOnce(work); }, runs); };
    };
    Comparison c = compareTimed(sampled(large), sampled(unit), pairs, false);
    c.ratio *= kSmallRuns;
    c.lowest *= kSmallRuns;
    c.highest *= kSmallRuns;
    c.peerSeconds /= kSmallRuns;
    return c;
}

void printRatio(const std::string& name, const Comparison& c) {
    // Four significant digits, so that ratios far below 1 keep theirs.
    std::printf("ratio %s %.4g\n", name.c_str(), c.ratio);
    std::printf("figure %s_spread %.4g-%.4g ratio\n", name.c_str(), c.lowest, c.highest);
    std::fflush(stdout);
}

void printRatio(const std::string& name, double value) {
    std::printf("ratio %s %.4g\n", name.c_str(), value);
    std::fflush(stdout);
}

void printFigure(const std::string& name, double value, const std::string& unit) {
    std::printf("figure %s %.6g %s\n", name.c_str(), value, unit.c_str());
    std::fflush(stdout);
}

}  // namespace domkit::bench

// The closing lines every benchmark prints: "ratio NAME VALUE" (ours over the peer, below 1
// is better) and "figure NAME VALUE UNIT". A ratio is taken from interleaved repetitions
// (ours, peer, ours, peer, ...) so that a change of the shared machine's load between the two
// contenders does not move it: the median of the per-pair ratios, with the lowest and
// highest pair printed as a figure beside it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace domkit::bench {

// Seconds one run of a contender takes; the callable does the work once and is timed whole.
using Contender = std::function<void()>;

// What one interleaved comparison measured.
struct Comparison {
    double ratio = 0;  // median of ours / peer over the pairs
    double lowest = 0, highest = 0;
    double oursSeconds = 0;  // median time of one run of ours
    double peerSeconds = 0;  // median time of one run of the peer
};

// Wall-clock seconds of one call of `work`, with the settling of the heap blocks it freed.
double timeOnce(const Contender& work);

// Runs ours and the peer alternately `pairs` times (at least 5 are used), after one untimed
// warm-up of each when `warmUp` is set. Work that the warm-up finds shorter than 100 ms is
// run several times per pair and its shortest time taken, so each callable must be repeatable;
// within a pair the runs of the two sides take turns, so that both meet the same spells of
// the machine's load. `beforePair`, when given, runs untimed before the warm-up and before each pair: it makes the
// set-up both contenders work on afresh (a document loaded again, say). Work bound by the
// latency of memory runs at a speed that depends on where its data landed, which changes
// from one load to the next but not from one run to the next on the same data; a set-up of
// its own for each pair makes the median cover several placements rather than one.
Comparison compare(const Contender& ours, const Contender& peer, int pairs = 7, bool warmUp = true,
                   const std::function<void()>& beforePair = {});

// The same when each contender reports its own time (for example a child process that
// times itself, or a run whose set-up must not be counted): each callable returns seconds,
// and short work is sampled over several calls in the same way.
// `runsAtLeast` raises the number of runs in each pair's sample above what the warm-up asks
// for: long work whose single runs swing with the machine's load (a walk over a large tree)
// is then taken at the shortest of a few runs too.
Comparison compareTimed(const std::function<double()>& ours, const std::function<double()>& peer, int pairs = 7,
                        bool warmUp = true, const std::function<void()>& beforePair = {}, int runsAtLeast = 1);

// Median seconds of one run of work over `runs` runs (at least 5), after one untimed warm-up;
// for figures that have no peer.
double medianSeconds(const Contender& work, int runs = 5);

// Median of the values (0 for none).
double median(std::vector<double> values);

// "ratio NAME VALUE" followed by "figure NAME_spread LOW-HIGH ratio".
void printRatio(const std::string& name, const Comparison& c);
// "ratio NAME VALUE" for a ratio that is not a comparison of two contenders (a growth).
void printRatio(const std::string& name, double value);
// "figure NAME VALUE UNIT".
void printFigure(const std::string& name, double value, const std::string& unit);

// Growth of one operation from a size to the ten-times larger one, from interleaved
// repetitions of the two sizes: the median of large / small over the pairs. Ten runs of the
// smaller size are timed as one against one run of the larger; the figures are per run.
Comparison growth(const Contender& small, const Contender& large, int pairs = 5, bool warmUp = true);

}  // namespace domkit::bench

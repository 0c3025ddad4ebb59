// A whole process as the benchmarks time one: started with its output thrown away, waited
// for, and read back from the kernel's account of it.
#pragma once

#include <string>
#include <vector>

namespace domkit::bench {

// What one finished process took; seconds < 0 when it could not start or did not exit 0.
struct ProcessUsage {
    double seconds = -1;  // processor time, user and system
    long peakKb = 0;      // its largest resident set
    bool ok() const { return seconds >= 0; }
};

// Runs argv (argv[0] looked up on the path when it has no slash) with standard output and
// error to /dev/null. Processor time rather than wall time: on a shared machine the wall
// time of a short process swings with the other processes' load.
ProcessUsage runProcess(const std::vector<std::string>& argv);

}  // namespace domkit::bench

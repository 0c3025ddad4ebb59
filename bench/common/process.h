// A whole process as the benchmarks time one: started with its output thrown away (or
// counted), waited for, and read back from the kernel's account of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace domkit::bench {

// What one finished process took; seconds < 0 when it could not start or did not exit 0.
struct ProcessUsage {
    double seconds = -1;             // processor time, user and system
    double wallSeconds = -1;         // from its start to its exit
    long peakKb = 0;                 // its largest resident set
    std::uintmax_t outputBytes = 0;  // what it wrote on standard output, with Output::Count
    bool ok() const { return seconds >= 0; }
};

// What becomes of the process's standard output.
enum class Output { Discard, Count };

// Runs argv (argv[0] looked up on the path when it has no slash) with standard error to
// /dev/null, and standard output there too or counted. Processor time rather than wall time
// for most figures: on a shared machine the wall time of a short process swings with the
// other processes' load.
ProcessUsage runProcess(const std::vector<std::string>& argv, Output output = Output::Discard);

}  // namespace domkit::bench

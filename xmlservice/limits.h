#pragma once
// The limits of the service's loads: one deadline for a load with all its external resources
// (DTD, entities), and the most its downloads may bring in.

#include <chrono>
#include <cstddef>

namespace xmlservice {

// What every load that starts from now on may take.
struct LoadLimits {
    std::chrono::milliseconds timeout{60000};      // for the whole load, its resources included
    std::size_t maxBody = std::size_t{256} << 20;  // bytes downloaded by one load, all bodies together
};

// The limits in force. Until a host sets them they come from DOMKIT_LOAD_TIMEOUT_MS and
// DOMKIT_MAX_BODY_BYTES when those are set, else the defaults above.
LoadLimits loadLimits();
// Sets the limits of the loads that start from now on (process-wide); zero values keep the
// limit as it is.
void setLoadLimits(const LoadLimits& limits);

// Asynchronous loads: at most this many parse at once (process-wide); the others wait their
// turn. Until a host sets it, DOMKIT_ASYNC_LOADS when that is set, else 4; at most 64.
long asyncLoadLimit();
// Sets the limit for the loads that start from now on; a value below 1 keeps it as it is.
void setAsyncLoadLimit(long limit);
// The asynchronous loads parsing now, and those waiting for their turn.
struct AsyncLoadCounts {
    long running = 0;
    long waiting = 0;
};
AsyncLoadCounts asyncLoadCounts();

}  // namespace xmlservice

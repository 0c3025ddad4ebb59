#pragma once
// The limits of the service's loads: one deadline for a load with all its external resources
// (DTD, entities), its parse and its validation, and the most its downloads, pipes and devices
// may bring in.

#include <chrono>
#include <cstddef>

namespace xmlservice {

// What every load that starts from now on may take.
struct LoadLimits {
    // For the whole load, its resources, parse and validation included; also what a save waits
    // for a FIFO or a device to take its text.
    std::chrono::milliseconds timeout{60000};
    // Bytes downloaded (or read from pipes and devices) by one load, all bodies together.
    std::size_t maxBody = std::size_t{256} << 20;
};

// The limits in force. Until a host sets them they come from DOMKIT_LOAD_TIMEOUT_MS and
// DOMKIT_MAX_BODY_BYTES when those are set, else the defaults above.
LoadLimits loadLimits();
// Sets the limits of the loads that start from now on (process-wide); zero values keep the
// limit as it is.
void setLoadLimits(const LoadLimits& limits);

}  // namespace xmlservice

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

// A budget that the synchronous loads made on this thread share while it lives, for a caller
// whose one request makes many loads (a document and all it embeds): each load ends by the
// budget's deadline at the latest and downloads no more than what is left of its bytes, and
// what it downloads is taken from them. Budgets nest; the innermost is the one in force.
class LoadBudget {
public:
    LoadBudget(std::chrono::steady_clock::time_point deadline, std::size_t bytes);
    ~LoadBudget();
    LoadBudget(const LoadBudget&) = delete;
    LoadBudget& operator=(const LoadBudget&) = delete;

    // The budget in force on this thread, or null.
    static LoadBudget* current();
    std::chrono::steady_clock::time_point deadline() const { return deadline_; }
    std::size_t bytesLeft() const { return left_; }
    // Takes bytes read by other means (a local file) from what is left (down to zero).
    void spend(std::size_t bytes) { left_ -= bytes < left_ ? bytes : left_; }

private:
    std::chrono::steady_clock::time_point deadline_;
    std::size_t left_;
    LoadBudget* previous_;
};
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

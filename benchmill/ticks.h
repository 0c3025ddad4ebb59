#pragma once
// The millisecond tick count the bench times with.

#include <chrono>
#include <cstdint>

namespace benchmill {

using Clock = std::chrono::steady_clock;

// Whole milliseconds of the steady clock as a 32-bit count that wraps around.
inline std::uint32_t tickCount(Clock::time_point at) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    return static_cast<std::uint32_t>(ms);
}
inline std::uint32_t tickCount() { return tickCount(Clock::now()); }

// Milliseconds from t0 to t1; modular, so a wrap of the count between them does no harm.
inline std::int32_t elapsedTicks(std::uint32_t t0, std::uint32_t t1) { return static_cast<std::int32_t>(t1 - t0); }

}  // namespace benchmill

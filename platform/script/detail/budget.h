#pragma once
// The memory that a thread's script values hold, and the running engine's bounds on it.

#include <cstddef>

#include "platform/script/engine.h"

namespace script::detail {

// Raises 7 when a string of that many bytes is more than the running engine allows.
void checkStringBytes(std::size_t bytes);
// Counts bytes as held; raises 7 (counting nothing) when the running engine's total would
// pass its bound.
void chargeBytes(std::size_t bytes);
// Counts bytes as no longer held.
void refundBytes(std::size_t bytes) noexcept;
// The bounds of the engine running on this thread; null when none runs.
const Limits* runningLimits() noexcept;
// The bytes counted as held on this thread.
std::size_t heldBytes() noexcept;

// Makes limits the running bounds of this thread for its lifetime; the previous ones come
// back after. Set by the outermost call into an engine.
class LimitScope {
public:
    explicit LimitScope(const Limits* limits);
    ~LimitScope();
    LimitScope(const LimitScope&) = delete;
    LimitScope& operator=(const LimitScope&) = delete;

private:
    const Limits* outer_;
};

}  // namespace script::detail

#pragma once
// The bound on the stack that scripts may use, set by the outermost call into an engine.

#include <pthread.h>

#include <algorithm>
#include <cstddef>

#include "platform/script/detail/ast.h"
#include "platform/script/detail/budget.h"

namespace script::detail {

// The lowest address of the calling thread's stack, or null when unknown. Asked once per
// thread: the query reads the process's memory map.
inline const char* threadStackLow() {
    thread_local const char* low = [] {
        const char* result = nullptr;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* addr = nullptr;
            std::size_t size = 0;
            if (pthread_attr_getstack(&attr, &addr, &size) == 0) result = static_cast<const char*>(addr);
            pthread_attr_destroy(&attr);
        }
        return result;
    }();
    return low;
}

// Marks, for the outermost call into the engine, how deep scripts may go (error 28 beyond):
// three quarters of what is left of this thread's stack, at most 3 MB; the engine's
// bounds on its values' memory; and a fresh count of its steps.
class StackMark {
public:
    explicit StackMark(State& s) : s_(s), outer_(s.stackLimit), limits_(outer_ ? runningLimits() : &s.limits) {
        if (outer_) return;
        s_.steps = 0;
        const char* here = reinterpret_cast<const char*>(__builtin_frame_address(0));
        std::size_t left = kDefaultBudget * 4 / 3;
        if (const char* low = threadStackLow(); low && here > low) left = static_cast<std::size_t>(here - low);
        s_.stackLimit = here - std::min(kDefaultBudget, left / 4 * 3);
    }
    ~StackMark() { s_.stackLimit = outer_; }
    StackMark(const StackMark&) = delete;
    StackMark& operator=(const StackMark&) = delete;

private:
    static constexpr std::size_t kDefaultBudget = 3 * 1024 * 1024;
    State& s_;
    const char* outer_;
    LimitScope limits_;
};

}  // namespace script::detail

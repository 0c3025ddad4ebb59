// The limits of loads in force in the process (set by the host or the environment), and the
// budget a host shares among several loads.

#include "xmlservice/limits.h"

#include <chrono>
#include <cstdlib>
#include <mutex>

namespace xmlservice {

namespace {
long long fromEnvironment(const char* name) {
    const char* env = std::getenv(name);
    if (!env) return 0;
    char* end = nullptr;
    long long value = std::strtoll(env, &end, 10);
    return end != env && *end == '\0' && value > 0 ? value : 0;
}

struct Limits {
    std::mutex mutex;
    LoadLimits value;
    Limits() {
        if (long long ms = fromEnvironment("DOMKIT_LOAD_TIMEOUT_MS")) value.timeout = std::chrono::milliseconds(ms);
        if (long long bytes = fromEnvironment("DOMKIT_MAX_BODY_BYTES")) value.maxBody = static_cast<std::size_t>(bytes);
    }
};

Limits& limitsInForce() {
    static Limits limits;
    return limits;
}
}  // namespace

LoadLimits loadLimits() {
    Limits& l = limitsInForce();
    std::lock_guard lock(l.mutex);
    return l.value;
}

namespace {
thread_local LoadBudget* currentBudget = nullptr;
}

LoadBudget::LoadBudget(std::chrono::steady_clock::time_point deadline, std::size_t bytes)
    : deadline_(deadline), left_(bytes), previous_(currentBudget) {
    currentBudget = this;
}

LoadBudget::~LoadBudget() { currentBudget = previous_; }

LoadBudget* LoadBudget::current() { return currentBudget; }

void setLoadLimits(const LoadLimits& limits) {
    Limits& l = limitsInForce();
    std::lock_guard lock(l.mutex);
    if (limits.timeout.count() > 0) l.value.timeout = limits.timeout;
    if (limits.maxBody > 0) l.value.maxBody = limits.maxBody;
}

}  // namespace xmlservice

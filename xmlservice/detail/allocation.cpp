// The counting allocator of libxml2 (allocation.h).

#include "xmlservice/detail/allocation.h"

#include <libxml/xmlmemory.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace xmlservice::detail {

namespace {
xmlFreeFunc innerFree = nullptr;
xmlMallocFunc innerMalloc = nullptr;
xmlReallocFunc innerRealloc = nullptr;
xmlStrdupFunc innerStrdup = nullptr;

// One block per thread, reached without a call (libxml2 allocates for every node and string).
struct PerThread {
    std::uint64_t failures;
    long countdown;  // to a test's armed failure: 0 once it came, -1 when none is armed
};
thread_local PerThread state __attribute__((tls_model("initial-exec"))) = {0, -1};

template <typename T, typename F>
T* counted(F allocation) {
    PerThread& s = state;
    if (s.countdown > 0 && --s.countdown == 0) [[unlikely]] {
        ++s.failures;
        return nullptr;
    }
    T* p = allocation();
    if (!p) [[unlikely]]
        ++s.failures;
    return p;
}

bool fromLibc = false;  // the functions below are the C library's: called directly

void* allocate(std::size_t size) {
    return counted<void>([&] { return fromLibc ? std::malloc(size) : innerMalloc(size); });
}
void* reallocate(void* p, std::size_t size) {
    return counted<void>([&] { return fromLibc ? std::realloc(p, size) : innerRealloc(p, size); });
}
char* duplicate(const char* s) {
    return counted<char>([&] { return fromLibc ? ::strdup(s) : innerStrdup(s); });
}
}  // namespace

void installAllocator() {
    // The functions in place are kept and called: what they allocated before is freed as ever.
    xmlMemGet(&innerFree, &innerMalloc, &innerRealloc, &innerStrdup);
    fromLibc = innerMalloc == &std::malloc && innerRealloc == &std::realloc && innerStrdup == &::strdup;
    xmlMemSetup(innerFree, allocate, reallocate, duplicate);
}

std::uint64_t allocationFailures() { return state.failures; }

void failAllocation(long n) { state.countdown = n > 0 ? n : -1; }

bool allocationFailed() {
    const bool hit = state.countdown == 0;
    state.countdown = -1;
    return hit;
}

}  // namespace xmlservice::detail

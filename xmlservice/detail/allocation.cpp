// The counting allocator of libxml2 (allocation.h).

#include "xmlservice/detail/allocation.h"

#include <libxml/xmlmemory.h>

#include <cstddef>

namespace xmlservice::detail {

namespace {
xmlFreeFunc innerFree = nullptr;
xmlMallocFunc innerMalloc = nullptr;
xmlReallocFunc innerRealloc = nullptr;
xmlStrdupFunc innerStrdup = nullptr;

thread_local std::uint64_t failures = 0;
thread_local long countdown = -1;  // to a test's armed failure: 0 once it came, -1 when none is armed

bool injected() { return countdown > 0 && --countdown == 0; }

template <typename T>
T* counted(T* p) {
    if (!p) ++failures;
    return p;
}

void* allocate(std::size_t size) { return counted(injected() ? nullptr : innerMalloc(size)); }
void* reallocate(void* p, std::size_t size) { return counted(injected() ? nullptr : innerRealloc(p, size)); }
char* duplicate(const char* s) { return counted(injected() ? nullptr : innerStrdup(s)); }
}  // namespace

void installAllocator() {
    // The functions in place are kept and called: what they allocated before is freed as ever.
    xmlMemGet(&innerFree, &innerMalloc, &innerRealloc, &innerStrdup);
    xmlMemSetup(innerFree, allocate, reallocate, duplicate);
}

std::uint64_t allocationFailures() { return failures; }

void failAllocation(long n) { countdown = n > 0 ? n : -1; }

bool allocationFailed() {
    const bool hit = countdown == 0;
    countdown = -1;
    return hit;
}

}  // namespace xmlservice::detail

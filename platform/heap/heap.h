#pragma once
// The C library's heap settings for a program that holds large trees of small blocks (a
// linked document, a tree view's items): one place for every program that needs them.

// Any header of the C library defines __GLIBC__; without one first, the test below is false
// on glibc too and the settings are left out.
#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace heap {

// For a program to call once at start, before it builds anything.
inline void tuneForLargeTrees() {
#ifdef __GLIBC__
    // A large tree is a great many small blocks, all freed together when it goes. glibc parks
    // small freed blocks on its fast lists and joins them only at a later large request, in one
    // walk over every block on every list: that walk reads the whole freed heap again, and once
    // it no longer fits in the cache, a tree ten times the size costs far more than ten times as
    // much to drop. Without fast lists each block joins its neighbours while it is still in the
    // cache; the per-thread caches still serve small blocks quickly.
    mallopt(M_MXFAST, 0);
    // Dropping a large tree frees tens of megabytes at the top of the heap, which glibc would
    // hand back to the kernel at once; the next tree then faults every page in again, each one
    // zeroed by the kernel first. Up to this much freed heap stays for reuse.
    constexpr int kKeptFreeHeap = 64 << 20;
    mallopt(M_TRIM_THRESHOLD, kKeptFreeHeap);
#endif
}

}  // namespace heap

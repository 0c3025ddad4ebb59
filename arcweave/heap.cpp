#include "arcweave/heap.h"

// Any header of the C library defines __GLIBC__; without one first, the test below is false
// on glibc too and the setting is left out.
#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace arcweave {

void tuneHeapForLargeDocuments() {
#ifdef __GLIBC__
    // A linked document is a great many small blocks (nodes, names, the marks, the links),
    // all freed together when the result goes. glibc parks small freed blocks on its fast
    // lists and joins them only at a later large request, in one walk over every block on
    // every list: that walk reads the whole freed heap again, and once it no longer fits in
    // the cache, a document ten times the size cost far more than ten times as much to drop.
    // Without fast lists each block joins its neighbours while it is still in the cache; the
    // per-thread caches still serve small blocks quickly.
    mallopt(M_MXFAST, 0);
    // Dropping a large linked document frees tens of megabytes at the top of the heap, which
    // glibc would hand back to the kernel at once; the next document then faults every page in
    // again, each one zeroed by the kernel first. Up to this much freed heap stays for reuse.
    constexpr int kKeptFreeHeap = 64 << 20;
    mallopt(M_TRIM_THRESHOLD, kKeptFreeHeap);
#endif
}

}  // namespace arcweave

#pragma once
// The C library's heap settings for a program that links large documents.

#include "arcweave/export.h"

namespace arcweave {

// For a program to call once at start, before it loads anything: freed blocks join their
// neighbours at once instead of waiting on the C library's fast lists, and up to 64 MB of
// freed heap is kept for the next document rather than returned to the system.
ARCWEAVE_EXPORT void tuneHeapForLargeDocuments();

}  // namespace arcweave

#pragma once
// The C library's heap settings for a program that links large documents.

#include "arcweave/export.h"

namespace arcweave {

// For a program to call once at start, before it loads anything: freed blocks join their
// neighbours at once instead of waiting on the C library's fast lists.
ARCWEAVE_EXPORT void tuneHeapForLargeDocuments();

}  // namespace arcweave

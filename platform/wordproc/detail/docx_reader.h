#pragma once
// Reading a .docx package into a document builder.

#include <string>

#include "platform/wordproc/builder.h"

namespace wordproc::detail {

// Limits against packages that unpack to far more than they hold. The main part is read as
// a stream, so its memory is the document's text (a few bytes per character) and the
// element being read; the other parts are read whole. Together a document's parts take at
// most about 1 GB of memory.
inline constexpr long long kMaxPartSize = 40ll << 20;      // the main part, uncompressed
inline constexpr long long kMaxWholePartSize = 16ll << 20; // any other part, read whole
inline constexpr long long kMaxTotalSize = 64ll << 20;     // all parts read
inline constexpr long long kMaxRatio = 500;                // uncompressed / compressed, past 1 MiB

// Reads the package at path into b (text, styles, formatting, tables, bookmarks, breaks,
// pictures, properties). Raises component::Error naming the cause for any bad input.
void readDocx(const std::string& path, DocumentBuilder& b);
// The same from bytes in memory (for fuzzing and tests); name is used in messages.
void readDocxMemory(const std::string& bytes, const std::string& name, DocumentBuilder& b);

}  // namespace wordproc::detail

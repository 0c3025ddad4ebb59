#pragma once
// Reading a .docx package into a document builder.

#include <string>

#include "platform/wordproc/builder.h"

namespace wordproc::detail {

// Limits against packages that unpack to far more than they hold.
inline constexpr long long kMaxPartSize = 256ll << 20;     // one part, uncompressed
inline constexpr long long kMaxTotalSize = 512ll << 20;    // all parts read
inline constexpr long long kMaxRatio = 500;                // uncompressed / compressed, past 1 MiB

// Reads the package at path into b (text, styles, formatting, tables, bookmarks, breaks,
// pictures, properties). Raises component::Error naming the cause for any bad input.
void readDocx(const std::string& path, DocumentBuilder& b);
// The same from bytes in memory (for fuzzing and tests); name is used in messages.
void readDocxMemory(const std::string& bytes, const std::string& name, DocumentBuilder& b);

}  // namespace wordproc::detail

#pragma once
// Reading a .docx package into a document builder.

#include <string>

#include "platform/wordproc/builder.h"

namespace wordproc::detail {

// Limits against packages that unpack to far more than they hold, and against documents
// whose reading or conversion would need more memory than the machine has free. A part is
// judged by its compression ratio and by the memory it needs, not by its size alone: the main
// part is read as a stream, so its memory is the document's text (about kMemoryPerCharacter
// bytes a character by the end of a conversion) and the element being read; the other parts
// are read whole and parsed (about kMemoryPerWholePartByte bytes a byte).
inline constexpr long long kMaxPartSize = 4ll << 30;         // the main part, uncompressed
inline constexpr long long kMaxWholePartSize = 512ll << 20;  // any other part, read whole
inline constexpr long long kMaxTotalSize = 8ll << 30;        // all parts read
inline constexpr long long kMaxRatio = 500;                  // uncompressed / compressed, past 1 MiB
inline constexpr long long kMemoryPerCharacter = 32;
inline constexpr long long kMemoryPerWholePartByte = 8;
// The text a document may hold, read and converted: ten times the package's unpacked size,
// and at least this many characters.
inline constexpr long long kMinTextLimit = kMinGrowthLimit;

// The memory a reading and its conversion may take: what the system has available, within
// the process's own limits.
long long memoryBudget();

// Reads the package at path into b (text, styles, formatting, tables, bookmarks, breaks,
// pictures, properties). Raises component::Error naming the cause for any bad input. Returns
// the most characters the document may hold (see kMinTextLimit).
long readDocx(const std::string& path, DocumentBuilder& b);
// The same from bytes in memory (for fuzzing and tests); name is used in messages.
long readDocxMemory(const std::string& bytes, const std::string& name, DocumentBuilder& b);

}  // namespace wordproc::detail

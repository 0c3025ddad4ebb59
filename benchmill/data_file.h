#pragma once
// Reading the bench's own files (settings, script) without trusting what lies at their path.

#include <cstddef>
#include <filesystem>
#include <string>

namespace benchmill {

// The most the bench reads of one of its files; a catalogue or a script is a few kilobytes.
inline constexpr std::size_t kDataFileLimit = 8 * 1024 * 1024;

// The problem of a path where nothing is.
inline constexpr const char* kMissingFile = "it does not exist";

// Why the path cannot be read as one of the bench's files ("it is a FIFO (a named pipe), not
// a file", "it is larger than 8 MB", ...), or "" when it is a readable plain file within the
// limit. Links are followed; nothing that could block (a FIFO, a device) is opened.
std::string dataFileProblem(const std::filesystem::path& path, std::size_t limit = kDataFileLimit);

// The whole text of a plain file of at most limit bytes, or why it cannot be read.
struct DataFileText {
    std::string text;
    std::string problem;  // empty when the text was read
};
DataFileText readDataFile(const std::filesystem::path& path, std::size_t limit = kDataFileLimit);

}  // namespace benchmill

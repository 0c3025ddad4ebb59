#pragma once
// The programs' outputs: standard streams checked when the program ends, and files written
// so that they never destroy their input, their links, their mode or their kind.

#include <string>
#include <string_view>

namespace component {

// From now on, at exit, flushes and checks standard output and standard error; when either
// failed (a full disk, a device that refuses), prints "PROGRAM: cannot write standard
// output: REASON" on standard error and ends the program with status 1.
void checkOutputsAtExit(const char* program);

// Flushes and checks standard output and error now; false (and the message above) on a write
// error. What checkOutputsAtExit runs; for programs that end through a path of their own.
bool closeStandardOutputs(const char* program);

// Gives standard output a buffer that is no heap block (line buffered on a terminal, as
// before). Otherwise its first write asks malloc for one, and a program that prints after
// dropping a large document then pays for malloc sorting every block the tree gave back
// (a tenth of a large load's time) at that one request.
void bufferStandardOutput();

// Ends the process with status once standard output and error are flushed and checked (with
// status 1 and the message above when they fail), without releasing what the process holds:
// the kernel takes a large document's memory back at once, where freeing it node by node
// costs about what reading it did. Only for a program whose remaining work has no effect but
// the release (no save, no file to close). In builds with the address sanitizer it returns,
// so that the caller releases everything as usual and the leak check still sees it all.
void endWithoutRelease(int status, const char* program);

// True when both paths name one existing file (through links, hard links included).
bool sameFile(const std::string& a, const std::string& b);

// The folder of a path: "." for a bare name, "/" for a name at the root.
std::string folderOf(const std::string& path);
// The mkstemp template of a hidden temporary file beside path: "FOLDER/.NAME.XXXXXX".
std::string temporaryBeside(const std::string& path);

// Writes bytes to the file path as its new content. A regular file is replaced through a
// temporary file beside it and a rename, keeping its mode; a symbolic link is followed and
// its target replaced; a FIFO, device or other non-regular file is written directly. A path
// that names the same file as input (also through links) is refused before anything is
// written, as is a folder. Returns "" on success, else the reason ("input and output are the
// same file", the system's error text).
std::string writeFileSafely(const std::string& path, std::string_view bytes, const std::string& input = "");

}  // namespace component

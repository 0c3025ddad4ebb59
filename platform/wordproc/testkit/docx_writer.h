#pragma once
// A small .docx writer for tests and benchmarks: writes a model document (or raw parts)
// to a file that the reader opens again. Not part of the model library.

#include <string>
#include <utility>
#include <vector>

#include "platform/wordproc/model.h"

namespace wordproc::testkit {

// One part of a package: its name in the zip and its bytes.
using Part = std::pair<std::string, std::string>;

// The parts of a .docx holding the document: its text, styles, formatting, tables,
// bookmarks, breaks, pictures and properties.
std::vector<Part> docxParts(const Document& doc);
// Writes parts as a zip file (deflated); raises component::Error when it cannot.
void writeZip(const std::string& path, const std::vector<Part>& parts);
// docxParts then writeZip.
void writeDocx(const Document& doc, const std::string& path);

}  // namespace wordproc::testkit

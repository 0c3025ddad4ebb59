#pragma once
// Loading a file the user typed and reporting the load, as the tree viewers do.

#include <string>

#include "xmlservice/document.h"

namespace nodeview {

// The text of the message box that reports a load: the parse error's reason, line and
// source text on three lines, or "Succeeded".
std::string loadReport(const xmlservice::Document& document);

// Loads a path typed by the user into a new synchronous document, validating or not.
xmlservice::Document loadTypedPath(const std::string& typedPath, bool validate, bool setValidation);

}  // namespace nodeview

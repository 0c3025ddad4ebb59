#pragma once
// Loading a file the user typed and reporting the load, as the tree viewers do.

#include <string>

#include "xmlservice/document.h"

namespace nodeview {

// The text of the message box that reports a load: the parse error's reason, line and
// source text on three lines, or "Succeeded".
std::string loadReport(const xmlservice::Document& document);

// Whether a load validates the document against its DTD.
enum class Validation {
    ServiceDefault,  // as a new document does (validateOnParse left alone)
    On,
    Off,
};

// Loads a path typed by the user into a new synchronous document.
xmlservice::Document loadTypedPath(const std::string& typedPath, Validation validation);

}  // namespace nodeview

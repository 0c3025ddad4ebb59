#pragma once
// The XML document service's objects for scripts: documents, nodes, node lists, named node
// maps and parse errors, reached by name through script::Dispatch.

#include "platform/script/engine.h"
#include "xmlservice/document.h"

namespace xmlscript {

// The programmatic identifiers registered by registerBindings.
inline constexpr const char* kDocumentProgId = "xmlservice.DOMDocument";
inline constexpr const char* kFreeThreadedDocumentProgId = "xmlservice.FreeThreadedDOMDocument";

// Lets CreateObject make documents of both kinds in scripts of this engine.
void registerBindings(script::Engine& engine);

// The script object of a node, or Nothing for a null node.
script::Value wrap(const xmlservice::Node& node);
// The script object of a document, with the document members, or Nothing.
script::Value wrap(const xmlservice::Document& document);
// The node a script value holds; a null node for Nothing or any non-node value.
xmlservice::Node unwrap(const script::Value& value);

}  // namespace xmlscript

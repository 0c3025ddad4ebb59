#pragma once
// Owners of libxml2's objects: one deleter and one smart pointer per type, so that no path
// frees one by hand.

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlreader.h>
#include <libxml/xpath.h>

#include <memory>
#include <string>

#include "platform/owners/deleter.h"

namespace owners {

// A document with its whole tree.
using XmlDocPtr = std::unique_ptr<xmlDoc, detail::Deleter<xmlFreeDoc>>;
// A parser context (and the document it made, unless taken from it first).
using XmlParserCtxtPtr = std::unique_ptr<xmlParserCtxt, detail::Deleter<xmlFreeParserCtxt>>;
// A validation context.
using XmlValidCtxtPtr = std::unique_ptr<xmlValidCtxt, detail::Deleter<xmlFreeValidCtxt>>;
// A streaming reader.
using XmlTextReaderPtr = std::unique_ptr<xmlTextReader, detail::Deleter<xmlFreeTextReader>>;
// An XPath context.
using XPathContextPtr = std::unique_ptr<xmlXPathContext, detail::Deleter<xmlXPathFreeContext>>;
// The result of an XPath evaluation.
using XPathObjectPtr = std::unique_ptr<xmlXPathObject, detail::Deleter<xmlXPathFreeObject>>;
// A buffer of serialised text.
using XmlBufferPtr = std::unique_ptr<xmlBuffer, detail::Deleter<xmlBufferFree>>;

// The text of a string libxml2 handed over, which it frees; "" for null.
inline std::string takeXmlString(xmlChar* s) {
    if (!s) return {};
    std::string text(reinterpret_cast<const char*>(s));
    xmlFree(s);
    return text;
}

}  // namespace owners

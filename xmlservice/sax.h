#pragma once
// The SAX reader: parses a file in one call and reports its content to a handler.

#include <string>
#include <utility>
#include <vector>

#include "xmlservice/document.h"

namespace xmlservice {

// Receives a parse's events; every member has an empty default.
class SaxHandler {
public:
    using Attributes = std::vector<std::pair<std::string, std::string>>;  // qualified name, value
    virtual ~SaxHandler() = default;
    virtual void startDocument() {}
    virtual void endDocument() {}
    virtual void startElement(const std::string& qualifiedName, const Attributes& attributes) {}
    virtual void endElement(const std::string& qualifiedName) {}
    virtual void characters(const std::string& text) {}
    virtual void ignorableWhitespace(const std::string& text) {}
    virtual void processingInstruction(const std::string& target, const std::string& data) {}
    virtual void comment(const std::string& text) {}
    virtual void fatalError(const ParseError& error) {}
};

// A SAX2 parser over libxml2. External entities follow the same policy as Document loads.
class SaxReader {
public:
    void setHandler(SaxHandler* handler) { handler_ = handler; }
    // Parses a file by path or URL; false on a fatal error (reported to the handler too).
    bool parseFile(const std::string& pathOrUrl);
    bool parseText(const std::string& text);
    const ParseError& lastError() const { return error_; }

private:
    SaxHandler* handler_ = nullptr;
    ParseError error_;
};

}  // namespace xmlservice

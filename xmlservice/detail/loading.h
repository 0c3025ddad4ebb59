#pragma once
// Private: parsing a source into a libxml2 document, off any document's state, so that it
// can run on a worker thread.

#include <libxml/tree.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

#include "platform/owners/xml.h"
#include "xmlservice/document.h"
#include "xmlservice/detail/fetch.h"
#include "xmlservice/detail/ids.h"

namespace xmlservice::detail {

struct DocData;

// What to parse and how.
struct ParseRequest {
    enum class Kind { text, location };
    Kind kind = Kind::text;
    std::string source;  // the text, or a path / file: URL / http(s): URL
    bool validate = true;
    bool resolveExternals = true;
    bool preserveWhiteSpace = false;
    std::function<bool()> abandoned;  // true once nobody waits for the load (its downloads stop)
};

// The outcome: a document (null on failure) and the first error.
struct ParseResult {
    owners::XmlDocPtr doc;  // null on failure
    ParseError error;
    std::string url;
    bool hasDeclaration = false;
    IdTableFit idFit;         // of doc->ids
    bool idsSkipped = false;  // the parse left the IDs for the service to register
};

ParseResult parseSource(const ParseRequest& request);

// An asynchronous load: the worker fills result and sets done.
struct LoadJob {
    ParseRequest request;
    ParseResult result;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool taken = false;
};

// Puts a parse result into a document (the old content is retired).
void installResult(DocData* data, ParseResult& result);

// One-time libxml2 settings of the service: depth limit, entity loader, no network access
// (hidden, as the functions of the tree are).
#pragma GCC visibility push(hidden)
void ensureInitialised();
#pragma GCC visibility pop

}  // namespace xmlservice::detail

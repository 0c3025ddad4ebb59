#pragma once
// Private: serialisation of nodes and documents.

#include <libxml/tree.h>

#include <functional>
#include <string>
#include <string_view>

namespace xmlservice::detail {

struct DocData;

#pragma GCC visibility push(hidden)

std::string serialise(xmlNodePtr node);
std::string serialiseDocument(DocData* data);
// The same texts, handed to a sink in pieces as they are written.
using TextSink = std::function<void(std::string_view)>;
void serialiseTo(xmlNodePtr node, const TextSink& sink);
void serialiseDocumentTo(DocData* data, const TextSink& sink);
std::string declarationOf(xmlDocPtr doc);  // <?xml version=... ?> from the document's fields

#pragma GCC visibility pop

}  // namespace xmlservice::detail

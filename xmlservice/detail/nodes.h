#pragma once
// Private: pieces of the node members that several files share.

#include <libxml/tree.h>

#include <string>

namespace xmlservice::detail {

// The library's own: hidden, so that calls between its files are direct.
#pragma GCC visibility push(hidden)

// Gives an element the attributes with a default value in its document's DTD that it lacks
// (only the one named, when a name is given), marked as not specified.
void addDefaultAttributes(xmlNodePtr element, const std::string* name = nullptr);

// Shared pieces of the node members.
void setAttributeValue(xmlAttrPtr attr, const std::string& value);  // one text child, ids kept right
std::string attributeValue(xmlAttrPtr attr);
xmlNodePtr realOf(xmlNodePtr handleNode);     // a document's anchor → its current libxml2 document
xmlNodePtr domFirstChildOf(xmlNodePtr node);  // an entity reference shows its entity's content
long countChildren(xmlNodePtr parent);        // as the DOM shows them
std::string qualifiedNameOf(xmlNodePtr node);
int nodeTypeOf(xmlNodePtr node);
[[noreturn]] void throwWrongKind(xmlNodePtr node, const char* what);

#pragma GCC visibility pop

}  // namespace xmlservice::detail

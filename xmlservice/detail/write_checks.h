#pragma once
// Private: the checks every write makes (read-only content, what the parser would refuse)
// and where a node stands.

#include <libxml/tree.h>

#include <string>

namespace xmlservice::detail {

// The library's own: hidden, so that calls between its files are direct.
#pragma GCC visibility push(hidden)

// True when node is part of the tree of its document (reaches the document node).
bool inDocumentTree(xmlNodePtr node);

// Throws DOM code 7 when the node is part of read-only content (an entity's replacement text).
void requireWritable(xmlNodePtr node);
// Records a node known to be writable (one just put under a writable parent), and whether it
// stands in its document's tree, until the next change of structure.
void noteWritable(xmlNodePtr node, bool inTree);
// Refuses with DOM code 5 a namespace declaration that the parser would refuse.
void requireDeclaration(const xmlChar* prefix, const std::string& uri);
// Refuses with DOM code 5 text that the parser would refuse in content of the libxml2 type.
void requireCharacters(const std::string& text, int libxmlType);
// Refuses data that would not read back as the same node ("--" in a comment, "]]>" in a CDATA
// section, "?>" in a processing instruction) with DOM code 5.
void checkCharacterData(int libxmlType, const std::string& data);
// Sets the content of a text, CDATA, comment or PI node after those checks.
void setCharacterContent(xmlNodePtr node, const std::string& data);
// The same for a node already known to be writable.
void setWritableCharacterContent(xmlNodePtr node, const std::string& data);

#pragma GCC visibility pop

}  // namespace xmlservice::detail

// The checks of writes: read-only content, where a node stands, and what the parser would
// refuse of a declaration or of character data.

#include <libxml/tree.h>

#include <string>

#include "xmlservice/detail/changes.h"
#include "xmlservice/detail/document_state.h"
#include "xmlservice/detail/errors.h"
#include "xmlservice/detail/strings.h"
#include "xmlservice/detail/write_checks.h"

namespace xmlservice::detail {

bool inDocumentTree(xmlNodePtr node) {
    xmlNodePtr n = node;
    if (n && n->type == XML_ATTRIBUTE_NODE) n = n->parent;
    // A node below the one last known writable stands where it does (a chain built downward).
    const DocData* d = docDataOfNode(node);
    const xmlNodePtr known = d && d->writableStamp == d->structure ? d->writableNode : nullptr;
    while (n && n->type != XML_DOCUMENT_NODE) {
        if (n == known) return d->writableInTree;
        n = n->parent;
    }
    return n && reinterpret_cast<xmlDocPtr>(n) == node->doc;
}

void requireWritable(xmlNodePtr node) {
    DocData* d = docDataOfNode(node);
    const xmlNodePtr known = d && d->writableStamp == d->structure ? d->writableNode : nullptr;
    xmlNodePtr p = node;
    for (; p; p = p->parent) {
        if (p == known) {
            noteWritable(node, d->writableInTree);
            return;
        }
        if (p->type == XML_ENTITY_DECL || p->type == XML_ENTITY_REF_NODE || p->type == XML_DTD_NODE)
            throwDom(dom_code::noModificationAllowed, "The node is read-only");
        if (p->type == XML_DOCUMENT_NODE) break;
        if (p->type == XML_NAMESPACE_DECL) return;  // a declaration's place is its element's
    }
    noteWritable(node, p && p == reinterpret_cast<xmlNodePtr>(node->doc));
}

void noteWritable(xmlNodePtr node, bool inTree) {
    if (DocData* d = docDataOfNode(node)) {
        d->writableNode = node;
        d->writableStamp = d->structure;
        d->writableInTree = inTree;
    }
}

void requireDeclaration(const xmlChar* prefix, const std::string& uri) {
    if (std::string why = declarationRefusal(reinterpret_cast<const char*>(prefix), uri); !why.empty())
        throwDom(dom_code::invalidCharacter, why);
}

void requireCharacters(const std::string& text, int libxmlType) {
    if (std::string why = characterRefusal(text, libxmlType); !why.empty()) throwDom(dom_code::invalidCharacter, why);
}

void checkCharacterData(int type, const std::string& data) {
    requireCharacters(data, type);
    switch (type) {
    case XML_COMMENT_NODE:
        if (data.find("--") != std::string::npos || (!data.empty() && data.back() == '-'))
            throwDom(dom_code::invalidCharacter, "A comment cannot hold '--' or end with '-'");
        break;
    case XML_CDATA_SECTION_NODE:
        if (data.find("]]>") != std::string::npos)
            throwDom(dom_code::invalidCharacter, "A CDATA section cannot hold ']]>'");
        break;
    case XML_PI_NODE:
        if (data.find("?>") != std::string::npos)
            throwDom(dom_code::invalidCharacter, "A processing instruction cannot hold '?>'");
        break;
    default: break;
    }
}

void setCharacterContent(xmlNodePtr n, const std::string& data) {
    requireWritable(n);
    setWritableCharacterContent(n, data);
}

void setWritableCharacterContent(xmlNodePtr n, const std::string& data) {
    checkCharacterData(n->type, data);
    xmlNodeSetContent(n, xs(data));
    touchData(n);
}

}  // namespace xmlservice::detail

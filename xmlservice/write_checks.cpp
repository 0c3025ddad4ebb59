// The checks of writes: read-only content, where a node stands, and what the parser would
// refuse of a declaration or of character data.

#include <libxml/tree.h>

#include <cstdint>
#include <string>
#include <unordered_set>

#include "xmlservice/detail/changes.h"
#include "xmlservice/detail/document_state.h"
#include "xmlservice/detail/errors.h"
#include "xmlservice/detail/strings.h"
#include "xmlservice/detail/write_checks.h"

namespace xmlservice::detail {

namespace {
// A walk up longer than this leaves notes (DocData::placed) for the walks after it, so that no
// walk costs much more, and the notes grow by at most two for each such stretch walked.
constexpr int kPlacedEvery = 16;

// The elements known placed, or null when there are none or a change since they were noted may
// have moved one: insertions, changes of attributes and removals of nodes without elements
// leave every element where it stood; anything else, or more changes than the log keeps,
// clears them.
const std::unordered_set<xmlNodePtr>* placedElements(DocData* d) {
    if (!d) return nullptr;
    if (d->placed.empty()) {
        d->placedStamp = d->structure;
        return nullptr;
    }
    using Kind = ChangeRecord::Kind;
    bool kept = d->structure - d->placedStamp <= DocData::kChangeLog;
    for (std::uint64_t s = d->placedStamp + 1; kept && s <= d->structure; ++s) {
        const ChangeRecord& r = d->changes[s % DocData::kChangeLog];
        kept = r.stamp == s && (r.kind == Kind::inserted || r.kind == Kind::attributes || r.kind == Kind::content ||
                                (r.kind == Kind::removed && r.elements == ChangeRecord::Elements::none));
    }
    d->placedStamp = d->structure;
    if (!kept) d->placed.clear();
    return kept ? &d->placed : nullptr;
}

bool isPlaced(const std::unordered_set<xmlNodePtr>* placed, xmlNodePtr n) {
    return placed && n->type == XML_ELEMENT_NODE && placed->count(n) > 0;
}

// After a walk of `steps` up from node found it writable and in the tree: a long walk notes
// its first element and every kPlacedEvery-th one.
void notePlaced(DocData* d, xmlNodePtr node, int steps) {
    if (!d || steps <= kPlacedEvery) return;
    bool first = true;
    xmlNodePtr p = node;
    for (int s = 0; p && s < steps; ++s, p = p->parent) {
        if (p->type != XML_ELEMENT_NODE || (!first && s % kPlacedEvery != 0)) continue;
        d->placed.insert(p);
        first = false;
    }
}
}  // namespace

bool inDocumentTree(xmlNodePtr node) {
    xmlNodePtr n = node;
    if (n && n->type == XML_ATTRIBUTE_NODE) n = n->parent;
    // A node below the one last known writable stands where it does (a chain built downward).
    DocData* d = docDataOfNode(node);
    const xmlNodePtr known = d && d->writableStamp == d->structure ? d->writableNode : nullptr;
    const auto* placed = placedElements(d);
    const xmlNodePtr start = n;
    int steps = 0;
    bool writable = true;  // no read-only content on the way up
    for (; n && n->type != XML_DOCUMENT_NODE; n = n->parent, ++steps) {
        if (n == known) return d->writableInTree;
        if (isPlaced(placed, n)) break;
        writable = writable && n->type != XML_ENTITY_REF_NODE && n->type != XML_ENTITY_DECL &&
                   n->type != XML_DTD_NODE && n->type != XML_NAMESPACE_DECL;
    }
    if (!n) return false;
    const bool inTree = n->type != XML_DOCUMENT_NODE || reinterpret_cast<xmlDocPtr>(n) == node->doc;
    if (inTree && writable) notePlaced(d, start, steps);
    return inTree;
}

void requireWritable(xmlNodePtr node) {
    DocData* d = docDataOfNode(node);
    const xmlNodePtr known = d && d->writableStamp == d->structure ? d->writableNode : nullptr;
    const auto* placed = placedElements(d);
    xmlNodePtr p = node;
    int steps = 0;
    for (; p; p = p->parent, ++steps) {
        if (p == known || isPlaced(placed, p)) {
            const bool inTree = p != known || d->writableInTree;
            if (inTree) notePlaced(d, node, steps);
            noteWritable(node, inTree);
            return;
        }
        if (p->type == XML_ENTITY_DECL || p->type == XML_ENTITY_REF_NODE || p->type == XML_DTD_NODE)
            throwDom(dom_code::noModificationAllowed, "The node is read-only");
        if (p->type == XML_DOCUMENT_NODE) break;
        if (p->type == XML_NAMESPACE_DECL) return;  // a declaration's place is its element's
    }
    const bool inTree = p && p == reinterpret_cast<xmlNodePtr>(node->doc);
    if (inTree) notePlaced(d, node, steps);
    noteWritable(node, inTree);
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
    // Copied first: when it cannot be, the node keeps its data.
    xmlChar* copy = xmlStrndup(xs(data), static_cast<int>(data.size()));
    if (!copy) throwOutOfMemory();
    xmlNodeSetContent(n, nullptr);
    n->content = copy;
    touchData(n);
}

}  // namespace xmlservice::detail

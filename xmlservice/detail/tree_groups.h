#pragma once
// Private: the reference-counted groups of trees that handles keep alive, the handle
// factories, the nodes kept outside every tree, and the proxies that show as nodes what
// libxml2 keeps outside the tree (namespace declarations, notations).

#include <libxml/tree.h>

#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "xmlservice/detail/errors.h"
#include "xmlservice/detail/private_fields.h"
#include "xmlservice/document.h"

namespace xmlservice::detail {

struct DocData;

// A group of trees kept alive together: the documents, the nodes taken out of them, the
// namespace declarations shown as attributes. Handles hold the group; merging two groups
// moves everything into one and leaves the other forwarding to it.
struct TreeGroup : std::enable_shared_from_this<TreeGroup> {
    ~TreeGroup();

    std::vector<std::unique_ptr<DocData>> docs;
    std::vector<xmlDocPtr> retired;  // documents replaced by a later load
    // Roots that may stand outside every tree. A deque: its small blocks keep malloc from
    // consolidating its free lists each time the list grows.
    std::deque<xmlNodePtr> detached;
    std::unordered_map<xmlNsPtr, xmlNodePtr> nsProxies;
    std::vector<xmlNodePtr> spareProxies;                            // second proxies of one declaration, after a merge
    std::unordered_map<xmlNotationPtr, xmlNodePtr> notationProxies;  // libxml2 keeps notations outside the tree
    std::vector<xmlNsPtr> looseNs;                                   // declarations removed from their element
    std::shared_ptr<TreeGroup> forward;                              // set once merged into another group
    // The lock of a group of free-threaded documents, taken around every call on them: their
    // trees, and the lists of the group, are one state. A group's documents are all of one kind.
    std::recursive_mutex mutex;
    bool freeThreaded = false;

    // The group that now holds everything of this one.
    std::shared_ptr<TreeGroup> root();

    // Handle factories and accessors (the handles' private parts are open to TreeGroup).
    static Node node(const std::shared_ptr<TreeGroup>& tree, xmlNodePtr node);        // inline below
    static Node exposeNode(const std::shared_ptr<TreeGroup>& tree, xmlNodePtr node);  // the first handle of a node
    static Document document(const std::shared_ptr<TreeGroup>& tree, DocData* data);
    static NodeList list(std::shared_ptr<ListData> data);
    static NamedNodeMap map(std::shared_ptr<MapData> data);
    static xmlNodePtr rawOf(const Node& node) { return node.node_; }  // unchecked, may be null
    static const std::shared_ptr<ListData>& dataOf(const NodeList& list) { return list.data_; }
    static const std::shared_ptr<MapData>& dataOf(const NamedNodeMap& map) { return map.data_; }
};

// The state of the document a Document handle stands for; a null handle throws Error 91.
inline DocData* dataOf(const Node& document) {
    xmlNodePtr n = TreeGroup::rawOf(document);
    if (!n) throwObjectNotSet(kServiceSource);
    return docDataOfDocumentNode(n);
}

// Inline: most handles are of nodes handed out before, which need nothing but the handle.
inline Node TreeGroup::node(const std::shared_ptr<TreeGroup>& tree, xmlNodePtr node) {
    if (node && isExposed(node)) return Node(tree, node);
    return exposeNode(tree, node);
}

#pragma GCC visibility push(hidden)

std::shared_ptr<TreeGroup> newTreeGroup();
// A new document state in the group, with an empty libxml2 document.
DocData* newDocData(const std::shared_ptr<TreeGroup>& tree, bool freeThreaded);
// Moves everything of b's group into a's (no-op when they are one group); returns the root.
std::shared_ptr<TreeGroup> mergeGroups(const std::shared_ptr<TreeGroup>& a, const std::shared_ptr<TreeGroup>& b);
// Records a node that now stands outside every tree (kept until the group dies).
void keepDetached(TreeGroup* tree, xmlNodePtr node);
// Frees a subtree at once when no handle was ever given for any node in it; else keeps it.
void dropSubtree(TreeGroup* tree, xmlNodePtr node);
bool subtreeExposed(xmlNodePtr node);
// Frees a node that stands outside every tree, by its kind (attributes, DTDs, the rest).
void freeDetached(xmlNodePtr node);

// Records that a node was handed out (see isExposed), as giving a handle for it does.
void markExposedSlow(xmlNodePtr node);
inline void markExposed(xmlNodePtr node) {
    if (!isExposed(node)) markExposedSlow(node);
}

Node makeNode(const std::shared_ptr<TreeGroup>& tree, xmlNodePtr node);
NodeList makeList(const std::shared_ptr<TreeGroup>& tree, std::vector<xmlNodePtr> nodes);
NodeList makeList(const std::shared_ptr<TreeGroup>& tree, std::shared_ptr<const std::vector<xmlNodePtr>> nodes);
NodeList makeList(std::shared_ptr<ListData> data);

// The namespace declaration pseudo-attribute of ns on element (created on first use).
xmlNodePtr nsProxy(TreeGroup* tree, xmlNodePtr element, xmlNsPtr ns);
inline bool isNsProxy(const _xmlNode* node) { return node && node->type == XML_NAMESPACE_DECL; }
// The node standing for a notation declaration of a document type (created on first use);
// it holds the notation (proxyNotation).
xmlNodePtr notationProxy(TreeGroup* tree, xmlDocPtr doc, xmlNotationPtr notation, const xmlChar* name);
inline bool isNotationProxy(const _xmlNode* node) { return node && node->type == XML_NOTATION_NODE; }

#pragma GCC visibility pop

}  // namespace xmlservice::detail

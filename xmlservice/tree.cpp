// Tree groups, handles, and the tree members of Node: names, values, navigation, changes.

#include <libxml/parser.h>
#include <libxml/entities.h>
#include <libxml/hash.h>
#include <libxml/valid.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <climits>
#include <unordered_set>

#include "xmlservice/detail/internal.h"

namespace xmlservice {

int domCodeOf(const Error& error) {
    long code = error.number - kDomErrorBase;
    return (code >= dom_code::indexSize && code <= dom_code::inuseAttribute) ? static_cast<int>(code) : 0;
}

namespace detail {

namespace {
// One lock for the whole process, since a merge touches two groups at once and neither group's own
// state could guard both. The local static is initialised on first use, which C++ makes
// thread-safe.
std::mutex& groupMutex() {
    static std::mutex m;
    return m;
}

const char* domCodeName(int code) {
    switch (code) {
    case dom_code::indexSize: return "index size";
    case dom_code::domstringSize: return "string size";
    case dom_code::hierarchyRequest: return "hierarchy request";
    case dom_code::wrongDocument: return "wrong document";
    case dom_code::invalidCharacter: return "invalid character";
    case dom_code::noDataAllowed: return "no data allowed";
    case dom_code::noModificationAllowed: return "no modification allowed";
    case dom_code::notFound: return "not found";
    case dom_code::notSupported: return "not supported";
    case dom_code::inuseAttribute: return "attribute in use";
    }
    return "DOM error";
}

// The name and the struct are the proxy's own allocations. Its parent, doc and declaration
// pointers are borrowed and must not be freed here.
void freeProxy(xmlNodePtr proxy) {
    xmlFree(const_cast<xmlChar*>(proxy->name));
    xmlFree(proxy);
}

}  // namespace

// The number thrown is kDomErrorBase plus the code, the sum that domCodeOf undoes. The code's name
// is appended to the text, as in "The node is read-only (no modification allowed)".
void throwDom(int code, const std::string& description) {
    throw Error(kDomErrorBase + code, description + " (" + domCodeName(code) + ")", kServiceSource);
}

void throwFailure(const std::string& description) { throw Error(kServiceFailure, description, kServiceSource); }

// Frees a node that stands outside every tree, by its kind.
void freeDetached(xmlNodePtr node) {
    // Attributes and DTDs are different structs from xmlNode and have their own libxml2 free
    // functions, so the type must be tested before anything is released.
    switch (node->type) {
    case XML_ATTRIBUTE_NODE: xmlFreeProp(reinterpret_cast<xmlAttrPtr>(node)); break;
    case XML_DTD_NODE: xmlFreeDtd(reinterpret_cast<xmlDtdPtr>(node)); break;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
    case XML_NAMESPACE_DECL:
    case XML_ENTITY_DECL: break;  // never kept in the detached list
    default: xmlFreeNode(node); break;
    }
}


// The anchor is a fake document node that document handles point at instead of the real xmlDoc, so
// they stay valid when doc is replaced. It holds the address of its own DocData, so a DocData must
// stay where it was allocated.
DocData::DocData() {
    anchor.type = XML_DOCUMENT_NODE;
    anchor._private = this;
    anchor.name = reinterpret_cast<const xmlChar*>("#document");
}

Tree::~Tree() {
    // Proxies belong to no libxml2 tree, so freeing the documents would not release them.
    for (auto& [ns, proxy] : nsProxies) freeProxy(proxy);
    for (xmlNodePtr proxy : spareProxies) freeProxy(proxy);
    for (auto& [notation, proxy] : notationProxies) freeProxy(proxy);
    // Only roots still outside every tree are freed here; the rest go with their tree.
    std::vector<xmlNodePtr> roots;
    roots.reserve(detached.size());
    for (xmlNodePtr n : detached)
        if (n->parent == nullptr) roots.push_back(n);
    // Sorting brings equal pointers together so that unique can drop them; without this a node
    // detached twice would be freed twice.
    std::sort(roots.begin(), roots.end());  // a node detached twice is listed twice
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    // Detached nodes go before the documents: libxml2 consults node->doc while freeing, for its
    // dictionary to tell shared strings from owned ones and for its ID table.
    for (xmlNodePtr n : roots) freeDetached(n);
    for (xmlNsPtr ns : looseNs) xmlFreeNs(ns);
    for (xmlDocPtr d : retired) xmlFreeDoc(d);
    for (auto& data : docs)
        if (data->doc) xmlFreeDoc(data->doc);
}

// Follows the forward links that mergeGroups leaves behind to the group that now owns everything.
// A group that was never merged away returns itself.
std::shared_ptr<Tree> Tree::root() {
    std::shared_ptr<Tree> t = shared_from_this();
    while (t->forward) t = t->forward;
    return t;
}

// Every handle made from a node pointer here leaves a mark on the node, and subtreeExposed later
// reads that mark to decide whether the node may be freed. A null node gives an empty handle.
Node Tree::exposeNode(const std::shared_ptr<Tree>& tree, xmlNodePtr node) {
    if (!node) return Node();
    // A document's _private holds its DocData, so it cannot carry the mark. The handle gets the
    // anchor instead of the xmlDoc.
    if (node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE) {
        DocData* data = docDataOf(reinterpret_cast<xmlDocPtr>(node));
        if (!data) return Node();
        return Node(tree, &data->anchor);
    }
    // A namespace proxy keeps its declaration in _private, and writing the mark there would
    // destroy that link.
    if (node->_private != kExposed && !isNsProxy(node)) {
        node->_private = kExposed;
        // The flag speaks for the document's current xmlDoc, so a node of some other xmlDoc with
        // the same DocData does not set it.
        if (DocData* data = docDataOfNode(node); data && data->doc == node->doc) data->exposedCurrent = true;
    }
    return Node(tree, node);
}

Document Tree::document(const std::shared_ptr<Tree>& tree, DocData* data) {
    return Document(tree, &data->anchor);
}

NodeList Tree::list(std::shared_ptr<ListData> data) { return NodeList(std::move(data)); }
NamedNodeMap Tree::map(std::shared_ptr<MapData> data) { return NamedNodeMap(std::move(data)); }

Node makeNode(const std::shared_ptr<Tree>& tree, xmlNodePtr node) { return Tree::node(tree, node); }

NodeList makeList(std::shared_ptr<ListData> data) { return Tree::list(std::move(data)); }

NodeList makeList(const std::shared_ptr<Tree>& tree, std::vector<xmlNodePtr> nodes) {
    return makeList(tree, std::make_shared<const std::vector<xmlNodePtr>>(std::move(nodes)));
}

// The list shares this fixed vector, so later tree changes do not alter its contents. Only the
// first node is looked at for the exposed flag, so the nodes are expected to come from one
// document.
NodeList makeList(const std::shared_ptr<Tree>& tree, std::shared_ptr<const std::vector<xmlNodePtr>> nodes) {
    auto data = makePooled<ListData>();
    data->tree = tree;
    if (!nodes->empty())
        if (DocData* d = docDataOfNode(nodes->front()); d && d->doc == nodes->front()->doc) d->exposedCurrent = true;
    data->nodes = std::move(nodes);
    return Tree::list(std::move(data));
}

DocData* docDataOf(xmlDocPtr doc) { return doc ? static_cast<DocData*>(doc->_private) : nullptr; }

// Works for the anchor as well as a real xmlDoc, because both keep the DocData in _private. Other
// nodes reach it through their doc pointer; null gives null.
DocData* docDataOfNode(xmlNodePtr node) {
    if (!node) return nullptr;
    if (node->type == XML_DOCUMENT_NODE) return static_cast<DocData*>(node->_private);
    return docDataOf(node->doc);
}

std::shared_ptr<Tree> newTree() { return std::make_shared<Tree>(); }

// The group owns the DocData through a unique_ptr, so the raw pointer returned stays good when the
// vector grows or a merge moves the entry to another group.
DocData* newDocData(const std::shared_ptr<Tree>& tree, bool freeThreaded) {
    ensureInitialised();
    auto data = std::make_unique<DocData>();
    data->freeThreaded = freeThreaded;
    data->tree = tree.get();
    data->doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    // This back link is how docDataOf gets from any node of the document to its state, and it must
    // be set on every xmlDoc that takes this one's place.
    data->doc->_private = data.get();
    DocData* raw = data.get();
    tree->docs.push_back(std::move(data));
    return raw;
}

// Moves everything b's group owns into a's group and returns the survivor. The emptied group keeps
// a forward link, so handles still holding it reach the new owner through root() and keep it
// alive.
std::shared_ptr<Tree> mergeGroups(const std::shared_ptr<Tree>& a, const std::shared_ptr<Tree>& b) {
    std::lock_guard lock(groupMutex());
    std::shared_ptr<Tree> ra = a->root();
    std::shared_ptr<Tree> rb = b->root();
    // Groups merged earlier end here, so calling this once per moved node is harmless.
    if (ra == rb) return ra;
    for (auto& d : rb->docs) {
        // The DocData's tree pointer is raw and would otherwise name the emptied group, where
        // keepDetached and nsProxy would then store their nodes.
        d->tree = ra.get();
        ra->docs.push_back(std::move(d));
    }
    rb->docs.clear();
    ra->retired.insert(ra->retired.end(), rb->retired.begin(), rb->retired.end());
    rb->retired.clear();
    ra->detached.insert(ra->detached.end(), rb->detached.begin(), rb->detached.end());
    rb->detached.clear();
    // merge leaves behind the entries whose key already exists in the target; those are the ones
    // the next loop saves.
    ra->nsProxies.merge(rb->nsProxies);
    // A declaration shown by both groups keeps both proxies alive: handles may hold either.
    for (auto& [ns, proxy] : rb->nsProxies) ra->spareProxies.push_back(proxy);
    rb->nsProxies.clear();
    ra->spareProxies.insert(ra->spareProxies.end(), rb->spareProxies.begin(), rb->spareProxies.end());
    rb->spareProxies.clear();
    ra->notationProxies.merge(rb->notationProxies);
    for (auto& [notation, proxy] : rb->notationProxies) ra->spareProxies.push_back(proxy);
    rb->notationProxies.clear();
    ra->looseNs.insert(ra->looseNs.end(), rb->looseNs.begin(), rb->looseNs.end());
    rb->looseNs.clear();
    // Set last, once ownership has passed over. The link is a shared_ptr, so the surviving group
    // lives at least as long as the emptied one.
    rb->forward = ra;
    return ra;
}

// Hands the group a node that was cut out of its tree, or a fresh copy, so that handles to it stay
// valid until the group ends. The same node may be added more than once.
void keepDetached(Tree* tree, xmlNodePtr node) {
    tree->detached.push_back(node);
    // Entries that went back into a tree are dropped now and then, so the list stays small.
    static constexpr std::size_t kCompactAt = 256;
    // The bit test is true for powers of two: 256 & 255 is 0, while 257 & 256 is 256. So the scan
    // runs at 256, 512, 1024 and so on, not on each call.
    if (tree->detached.size() >= kCompactAt && (tree->detached.size() & (tree->detached.size() - 1)) == 0) {
        auto& list = tree->detached;
        list.erase(std::remove_if(list.begin(), list.end(), [](xmlNodePtr n) { return n->parent != nullptr; }),
                   list.end());
    }
}

// Tells whether a handle may point into the subtree. It errs towards true, which merely delays
// freeing; a false answer lets dropSubtree free the nodes at once.
bool subtreeExposed(xmlNodePtr root) {
    xmlNodePtr n = root;
    while (n) {
        if (n->_private == kExposed) return true;
        if (n->type == XML_ELEMENT_NODE) {
            if (n->nsDef) return true;  // its declarations may be shown as attribute nodes
            for (xmlAttrPtr a = n->properties; a; a = a->next) {
                if (a->_private == kExposed) return true;
                for (xmlNodePtr c = a->children; c; c = c->next)
                    if (c->_private == kExposed) return true;
            }
        }
        // An entity reference's children pointer leads to the declaration in the DTD, which is not
        // part of this subtree.
        if (n->children && n->type != XML_ENTITY_REF_NODE) {
            n = n->children;
            continue;
        }
        while (n && n != root && !n->next) n = n->parent;
        // Back at the root the walk ends, so the root's own siblings are not visited.
        if (!n || n == root) break;
        n = n->next;
    }
    return false;
}

// The node must already be unlinked, since it is either freed on the spot or listed as a detached
// root.
void dropSubtree(Tree* tree, xmlNodePtr node) {
    if (subtreeExposed(node)) keepDetached(tree, node);
    else freeDetached(node);
}

xmlNodePtr nsProxy(Tree* tree, xmlNodePtr element, xmlNsPtr ns) {
    auto it = tree->nsProxies.find(ns);
    if (it != tree->nsProxies.end()) {
        // The declaration may have been met without its element before, so a known element
        // refreshes the parent.
        if (element) it->second->parent = element;
        return it->second;
    }
    auto* proxy = static_cast<xmlNodePtr>(xmlMalloc(sizeof(xmlNode)));
    std::memset(proxy, 0, sizeof(xmlNode));
    proxy->type = XML_NAMESPACE_DECL;
    proxy->_private = ns;
    // A declaration with prefix p is named "xmlns:p", the default one plain "xmlns". The proxy
    // owns a copy of the name, which freeProxy releases.
    std::string name = ns->prefix ? "xmlns:" + str(ns->prefix) : std::string("xmlns");
    proxy->name = xmlStrdup(xs(name));
    proxy->parent = element;
    proxy->doc = element ? element->doc : nullptr;
    tree->nsProxies.emplace(ns, proxy);
    if (element) {
        // The proxy names the element as its parent, so the element is marked as reachable and
        // dropSubtree will keep it.
        element->_private = kExposed;
        if (DocData* d = docDataOfNode(element); d && d->doc == element->doc) d->exposedCurrent = true;
    }
    return proxy;
}

// One proxy per notation, keyed by the declaration's address, so repeated lookups give the same
// node.
xmlNodePtr notationProxy(Tree* tree, xmlDocPtr doc, void* notation, const xmlChar* name) {
    auto it = tree->notationProxies.find(notation);
    if (it != tree->notationProxies.end()) return it->second;
    auto* proxy = static_cast<xmlNodePtr>(xmlMalloc(sizeof(xmlNode)));
    std::memset(proxy, 0, sizeof(xmlNode));
    proxy->type = XML_NOTATION_NODE;
    // The declaration goes into psvi here, because exposeNode writes its mark into _private of
    // nodes that are not namespace proxies.
    proxy->psvi = notation;
    proxy->name = xmlStrdup(name);
    proxy->doc = doc;
    tree->notationProxies.emplace(notation, proxy);
    return proxy;
}

// --- access ---------------------------------------------------------------------------------

void Access::enter(DocData* data) {
    // Only free-threaded documents pay for a lock. Members nest, as when setText calls
    // setNodeValue under its own Access, so the mutex must let the same thread in again.
    if (data->freeThreaded) {
        data->mutex.lock();
        mutex_ = &data->mutex;
    }
    // Runs after locking, so that on a free-threaded document one thread finishes the load while
    // others wait.
    if (data->pending) completePendingLoad(data);
}

Access::~Access() {
    // mutex_ is set only when enter took the lock, so an Access on an ordinary document releases
    // nothing.
    if (mutex_) mutex_->unlock();
}

// Counts a change to the tree's shape. The structure counter lets a reader tell such changes from
// those touchData counts, where text changed but no node moved.
void touch(xmlNodePtr node) {
    if (DocData* d = docDataOfNode(node)) {
        ++d->mutations;
        ++d->structure;
    }
}

void touchData(xmlNodePtr node) {
    if (DocData* d = docDataOfNode(node)) ++d->mutations;
}

// Tells whether the node hangs from its document, as opposed to a fragment or a detached subtree,
// where the climb ends at null. The doc pointer alone cannot tell, since detached nodes keep it.
bool inDocumentTree(xmlNodePtr node) {
    xmlNodePtr n = node;
    if (n && n->type == XML_ATTRIBUTE_NODE) n = n->parent;
    while (n && n->type != XML_DOCUMENT_NODE) n = n->parent;
    return n && reinterpret_cast<xmlDocPtr>(n) == node->doc;
}

namespace {
// Calls f for every element of the subtree (iteratively).
template <typename F>
void forEachElement(xmlNodePtr root, F f) {
    // Parents are visited before their children, in document order. The callback may change
    // attributes and declarations but must not unlink elements, because the walk goes on from the
    // node it was given.
    xmlNodePtr n = root;
    while (n) {
        if (n->type == XML_ELEMENT_NODE) f(n);
        if (n->children && (n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_FRAG_NODE ||
                            n->type == XML_DOCUMENT_NODE)) {
            n = n->children;
            continue;
        }
        while (n && n != root && !n->next) n = n->parent;
        if (!n || n == root) break;
        n = n->next;
    }
}

}  // namespace

std::string attributeValue(xmlAttrPtr a) {
    // The argument 1 asks libxml2 to replace entity references by their text. The string it
    // returns is allocated, and takeXmlString takes it over.
    return owners::takeXmlString(xmlNodeListGetString(a->doc, a->children, 1));
}
namespace {
std::string attrValue(xmlAttrPtr a) { return attributeValue(a); }
}  // namespace

// Builds the postponed ID table by scanning the tree. It does nothing unless idsPending names this
// very document, so it can be called before any ID lookup.
void makeIdTable(xmlDocPtr doc) {
    DocData* data = docDataOf(doc);
    if (!data || data->idsPending != doc) return;
    data->idsPending = nullptr;
    // What the tree holds is the truth: a table made meanwhile (by a validation, or by libxml2
    // for attributes set since) is replaced.
    std::vector<xmlAttrPtr> ids;
    forEachElement(reinterpret_cast<xmlNodePtr>(doc), [&](xmlNodePtr e) {
        // atype marks attributes already known as IDs; xmlIsID finds those the DTD declares as
        // such and xml:id.
        for (xmlAttrPtr a = e->properties; a; a = a->next)
            if (a->atype == XML_ATTRIBUTE_ID || xmlIsID(doc, e, a)) ids.push_back(a);
    });
    if (doc->ids) xmlFreeIDTable(static_cast<xmlIDTablePtr>(doc->ids));
    // Collecting first gives the count, so the table starts at a fitting size: 100 IDs take 32 to
    // 64 to 128 buckets.
    std::size_t buckets = 32;
    while (buckets < ids.size()) buckets *= 2;
    doc->ids = xmlHashCreate(static_cast<int>(std::min<std::size_t>(buckets, INT_MAX / 2)));
    data->idFit = {doc->ids, buckets};
    // In document order, so that of two equal values the first holds the ID, as a parse has it.
    for (xmlAttrPtr a : ids) xmlAddID(nullptr, doc, xs(attributeValue(a)), a);
}

// Replaces a crowded ID table by a larger one. The entries themselves are moved, not copied, so
// exactly one of the two tables may free them at the end.
void fitIdTable(xmlDocPtr doc, IdTableFit& fit) {
    auto* ids = static_cast<xmlHashTablePtr>(doc->ids);
    if (!ids) return;
    // A table libxml2 made starts at 256 buckets and may have grown to its limit: treat it as
    // the smaller, so that it is replaced as soon as it holds more than a few hundred IDs.
    if (fit.table != ids) fit = {ids, 256};
    const auto count = static_cast<std::size_t>(std::max(0, xmlHashSize(ids)));
    // Up to two IDs per bucket are accepted. With 256 buckets the table is replaced at 513 IDs,
    // and one step of eight gives 2048; large steps keep such moves rare.
    if (count <= 2 * fit.buckets) return;
    std::size_t buckets = fit.buckets;
    while (buckets < count) buckets *= 8;
    xmlHashTablePtr larger = xmlHashCreate(static_cast<int>(std::min<std::size_t>(buckets, INT_MAX / 2)));
    if (!larger) return;  // the old table still works, only slower
    bool moved = true;
    struct Move {
        xmlHashTablePtr to;
        bool* ok;
    } move{larger, &moved};
    xmlHashScan(ids, [](void* payload, void* user, const xmlChar* name) {
        auto* m = static_cast<Move*>(user);
        if (xmlHashAddEntry(m->to, name, payload) != 0) *m->ok = false;
    }, &move);
    if (!moved) {  // out of memory part way: keep the table that holds them all
        // The null deallocator frees the new table but not its entries, which still belong to the
        // old one.
        xmlHashFree(larger, nullptr);
        return;
    }
    xmlHashFree(ids, nullptr);  // the entries now belong to the larger table
    doc->ids = larger;
    fit = {larger, buckets};
}

void fitIdTable(xmlDocPtr doc) {
    if (!doc || !doc->ids) return;
    if (DocData* data = docDataOf(doc)) fitIdTable(doc, data->idFit);
}

// Enters the IDs of a subtree just linked into the document. It must run after linking, because it
// looks at root->parent and asks which attributes stand in the document tree.
void registerIds(xmlNodePtr root) {
    xmlDocPtr doc = root->doc;
    if (!doc) return;
    if (root->type == XML_ELEMENT_NODE && !root->properties && !root->children) return;  // nothing to register
    DocData* data = docDataOf(doc);
    if (data && data->idsPending == doc) return;  // the table is made from the tree when asked for
    // A whole tree coming into a document that holds no IDs: the same, rather than one by one.
    if (data && root->parent == reinterpret_cast<xmlNodePtr>(doc) &&
        (!doc->ids || xmlHashSize(static_cast<xmlHashTablePtr>(doc->ids)) == 0)) {
        // The scan waits until makeIdTable is called, and by then covers whatever else was added
        // in the meantime.
        data->idsPending = doc;
        return;
    }
    forEachElement(root, [&](xmlNodePtr e) {
        for (xmlAttrPtr a = e->properties; a; a = a->next) {
            if (a->atype != XML_ATTRIBUTE_ID && !xmlIsID(doc, e, a)) continue;
            std::string value = attrValue(a);
            xmlAttrPtr existing = xmlGetID(doc, xs(value));
            if (existing == a) continue;
            // Of two equal values in the tree, the one registered earlier keeps the ID. A holder
            // that has left the tree gives way to the new attribute.
            if (existing && inDocumentTree(reinterpret_cast<xmlNodePtr>(existing))) continue;
            if (existing) xmlRemoveID(doc, existing);
            xmlAddID(nullptr, doc, xs(value), a);
        }
    });
    fitIdTable(doc);
}

// Takes the IDs of a subtree out of the table. Call it before unlinking: the parent pointer is
// what identifies the document element below.
void unregisterIds(xmlNodePtr root) {
    xmlDocPtr doc = root->doc;
    if (!doc || !doc->ids) return;
    DocData* data = docDataOf(doc);
    // A table still to be built will be made from the tree as it then stands, so there is nothing
    // to take out now.
    if (data && data->idsPending == doc) return;
    // The document element leaving takes every ID of the tree with it: the table goes at once.
    if (root->type == XML_ELEMENT_NODE && root->parent == reinterpret_cast<xmlNodePtr>(doc)) {
        xmlFreeIDTable(static_cast<xmlIDTablePtr>(doc->ids));
        doc->ids = nullptr;
        // A later table could be allocated at the same address, so the remembered size must go
        // together with the table.
        if (data) data->idFit = {};
        return;
    }
    forEachElement(root, [&](xmlNodePtr e) {
        for (xmlAttrPtr a = e->properties; a; a = a->next)
            if (a->atype == XML_ATTRIBUTE_ID) xmlRemoveID(doc, a);
    });
}

namespace {
// Points a name that uses a declaration out of its scope at one in scope, declaring it on
// the element itself when nothing in scope binds the prefix to that namespace.
void repairNamespace(xmlNodePtr holder, xmlNodePtr element) {
    xmlNsPtr ns = holder->ns;
    // The xml prefix is bound by the standard itself and needs no declaration; libxml2 keeps that
    // binding per document, so a moved node must take the new document's.
    if (ns->prefix && xmlStrEqual(ns->prefix, reinterpret_cast<const xmlChar*>("xml"))) {
        holder->ns = xmlSearchNs(element->doc, element, ns->prefix);  // the document's own xml binding
        return;
    }
    xmlNsPtr found = xmlSearchNs(element->doc, element, ns->prefix);
    // The lookup returned the very declaration the name uses, so it is in scope and nothing has to
    // change.
    if (found == ns) return;
    // Another declaration binds the same prefix to the same URI, so the name is pointed there and
    // no duplicate is declared.
    if (found && xmlStrEqual(found->href, ns->href)) {
        holder->ns = found;
        return;
    }
    bool isAttribute = holder->type == XML_ATTRIBUTE_NODE;
    // An attribute without a prefix cannot use a default namespace, so it skips straight to the
    // search below. xmlNewNs returns null when the element already declares this prefix.
    xmlNsPtr declared = (ns->prefix || !isAttribute) ? xmlNewNs(element, ns->href, ns->prefix) : nullptr;
    // The prefix is taken on this element (or an attribute needs one): choose a free prefix.
    for (int i = 0; !declared && i < 1000; ++i) {
        // Prefix p is tried as p0, p1 and so on, and a missing prefix as ns0, ns1. If p already
        // means another URI on this element, the name becomes p0 with its own declaration.
        std::string prefix = (ns->prefix ? str(ns->prefix) : std::string("ns")) + std::to_string(i);
        if (!xmlSearchNs(element->doc, element, xs(prefix))) declared = xmlNewNs(element, ns->href, xs(prefix));
    }
    if (declared) holder->ns = declared;
}
}  // namespace

// Makes each name in a newly linked subtree use a declaration visible from its place. The subtree
// must be linked first, since the lookups climb through its ancestors.
void fixNamespaces(xmlNodePtr root) {
    auto fixName = [&](xmlNodePtr holder, xmlNodePtr scope) {
        if (holder->ns) {
            repairNamespace(holder, scope);
            return;
        }
        // A name with a colon but no namespace was made before its prefix could be resolved. If
        // the prefix is now in scope, "p:item" becomes "item" bound to p; otherwise the full name
        // stays for a later try.
        const xmlChar* colon = xmlStrchr(holder->name, ':');
        if (!colon) return;
        std::string prefix(reinterpret_cast<const char*>(holder->name), colon - holder->name);
        if (prefix == "xmlns") return;
        if (xmlNsPtr ns = xmlSearchNs(scope->doc, scope, xs(prefix))) {
            // The new name is copied out first, because colon points into the very string that
            // xmlNodeSetName replaces.
            xmlChar* local = xmlStrdup(colon + 1);
            xmlNodeSetName(holder, local);
            xmlFree(local);
            holder->ns = ns;
        }
    };
    if (root->type == XML_ELEMENT_NODE && !root->children && !root->properties) {
        fixName(root, root);  // a lone element, the usual case when building
        return;
    }
    // Parents come before children, so a declaration added to an ancestor is found by its
    // descendants instead of being repeated on each.
    forEachElement(root, [&](xmlNodePtr e) {
        fixName(e, e);
        for (xmlAttrPtr a = e->properties; a; a = a->next) fixName(reinterpret_cast<xmlNodePtr>(a), e);
    });
}

namespace {
// Re-homes one string of a node moving from one document's dictionary to another's.
const xmlChar* rehome(const xmlChar* s, xmlDictPtr from, xmlDictPtr to, bool name) {
    // Strings outside the source dictionary are separate allocations and travel with the node.
    // Dictionary strings would dangle once the source document is gone.
    if (!s || !from || !xmlDictOwns(from, s)) return s;
    // Names are interned in the target's dictionary when it has one; content is always given its
    // own copy.
    if (name && to) return xmlDictLookup(to, s, -1);
    return xmlStrdup(s);
}

void adoptOne(xmlNodePtr n, xmlDocPtr target, xmlDictPtr from, xmlDictPtr to) {
    if (n->type != XML_TEXT_NODE && n->type != XML_COMMENT_NODE)  // their names are static
        n->name = rehome(n->name, from, to, true);
    // xmlAttr is laid out differently from xmlNode and has no content field, so reading one there
    // would hit unrelated data.
    if (n->type != XML_ELEMENT_NODE && n->type != XML_ENTITY_REF_NODE && n->type != XML_ATTRIBUTE_NODE)
        n->content = const_cast<xmlChar*>(rehome(n->content, from, nullptr, false));
    n->doc = target;
    if (n->type == XML_ENTITY_REF_NODE) {
        // A reference must point at the entity of its new document. If the target declares none by
        // that name, the reference is left without children.
        xmlEntityPtr ent = xmlGetDocEntity(target, n->name);
        n->children = n->last = reinterpret_cast<xmlNodePtr>(ent);
    }
}
}  // namespace

// Makes a subtree belong to another document without copying nodes, so handles to it stay valid.
// Doc pointers, dictionary strings and entity references are changed in place.
void adoptSubtree(xmlNodePtr root, xmlDocPtr target) {
    xmlDocPtr source = root->doc;
    if (source == target) return;
    // IDs must leave the source's table while root->doc still names the source; a detached subtree
    // can have entries there too.
    if (source && inDocumentTree(root)) unregisterIds(root);
    else if (source && source->ids) unregisterIds(root);
    xmlDictPtr from = source ? source->dict : nullptr;
    xmlDictPtr to = target->dict;
    xmlNodePtr n = root;
    while (n) {
        adoptOne(n, target, from, to);
        if (n->type == XML_ELEMENT_NODE) {
            for (xmlAttrPtr a = n->properties; a; a = a->next) {
                adoptOne(reinterpret_cast<xmlNodePtr>(a), target, from, to);
                // Whether an attribute is an ID depends on the document's DTD, so the old verdict
                // is dropped and registerIds decides again for the target.
                a->atype = static_cast<xmlAttributeType>(0);
                for (xmlNodePtr c = a->children; c; c = c->next) adoptOne(c, target, from, to);
            }
        }
        if (n->type == XML_ATTRIBUTE_NODE) {
            // Here the root itself is an attribute; its text and reference children form a single
            // level, so no descent is needed.
            for (xmlNodePtr c = n->children; c; c = c->next) adoptOne(c, target, from, to);
        } else if (n->children && n->type != XML_ENTITY_REF_NODE) {
            n = n->children;
            continue;
        }
        while (n && n != root && !n->next) n = n->parent;
        if (!n || n == root) break;
        n = n->next;
    }
    if (DocData* d = docDataOf(target)) d->exposedCurrent = true;
}

// Throws if the node or an ancestor is an entity, an entity reference or a DTD, since their
// content comes from declarations. The climb stops at the document or at a namespace proxy.
void requireWritable(xmlNodePtr node) {
    for (xmlNodePtr p = node; p; p = p->parent) {
        if (p->type == XML_ENTITY_DECL || p->type == XML_ENTITY_REF_NODE || p->type == XML_DTD_NODE)
            throwDom(dom_code::noModificationAllowed, "The node is read-only");
        if (p->type == XML_DOCUMENT_NODE || p->type == XML_NAMESPACE_DECL) break;
    }
}

// Rejects text that would end its own markup early when written out: "a--b" or "a-" in a comment,
// "]]>" in CDATA, "?>" in an instruction. Plain text passes, as it can be escaped.
void checkCharacterData(int type, const std::string& data) {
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

// For callers that have already run requireWritable. The check comes before the change, so
// rejected text leaves the old content in place.
void setWritableCharacterContent(xmlNodePtr n, const std::string& data) {
    checkCharacterData(n->type, data);
    xmlNodeSetContent(n, xs(data));
    touchData(n);
}

}  // namespace detail

using namespace detail;

// --- Node: basics -----------------------------------------------------------------------------

namespace {
bool isDocumentNode(const _xmlNode* n) { return n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE; }

// The real libxml2 node behind a handle's pointer: the document's anchor stands for its
// current document.
xmlNodePtr realNode(xmlNodePtr n) {
    if (n && isDocumentNode(n)) {
        auto* data = static_cast<DocData*>(n->_private);
        // The unnamed scope of this Access ends with the statement; it is there to finish the
        // load, after which data->doc names the resulting document.
        if (data->pending) Access wait(data);  // a running load decides what the document is
        return reinterpret_cast<xmlNodePtr>(data->doc);
    }
    return n;
}

// A bound name is stored without its prefix, so "item" bound to p gives "p:item". An unresolved
// name still contains its colon and is returned as stored.
std::string qualifiedName(xmlNodePtr n) {
    if (isNsProxy(n)) return str(n->name);
    // Only elements and attributes have a namespace field (declarations lay out differently).
    bool named = n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE;
    if (named && n->ns && n->ns->prefix) return str(n->ns->prefix) + ":" + str(n->name);
    return str(n->name);
}

const char* typeName(int type) {
    switch (type) {
    case node_type::element: return "ELEMENT";
    case node_type::attribute: return "ATTRIBUTE";
    case node_type::text: return "TEXT";
    case node_type::cdataSection: return "CDATA";
    case node_type::entityReference: return "ENTITYREF";
    case node_type::entity: return "ENTITY";
    case node_type::processingInstruction: return "PI";
    case node_type::comment: return "COMMENT";
    case node_type::document: return "DOCUMENT";
    case node_type::documentType: return "DOCTYPE";
    case node_type::documentFragment: return "DOCFRAG";
    case node_type::notation: return "NOTATION";
    }
    return "INVALID";
}

// Maps libxml2 kinds to the DOM's. Namespace declarations count as attributes, and both entity
// kinds as entities.
int typeOf(xmlNodePtr n) {
    switch (n->type) {
    case XML_ELEMENT_NODE: return node_type::element;
    case XML_ATTRIBUTE_NODE:
    case XML_NAMESPACE_DECL: return node_type::attribute;
    case XML_TEXT_NODE: return node_type::text;
    case XML_CDATA_SECTION_NODE: return node_type::cdataSection;
    case XML_ENTITY_REF_NODE: return node_type::entityReference;
    case XML_ENTITY_NODE:
    case XML_ENTITY_DECL: return node_type::entity;
    case XML_PI_NODE: return node_type::processingInstruction;
    case XML_COMMENT_NODE: return node_type::comment;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: return node_type::document;
    case XML_DOCUMENT_TYPE_NODE:
    case XML_DTD_NODE: return node_type::documentType;
    case XML_DOCUMENT_FRAG_NODE: return node_type::documentFragment;
    case XML_NOTATION_NODE: return node_type::notation;
    default: return node_type::invalid;
    }
}

// Builds messages such as "This operation can not be performed with a node of type DOCUMENT
// (setting text)".
[[noreturn]] void wrongKind(xmlNodePtr n, const char* what) {
    throwFailure(std::string("This operation can not be performed with a node of type ") + typeName(typeOf(n)) +
                 " (" + what + ")");
}

// Replaces the value children of an attribute by one text node (the old ones are kept while
// handles may reach them).
void setAttrValue(xmlAttrPtr a, const std::string& value) {
    // Read up front, because xmlRemoveID can clear atype as it takes the attribute out of the
    // table.
    bool isId = a->atype == XML_ATTRIBUTE_ID;
    bool attached = a->parent && inDocumentTree(reinterpret_cast<xmlNodePtr>(a));
    // Must happen while the old children are still there: libxml2 may find the table entry through
    // the attribute's current value.
    if (isId && a->doc) xmlRemoveID(a->doc, a);
    DocData* data = docDataOf(a->doc);
    while (xmlNodePtr c = a->children) {
        xmlUnlinkNode(c);
        // Without a DocData there is no group to keep the node, so it is freed directly.
        if (data) dropSubtree(data->tree, c);
        else xmlFreeNode(c);
    }
    // An empty value still gets a text node, unlike in replaceChildrenByText, so the attribute
    // always ends up with one child.
    xmlNodePtr text = xmlNewDocText(a->doc, xs(value));
    a->psvi = nullptr;  // set by a caller: specified
    a->children = a->last = text;
    text->parent = reinterpret_cast<xmlNodePtr>(a);
    if (isId && attached) {
        xmlAddID(nullptr, a->doc, xs(value), a);
        fitIdTable(a->doc);
    }
    touch(reinterpret_cast<xmlNodePtr>(a));
}

// Replaces all children of a node by one text node (none for empty text).
void replaceChildrenByText(xmlNodePtr n, const std::string& text) {
    DocData* data = docDataOfNode(n);
    // Found out once, before the loop, as unlinking children does not change where n itself
    // stands.
    bool attached = n->children && inDocumentTree(n);
    while (xmlNodePtr c = n->children) {
        // IDs go first, while the child is still linked; dropSubtree may free it straight
        // afterwards.
        if (attached) unregisterIds(c);
        xmlUnlinkNode(c);
        dropSubtree(data->tree, c);
    }
    if (!text.empty()) {
        xmlNodePtr t = xmlNewDocText(n->doc, xs(text));
        n->children = n->last = t;
        t->parent = n;
    }
    touch(n);
}
}  // namespace

// Every member starts here: an empty handle throws, and a document's anchor is exchanged for its
// current xmlDoc.
_xmlNode* Node::raw() const {
    if (!node_) throwObjectNotSet(kServiceSource);
    if (node_->type != XML_DOCUMENT_NODE) return node_;
    return realNode(node_);
}

std::uintptr_t Node::identity() const {
    raw();
    // Uses the stored pointer, not the one raw() returns, so a document keeps its identity when
    // its xmlDoc is replaced. The raw() call above serves to reject an empty handle.
    return reinterpret_cast<std::uintptr_t>(node_);
}

std::string Node::nodeName() const {
    xmlNodePtr n = raw();
    Access a(n);
    switch (n->type) {
    case XML_TEXT_NODE: return "#text";
    case XML_CDATA_SECTION_NODE: return "#cdata-section";
    case XML_COMMENT_NODE: return "#comment";
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: return "#document";
    case XML_DOCUMENT_FRAG_NODE: return "#document-fragment";
    default: return qualifiedName(n);
    }
}

// The name without its prefix. For declarations, "xmlns:p" gives "p" and the default one gives
// "xmlns".
std::string Node::baseName() const {
    xmlNodePtr n = raw();
    Access a(n);
    if (isNsProxy(n)) {
        xmlNsPtr ns = proxyNs(n);
        return ns->prefix ? str(ns->prefix) : std::string("xmlns");
    }
    switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE: {
        std::string name = str(n->name);
        if (n->ns) return name;
        // An unbound name still carries its prefix, so "p:item" is cut to "item" here.
        auto colon = name.find(':');
        return colon == std::string::npos ? name : name.substr(colon + 1);
    }
    case XML_PI_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_ENTITY_DECL:
    case XML_NOTATION_NODE:
    case XML_DTD_NODE: return str(n->name);
    default: return "";
    }
}

// Reads the prefix from the bound namespace, or from the part before the colon while the name is
// unresolved.
std::string Node::prefix() const {
    xmlNodePtr n = raw();
    Access a(n);
    if (isNsProxy(n)) return proxyNs(n)->prefix ? "xmlns" : "";
    if (n->type != XML_ELEMENT_NODE && n->type != XML_ATTRIBUTE_NODE) return "";
    if (n->ns) return str(n->ns->prefix);
    std::string name = str(n->name);
    auto colon = name.find(':');
    return colon == std::string::npos ? std::string() : name.substr(0, colon);
}

std::string Node::namespaceURI() const {
    xmlNodePtr n = raw();
    Access a(n);
    if (isNsProxy(n)) return "http://www.w3.org/2000/xmlns/";
    if (n->type != XML_ELEMENT_NODE && n->type != XML_ATTRIBUTE_NODE) return "";
    if (n->ns) return str(n->ns->href);
    std::string name = str(n->name);
    auto colon = name.find(':');
    if (colon == std::string::npos) return "";
    // The prefix has not been bound yet, so it is looked up at each call. An attribute is resolved
    // from its owner element; a detached one has no scope and yields an empty string.
    xmlNodePtr scope = n->type == XML_ATTRIBUTE_NODE ? n->parent : n;
    if (!scope) return "";
    xmlNsPtr ns = xmlSearchNs(n->doc, scope, xs(name.substr(0, colon)));
    return ns ? str(ns->href) : std::string();
}

int Node::nodeType() const {
    xmlNodePtr n = raw();
    return typeOf(n);
}

std::string Node::nodeTypeString() const {
    switch (nodeType()) {
    case node_type::element: return "element";
    case node_type::attribute: return "attribute";
    case node_type::text: return "text";
    case node_type::cdataSection: return "cdatasection";
    case node_type::entityReference: return "entityreference";
    case node_type::entity: return "entity";
    case node_type::processingInstruction: return "processinginstruction";
    case node_type::comment: return "comment";
    case node_type::document: return "document";
    case node_type::documentType: return "documenttype";
    case node_type::documentFragment: return "documentfragment";
    case node_type::notation: return "notation";
    }
    return "invalid";
}

// nullopt means this kind of node has no value, as with elements and documents, which differs from
// an empty string in an empty text node.
std::optional<std::string> Node::nodeValue() const {
    xmlNodePtr n = raw();
    Access a(n);
    if (isNsProxy(n)) return str(proxyNs(n)->href);
    switch (n->type) {
    case XML_ATTRIBUTE_NODE: return attrValue(reinterpret_cast<xmlAttrPtr>(n));
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: return str(n->content);
    default: return std::nullopt;
    }
}

void Node::setNodeValue(const std::string& value) {
    xmlNodePtr n = raw();
    Access a(n);
    requireWritable(n);
    if (isNsProxy(n)) {
        xmlNsPtr ns = proxyNs(n);
        // The URI is changed inside the declaration itself, so the names bound to it change
        // namespace together. The old string is owned by the declaration and must be released
        // first.
        xmlFree(const_cast<xmlChar*>(ns->href));
        ns->href = xmlStrdup(xs(value));
        touch(n);
        return;
    }
    switch (n->type) {
    case XML_ATTRIBUTE_NODE: setAttrValue(reinterpret_cast<xmlAttrPtr>(n), value); return;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: setWritableCharacterContent(n, value); return;
    default: wrongKind(n, "setting nodeValue");
    }
}

std::string Node::text() const {
    xmlNodePtr n = raw();
    Access a(n);
    return textOf(n);
}

// Unlike setNodeValue, this also accepts elements and fragments, whose whole content is replaced
// by one text node.
void Node::setText(const std::string& value) {
    xmlNodePtr n = raw();
    Access a(n);
    requireWritable(n);
    if (isNsProxy(n)) {
        setNodeValue(value);
        return;
    }
    switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE: replaceChildrenByText(n, value); return;
    case XML_ATTRIBUTE_NODE: setAttrValue(reinterpret_cast<xmlAttrPtr>(n), value); return;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: setWritableCharacterContent(n, value); return;
    case XML_ENTITY_REF_NODE:
    case XML_ENTITY_DECL: throwDom(dom_code::noModificationAllowed, "The node is read-only");
    default: wrongKind(n, "setting text");
    }
}

std::string Node::xml() const {
    xmlNodePtr n = raw();
    Access a(n);
    if (isDocumentNode(n)) return serialiseDocument(docDataOf(reinterpret_cast<xmlDocPtr>(n)));
    return serialise(n);
}

// --- Node: navigation -----------------------------------------------------------------------

namespace {
// The first reference to an entity in document order, entity content included (each entity
// entered once), or null.
xmlNodePtr firstReferenceTo(xmlDocPtr doc, xmlNodePtr entity) {
    std::vector<xmlNodePtr> stack;
    std::vector<xmlNodePtr> entered;
    if (doc && doc->children) stack.push_back(doc->children);
    while (!stack.empty()) {
        xmlNodePtr n = stack.back();
        stack.pop_back();
        // The sibling is pushed before the children, so the children are popped first. In
        // <a>&x;<b/></a> the content of x is searched before b.
        if (n->next) stack.push_back(n->next);
        if (n->type == XML_ENTITY_REF_NODE) {
            if (n->children == entity) return n;
            xmlNodePtr inner = n->children;
            // Each entity is entered once, which saves repeated work and stops the walk from
            // circling if entities refer to each other.
            if (inner && inner->children && std::find(entered.begin(), entered.end(), inner) == entered.end()) {
                entered.push_back(inner);
                stack.push_back(inner->children);
            }
        } else if (n->type == XML_ELEMENT_NODE && n->children) {
            stack.push_back(n->children);
        }
    }
    return nullptr;
}
}  // namespace

Node Node::parentNode() const {
    xmlNodePtr n = raw();
    Access a(n);
    // In the DOM an attribute has no parent node, although libxml2 stores its element in the same
    // field.
    if (n->type == XML_ATTRIBUTE_NODE || isNsProxy(n) || isDocumentNode(n)) return Node();
    // The content of an entity stands once for all its references: its parent is the first
    // reference, so that walking up from it reaches the document.
    if (n->parent && n->parent->type == XML_ENTITY_DECL) return makeNode(tree_, firstReferenceTo(n->doc, n->parent));
    return makeNode(tree_, n->parent);
}

Document Node::ownerDocument() const {
    xmlNodePtr n = raw();
    // A document is not owned by another, so the answer for it is an empty handle.
    if (isDocumentNode(n)) return Document();
    DocData* data = docDataOf(n->doc);
    if (!data) return Document();
    return Tree::document(tree_, data);
}

namespace {
// The first child as the DOM shows it: an entity reference shows its entity's content.
xmlNodePtr domFirstChild(xmlNodePtr n) {
    if (isNsProxy(n)) return nullptr;
    if (n->type == XML_ENTITY_REF_NODE) return n->children ? n->children->children : nullptr;
    if (n->type == XML_DOCUMENT_NODE || n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_FRAG_NODE ||
        n->type == XML_ATTRIBUTE_NODE || n->type == XML_ENTITY_DECL)
        return n->children;
    return nullptr;
}
// Has to accept the same kinds as domFirstChild, because childCount walks from one result to the
// other.
xmlNodePtr domLastChild(xmlNodePtr n) {
    if (isNsProxy(n)) return nullptr;
    if (n->type == XML_ENTITY_REF_NODE) return n->children ? n->children->last : nullptr;
    if (n->type == XML_DOCUMENT_NODE || n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_FRAG_NODE ||
        n->type == XML_ATTRIBUTE_NODE || n->type == XML_ENTITY_DECL)
        return n->last;
    return nullptr;
}
// libxml2 chains attributes and entity declarations through next and prev as well, but the DOM
// shows those as having no siblings.
bool hasSiblings(xmlNodePtr n) {
    return !(n->type == XML_ATTRIBUTE_NODE || isNsProxy(n) || isDocumentNode(n) || n->type == XML_ENTITY_DECL);
}
}  // namespace

Node Node::firstChild() const {
    xmlNodePtr n = raw();
    Access a(n);
    return makeNode(tree_, domFirstChild(n));
}

Node Node::lastChild() const {
    xmlNodePtr n = raw();
    Access a(n);
    return makeNode(tree_, domLastChild(n));
}

Node Node::previousSibling() const {
    xmlNodePtr n = raw();
    Access a(n);
    return hasSiblings(n) ? makeNode(tree_, n->prev) : Node();
}

Node Node::nextSibling() const {
    xmlNodePtr n = raw();
    Access a(n);
    return hasSiblings(n) ? makeNode(tree_, n->next) : Node();
}

// Moves this handle forward in place, without building a new one with its own hold on the group.
// Past the last sibling the handle becomes empty.
void Node::moveToNextSibling() {
    xmlNodePtr n = raw();
    Access a(n);
    xmlNodePtr next = hasSiblings(n) ? n->next : nullptr;
    if (!next) {
        *this = Node();
        return;
    }
    // A sibling stands in the same tree, so the group this handle holds keeps it alive too.
    if (next->_private != kExposed) Tree::exposeNode(tree_, next);
    node_ = next;
}

bool Node::hasChildNodes() const {
    xmlNodePtr n = raw();
    Access a(n);
    return domFirstChild(n) != nullptr;
}

NodeList Node::childNodes() const {
    xmlNodePtr n = raw();
    Access a(n);
    auto data = makePooled<ListData>();
    data->tree = tree_;
    // The list gets the parent and no copy of the children, unlike the lists made from a vector.
    data->parent = n;
    return makeList(std::move(data));
}

long Node::childCount() const {
    xmlNodePtr n = raw();
    Access a(n);
    xmlNodePtr c = domFirstChild(n);
    if (!c) return 0;
    // Up to the last child, which is known: an only child is counted without reading it, and
    // no walk reads the last one, so the walk that follows meets them first.
    const xmlNodePtr last = domLastChild(n);
    long count = 1;
    // With three children the count starts at 1, reaches 2 at the second and 3 at the third, where
    // c equals last and the loop ends.
    for (; c != last && c->next; c = c->next) ++count;
    return count;
}

NamedNodeMap Node::attributes() const {
    xmlNodePtr n = raw();
    Access a(n);
    if (n->type != XML_ELEMENT_NODE) return NamedNodeMap();
    auto data = makePooled<MapData>();
    data->tree = tree_;
    data->owner = n;
    data->kind = MapData::Kind::attributes;
    return Tree::map(std::move(data));
}

// --- Node: changes --------------------------------------------------------------------------

namespace {
// Includes the node itself, so that appending a node to itself is refused too. Otherwise the tree
// would gain a cycle and the walks over it would not end.
bool isAncestorOrSelf(xmlNodePtr candidate, xmlNodePtr node) {
    for (xmlNodePtr n = node; n; n = n->parent)
        if (n == candidate) return true;
    return false;
}

// The DOM's checks before newChild goes under parent (ignoring `replaced`, which leaves).
void checkChild(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr replaced) {
    switch (parent->type) {
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
    case XML_DOCUMENT_NODE:
    case XML_ATTRIBUTE_NODE: break;
    case XML_ENTITY_REF_NODE:
    case XML_ENTITY_DECL: throwDom(dom_code::noModificationAllowed, "The parent node is read-only");
    default: throwDom(dom_code::hierarchyRequest, "This node type cannot have children");
    }
    if (isNsProxy(parent)) throwDom(dom_code::hierarchyRequest, "This node type cannot have children");
    switch (child->type) {
    case XML_ATTRIBUTE_NODE:
    case XML_NAMESPACE_DECL:
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
    case XML_ENTITY_DECL:
    case XML_NOTATION_NODE:
        throwDom(dom_code::hierarchyRequest, std::string("A node of type ") + typeName(typeOf(child)) +
                                                 " cannot be inserted as a child");
    default: break;
    }
    if (child->type == XML_DOCUMENT_FRAG_NODE) {
        // A fragment is not inserted itself, so the rules are applied to its children one by one.
        for (xmlNodePtr c = child->children; c; c = c->next) checkChild(parent, c, replaced);
        return;
    }
    if (parent->type == XML_ATTRIBUTE_NODE) {
        if (child->type != XML_TEXT_NODE && child->type != XML_ENTITY_REF_NODE)
            throwDom(dom_code::hierarchyRequest, "An attribute can only hold text and entity references");
        return;
    }
    if (child->type == XML_DTD_NODE && parent->type != XML_DOCUMENT_NODE)
        throwDom(dom_code::hierarchyRequest, "A document type can only be a child of the document");
    if (parent->type == XML_DOCUMENT_NODE) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE ||
            child->type == XML_ENTITY_REF_NODE)
            throwDom(dom_code::hierarchyRequest, "This node type cannot be a child of the document");
        if (child->type == XML_ELEMENT_NODE || child->type == XML_DTD_NODE) {
            // The child is skipped so that the document element can be moved within its own
            // document, and the replaced node so that one root can take another's place.
            for (xmlNodePtr c = parent->children; c; c = c->next)
                if (c != child && c != replaced && c->type == child->type)
                    throwDom(dom_code::hierarchyRequest, child->type == XML_ELEMENT_NODE
                                                             ? "Only one top level element is allowed"
                                                             : "Only one document type is allowed");
        }
    }
    if (isAncestorOrSelf(child, parent))
        throwDom(dom_code::hierarchyRequest, "The new child is an ancestor of the parent");
}

// Nodes may move between documents of one threading kind only, because locking depends on that
// flag. Within one document there is nothing to compare.
void checkDocuments(xmlNodePtr parent, xmlNodePtr child) {
    if (parent->doc == child->doc) return;
    DocData* a = docDataOf(parent->doc);
    DocData* b = docDataOf(child->doc);
    if (a && b && a->freeThreaded != b->freeThreaded)
        throwDom(dom_code::wrongDocument, "The node belongs to a document of another kind");
}

// Takes a node out of where it is (keeping it in its group when it leaves a tree).
void unlinkForMove(xmlNodePtr n) {
    if (!n->parent) return;
    // Before the unlink, as unregisterIds reads the parent and inDocumentTree needs the path to
    // the document.
    if (inDocumentTree(n)) unregisterIds(n);
    if (n->parent->type == XML_ATTRIBUTE_NODE) {
        xmlNodePtr attr = n->parent;
        touch(attr);
        xmlUnlinkNode(n);
        return;
    }
    touch(n);
    xmlUnlinkNode(n);
}

// Links by hand because libxml2's own insert calls may merge neighbouring text nodes and free the
// one passed in, which a handle could still hold. n must be unlinked, and ref, if given, must be a
// child of parent.
void linkBefore(xmlNodePtr parent, xmlNodePtr n, xmlNodePtr ref) {
    n->parent = parent;
    if (ref) {
        n->next = ref;
        n->prev = ref->prev;
        if (ref->prev) ref->prev->next = n;
        else parent->children = n;
        ref->prev = n;
    } else {
        n->prev = parent->last;
        n->next = nullptr;
        if (parent->last) parent->last->next = n;
        else parent->children = n;
        parent->last = n;
    }
    if (n->type == XML_DTD_NODE && parent->type == XML_DOCUMENT_NODE)
        reinterpret_cast<xmlDocPtr>(parent)->intSubset = reinterpret_cast<xmlDtdPtr>(n);
}

// Moves one node (not a fragment) under parent before ref, across documents if need be.
void moveInto(const std::shared_ptr<Tree>& parentTree, const std::shared_ptr<Tree>& childTree, xmlNodePtr parent,
              xmlNodePtr n, xmlNodePtr ref) {
    // The steps depend on their order: unlink under the old document, merge and adopt, then link,
    // and only then IDs and namespaces, which look up through the new ancestors.
    unlinkForMove(n);
    if (n->doc != parent->doc) {
        // Merging puts both documents and their detached nodes under one owner, so neither can be
        // freed while a handle to the other remains. The parent's group is the one that survives.
        if (childTree && parentTree && childTree != parentTree) mergeGroups(parentTree, childTree);
        adoptSubtree(n, parent->doc);
    }
    linkBefore(parent, n, ref);
    // Only elements carry IDs and names with prefixes.
    if (n->type == XML_ELEMENT_NODE) {
        // A lone element has no attributes that could be IDs, so the climb to the document is
        // saved.
        if ((n->properties || n->children) && inDocumentTree(n)) registerIds(n);
        fixNamespaces(n);
    }
    touch(n);
    if (parent->type == XML_ATTRIBUTE_NODE && parent->parent && parent->doc) {
        auto* a = reinterpret_cast<xmlAttrPtr>(parent);
        if (a->atype == XML_ATTRIBUTE_ID) {
            xmlRemoveID(a->doc, a);
            if (inDocumentTree(parent)) {
                xmlAddID(nullptr, a->doc, xs(attrValue(a)), a);
                fitIdTable(a->doc);
            }
        }
    }
}

void insertNode(const std::shared_ptr<Tree>& parentTree, const std::shared_ptr<Tree>& childTree, xmlNodePtr parent,
                xmlNodePtr child, xmlNodePtr ref) {
    if (child->type == XML_DOCUMENT_FRAG_NODE) {
        while (xmlNodePtr c = child->children) moveInto(parentTree, childTree, parent, c, ref);
        touch(child);
        return;
    }
    moveInto(parentTree, childTree, parent, child, ref);
}
}  // namespace

Node Node::appendChild(const Node& newChild) { return insertBefore(newChild, Node()); }

// All checks come before the first change, so a refused insertion leaves both trees as they were.
Node Node::insertBefore(const Node& newChild, const Node& refChild) {
    xmlNodePtr parent = raw();
    xmlNodePtr child = newChild.raw();
    // An empty reference handle means append at the end, which is how appendChild uses this.
    xmlNodePtr ref = refChild.node_ ? refChild.raw() : nullptr;
    Access a(parent);
    requireWritable(parent);
    // The node also leaves its old parent, so that parent has to be writable as well.
    if (child->parent && child->type != XML_ATTRIBUTE_NODE) requireWritable(child->parent);
    checkDocuments(parent, child);
    if (ref && ref->parent != parent) throwDom(dom_code::notFound, "The reference node is not a child of this node");
    checkChild(parent, child, nullptr);
    // The node is already in place. Going on would unlink it and then try to link it before
    // itself.
    if (child == ref) return newChild;
    insertNode(tree_, newChild.tree_, parent, child, ref);
    if (parent->doc != child->doc) touch(parent);  // else counted with the child
    return newChild;
}

Node Node::replaceChild(const Node& newChild, const Node& oldChild) {
    xmlNodePtr parent = raw();
    xmlNodePtr child = newChild.raw();
    xmlNodePtr old = oldChild.raw();
    Access a(parent);
    if (parent->type == XML_ENTITY_REF_NODE) requireWritable(parent);  // its children are the entity's
    if (old->parent != parent || old->type == XML_ATTRIBUTE_NODE)
        throwDom(dom_code::notFound, "The node to replace is not a child of this node");
    requireWritable(parent);
    if (child->parent && child->type != XML_ATTRIBUTE_NODE) requireWritable(child->parent);
    checkDocuments(parent, child);
    // The old child is passed as the one leaving, so a document element can be replaced by another
    // without counting as a second root.
    checkChild(parent, child, old);
    if (child == old) return oldChild;
    // The new node goes in before the old one is taken out, so the old one marks the position,
    // also for a fragment with several children.
    insertNode(tree_, newChild.tree_, parent, child, old);
    if (inDocumentTree(old)) unregisterIds(old);
    xmlUnlinkNode(old);
    // The owner is looked up through the document, whose tree pointer mergeGroups keeps current;
    // tree_ may be a group that has since been emptied.
    keepDetached(docDataOfNode(old)->tree, old);
    touch(parent);
    return oldChild;
}

Node Node::removeChild(const Node& oldChild) {
    xmlNodePtr parent = raw();
    xmlNodePtr old = oldChild.raw();
    Access a(parent);
    if (parent->type == XML_ENTITY_REF_NODE) requireWritable(parent);  // its children are the entity's
    if (old->parent != parent || old->type == XML_ATTRIBUTE_NODE || isNsProxy(old))
        throwDom(dom_code::notFound, "The node to remove is not a child of this node");
    requireWritable(parent);
    unlinkForMove(old);
    // The caller's handle still points at the removed node, so the group keeps it and does not
    // free it.
    keepDetached(docDataOfNode(old)->tree, old);
    touch(parent);
    return oldChild;
}

// A copied document starts a group of its own; other copies join the group of the original and
// stand detached until inserted.
Node Node::cloneNode(bool deep) const {
    xmlNodePtr n = raw();
    Access a(n);
    DocData* data = docDataOfNode(n);
    if (isDocumentNode(n)) {
        auto tree = newTree();
        DocData* copy = newDocData(tree, data->freeThreaded);
        // The copy's IDs are registered from its tree when first asked for, not one by one
        // while copying (libxml2 would put them in a table that stops growing).
        auto* source = reinterpret_cast<xmlDocPtr>(n);
        void* ids = source->ids;
        // xmlCopyDoc registers IDs on the copy when the source has a table, so the table is hidden
        // for the call. It is put back before the failure check, so a throw cannot lose it.
        source->ids = nullptr;
        xmlDocPtr fresh = xmlCopyDoc(source, deep ? 1 : 0);
        source->ids = ids;
        if (!fresh) throwFailure("Out of memory while copying the document");
        // newDocData made a blank document; the copy takes its place and needs the back link set
        // on the next lines.
        xmlFreeDoc(copy->doc);
        copy->doc = fresh;
        fresh->_private = copy;
        copy->idsPending = fresh;
        copy->async = data->async;
        copy->validateOnParse = data->validateOnParse;
        copy->resolveExternals = data->resolveExternals;
        copy->preserveWhiteSpace = data->preserveWhiteSpace;
        copy->hasDeclaration = data->hasDeclaration;
        copy->xpath = data->xpath;
        copy->selectionNamespaces = data->selectionNamespaces;
        return Tree::document(tree, copy);
    }
    if (isNsProxy(n)) {
        xmlNsPtr ns = proxyNs(n);
        // The copied declaration belongs to no element, so the group holds it in looseNs and frees
        // it at the end.
        xmlNsPtr loose = xmlNewNs(nullptr, ns->href, ns->prefix);
        if (!loose) throwFailure("Out of memory while copying the attribute");
        data->tree->looseNs.push_back(loose);
        xmlNodePtr proxy = nsProxy(data->tree, nullptr, loose);
        // nsProxy takes the document from the element, and there is none here, so it is set by
        // hand.
        proxy->doc = n->doc;
        return makeNode(tree_, proxy);
    }
    xmlNodePtr copy = nullptr;
    switch (n->type) {
    case XML_ATTRIBUTE_NODE: {
        xmlAttrPtr attr = xmlCopyProp(nullptr, reinterpret_cast<xmlAttrPtr>(n));
        copy = reinterpret_cast<xmlNodePtr>(attr);
        if (attr && attr->ns) {
            // Keep the binding by a loose declaration until the copy is set on an element.
            xmlNsPtr loose = xmlNewNs(nullptr, attr->ns->href, attr->ns->prefix);
            data->tree->looseNs.push_back(loose);
            attr->ns = loose;
        }
        if (attr) xmlSetTreeDoc(reinterpret_cast<xmlNodePtr>(attr), n->doc);  // the value's text too
        break;
    }
    case XML_DTD_NODE: copy = reinterpret_cast<xmlNodePtr>(xmlCopyDtd(reinterpret_cast<xmlDtdPtr>(n))); break;
    case XML_ENTITY_DECL: throwDom(dom_code::notSupported, "An entity cannot be copied");
    case XML_NOTATION_NODE: throwDom(dom_code::notSupported, "A notation cannot be copied");
    // For libxml2, 1 copies the children too, while 2 copies just the attributes and namespaces.
    default: copy = xmlDocCopyNode(n, n->doc, deep ? 1 : 2); break;
    }
    if (!copy) throwFailure("Out of memory while copying the node");
    if (copy->type == XML_DTD_NODE) copy->doc = n->doc;
    if (copy->type == XML_ELEMENT_NODE) {
        // libxml2 declares on the copy the namespaces it uses from above the original; the copy
        // keeps those bindings by loose declarations instead, and only the attributes it had.
        xmlNsPtr* link = &copy->nsDef;
        // Steps over as many declarations as the original has; libxml2 appends its additions after
        // those. If the original has one and the copy three, the last two are moved to looseNs.
        for (xmlNsPtr own = n->nsDef; own && *link; own = own->next) link = &(*link)->next;
        while (xmlNsPtr extra = *link) {
            *link = extra->next;
            extra->next = nullptr;
            data->tree->looseNs.push_back(extra);
        }
    }
    // The copy has no parent yet, so the group owns it until it is inserted somewhere.
    keepDetached(data->tree, copy);
    return makeNode(tree_, copy);
}

namespace detail {
// These forwarders give detail callers named access to helpers that are local to this source file.
void setAttributeValue(xmlAttrPtr a, const std::string& value) { setAttrValue(a, value); }
xmlNodePtr realOf(xmlNodePtr n) { return realNode(n); }
xmlNodePtr domFirstChildOf(xmlNodePtr n) { return domFirstChild(n); }
std::string qualifiedNameOf(xmlNodePtr n) { return qualifiedName(n); }
int nodeTypeOf(xmlNodePtr n) { return typeOf(n); }
[[noreturn]] void throwWrongKind(xmlNodePtr n, const char* what) { wrongKind(n, what); }
}  // namespace detail

}  // namespace xmlservice

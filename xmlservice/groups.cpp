// Tree groups: the documents and the nodes taken out of them, kept alive together; merging
// and adoption across documents; namespace and notation proxies; the document lock; IDs and
// namespace repair after a move; the checks of writes.

#include <libxml/parser.h>
#include <libxml/entities.h>
#include <libxml/hash.h>
#include <libxml/valid.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <unordered_map>
#include <vector>

#include "xmlservice/detail/internal.h"

namespace xmlservice {

int domCodeOf(const Error& error) {
    long code = error.number - kDomErrorBase;
    return (code >= dom_code::indexSize && code <= dom_code::inuseAttribute) ? static_cast<int>(code) : 0;
}

namespace detail {

namespace {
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

void freeProxy(xmlNodePtr proxy) {
    xmlFree(const_cast<xmlChar*>(proxy->name));
    xmlFree(proxy);
}
}  // namespace

void throwDom(int code, const std::string& description) {
    throw Error(kDomErrorBase + code, description + " (" + domCodeName(code) + ")", kServiceSource);
}

void throwFailure(const std::string& description) { throw Error(kServiceFailure, description, kServiceSource); }

void throwOutOfMemory() { throw Error(7, "Out of memory", kServiceSource); }

// Frees a node that stands outside every tree, by its kind.
void freeDetached(xmlNodePtr node) {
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


DocData::DocData() {
    anchor.type = XML_DOCUMENT_NODE;
    anchor._private = this;
    anchor.name = reinterpret_cast<const xmlChar*>("#document");
    // Each document counts its changes of structure from a base of its own, so that a stamp
    // taken in one document never passes for one of another (a node may move between them).
    static std::atomic<std::uint64_t> documents{0};
    structure = (documents.fetch_add(1, std::memory_order_relaxed) + 1) << 32;
}

TreeGroup::~TreeGroup() {
    for (auto& [ns, proxy] : nsProxies) freeProxy(proxy);
    for (xmlNodePtr proxy : spareProxies) freeProxy(proxy);
    for (auto& [notation, proxy] : notationProxies) freeProxy(proxy);
    // Only roots still outside every tree are freed here; the rest go with their tree.
    std::vector<xmlNodePtr> roots;
    roots.reserve(detached.size());
    for (xmlNodePtr n : detached)
        if (n->parent == nullptr) roots.push_back(n);
    std::sort(roots.begin(), roots.end());  // a node detached twice is listed twice
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    for (xmlNodePtr n : roots) freeDetached(n);
    for (xmlNsPtr ns : looseNs) xmlFreeNs(ns);
    for (xmlDocPtr d : retired) xmlFreeDoc(d);
    for (auto& data : docs)
        if (data->doc) xmlFreeDoc(data->doc);
}

std::shared_ptr<TreeGroup> TreeGroup::root() {
    std::shared_ptr<TreeGroup> t = shared_from_this();
    while (t->forward) t = t->forward;
    return t;
}

Node TreeGroup::exposeNode(const std::shared_ptr<TreeGroup>& tree, xmlNodePtr node) {
    if (!node) return Node();
    if (node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE) {
        DocData* data = docDataOf(reinterpret_cast<xmlDocPtr>(node));
        if (!data) return Node();
        return Node(tree, &data->anchor);
    }
    markExposed(node);
    return Node(tree, node);
}

void markExposedSlow(xmlNodePtr node) {
    if (isNsProxy(node)) return;
    node->_private = kExposed;
    if (DocData* data = docDataOfNode(node); data && data->doc == node->doc) data->exposedCurrent = true;
}

Document TreeGroup::document(const std::shared_ptr<TreeGroup>& tree, DocData* data) {
    return Document(tree, &data->anchor);
}

NodeList TreeGroup::list(std::shared_ptr<ListData> data) {
    data->freeThreaded = data->tree && data->tree->freeThreaded;
    return NodeList(std::move(data));
}
NamedNodeMap TreeGroup::map(std::shared_ptr<MapData> data) { return NamedNodeMap(std::move(data)); }

Node makeNode(const std::shared_ptr<TreeGroup>& tree, xmlNodePtr node) { return TreeGroup::node(tree, node); }

NodeList makeList(std::shared_ptr<ListData> data) { return TreeGroup::list(std::move(data)); }

NodeList makeList(const std::shared_ptr<TreeGroup>& tree, std::vector<xmlNodePtr> nodes) {
    return makeList(tree, std::make_shared<const std::vector<xmlNodePtr>>(std::move(nodes)));
}

NodeList makeList(const std::shared_ptr<TreeGroup>& tree, std::shared_ptr<const std::vector<xmlNodePtr>> nodes) {
    auto data = makePooled<ListData>();
    data->tree = tree;
    if (!nodes->empty())
        if (DocData* d = docDataOfNode(nodes->front()); d && d->doc == nodes->front()->doc) d->exposedCurrent = true;
    data->nodes = std::move(nodes);
    return TreeGroup::list(std::move(data));
}

std::shared_ptr<TreeGroup> newTreeGroup() { return std::make_shared<TreeGroup>(); }

DocData* newDocData(const std::shared_ptr<TreeGroup>& tree, bool freeThreaded) {
    ensureInitialised();
    auto data = std::make_unique<DocData>();
    data->freeThreaded = freeThreaded;
    data->tree = tree.get();
    tree->freeThreaded = freeThreaded;
    data->doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    data->doc->_private = data.get();
    DocData* raw = data.get();
    tree->docs.push_back(std::move(data));
    return raw;
}

std::shared_ptr<TreeGroup> mergeGroups(const std::shared_ptr<TreeGroup>& a, const std::shared_ptr<TreeGroup>& b) {
    std::lock_guard lock(groupMutex());
    std::shared_ptr<TreeGroup> ra = a->root();
    std::shared_ptr<TreeGroup> rb = b->root();
    if (ra == rb) return ra;
    for (auto& d : rb->docs) {
        __atomic_store_n(&d->tree, ra.get(), __ATOMIC_RELEASE);  // read by calls looking for their lock
        ra->docs.push_back(std::move(d));
    }
    rb->docs.clear();
    ra->retired.insert(ra->retired.end(), rb->retired.begin(), rb->retired.end());
    rb->retired.clear();
    ra->detached.insert(ra->detached.end(), rb->detached.begin(), rb->detached.end());
    rb->detached.clear();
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
    rb->forward = ra;
    return ra;
}

void keepDetached(TreeGroup* tree, xmlNodePtr node) {
    tree->detached.push_back(node);
    // Entries that went back into a tree are dropped now and then, so the list stays small.
    static constexpr std::size_t kCompactAt = 256;
    if (tree->detached.size() >= kCompactAt && (tree->detached.size() & (tree->detached.size() - 1)) == 0) {
        auto& list = tree->detached;
        list.erase(std::remove_if(list.begin(), list.end(), [](xmlNodePtr n) { return n->parent != nullptr; }),
                   list.end());
    }
}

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
        if (n->children && n->type != XML_ENTITY_REF_NODE) {
            n = n->children;
            continue;
        }
        while (n && n != root && !n->next) n = n->parent;
        if (!n || n == root) break;
        n = n->next;
    }
    return false;
}

void dropSubtree(TreeGroup* tree, xmlNodePtr node) {
    if (subtreeExposed(node)) keepDetached(tree, node);
    else freeDetached(node);
}

xmlNodePtr nsProxy(TreeGroup* tree, xmlNodePtr element, xmlNsPtr ns) {
    auto it = tree->nsProxies.find(ns);
    if (it != tree->nsProxies.end()) {
        if (element) it->second->parent = element;
        return it->second;
    }
    std::string name = ns->prefix ? "xmlns:" + str(ns->prefix) : std::string("xmlns");
    auto* proxy = static_cast<xmlNodePtr>(xmlMalloc(sizeof(xmlNode)));
    if (!proxy) throwOutOfMemory();
    std::memset(proxy, 0, sizeof(xmlNode));
    proxy->type = XML_NAMESPACE_DECL;
    proxy->_private = ns;
    proxy->name = xmlStrdup(xs(name));
    if (!proxy->name) {
        xmlFree(proxy);
        throwOutOfMemory();
    }
    proxy->parent = element;
    proxy->doc = element ? element->doc : nullptr;
    tree->nsProxies.emplace(ns, proxy);
    if (element) {
        element->_private = kExposed;
        if (DocData* d = docDataOfNode(element); d && d->doc == element->doc) d->exposedCurrent = true;
    }
    return proxy;
}

xmlNodePtr notationProxy(TreeGroup* tree, xmlDocPtr doc, void* notation, const xmlChar* name) {
    auto it = tree->notationProxies.find(notation);
    if (it != tree->notationProxies.end()) return it->second;
    auto* proxy = static_cast<xmlNodePtr>(xmlMalloc(sizeof(xmlNode)));
    if (!proxy) throwOutOfMemory();
    std::memset(proxy, 0, sizeof(xmlNode));
    proxy->type = XML_NOTATION_NODE;
    proxy->psvi = notation;
    proxy->name = xmlStrdup(name);
    if (!proxy->name) {
        xmlFree(proxy);
        throwOutOfMemory();
    }
    proxy->doc = doc;
    tree->notationProxies.emplace(notation, proxy);
    return proxy;
}

// --- access ---------------------------------------------------------------------------------

namespace {
TreeGroup* groupOf(DocData* data) { return __atomic_load_n(&data->tree, __ATOMIC_ACQUIRE); }

// Locks the group the document stands in: it may be merged into another while the lock is
// awaited, and the lock is then that one's.
std::recursive_mutex* lockGroupOf(DocData* data) {
    for (;;) {
        TreeGroup* group = groupOf(data);
        group->mutex.lock();
        if (groupOf(data) == group) return &group->mutex;
        group->mutex.unlock();
    }
}
}  // namespace

xmlNodePtr handleTarget(xmlNodePtr node) {
    if (node->type != XML_DOCUMENT_NODE || static_cast<DocData*>(node->_private)->freeThreaded) return node;
    return realOf(node);
}

std::unique_lock<std::recursive_mutex> lockDocument(DocData* data) {
    if (!data->freeThreaded) return {};
    return std::unique_lock(*lockGroupOf(data), std::adopt_lock);
}

void Access::enter(DocData* data, xmlNodePtr node, xmlNodePtr* resolve) {
    if (data->freeThreaded) mutex_ = lockGroupOf(data);
    settle(data, node, resolve);
}

void Access::enter(DocData* data, DocData* other, xmlNodePtr& node) {
    const bool first = data && data->freeThreaded, second = other && other->freeThreaded;
    if (first && second) {
        // Both groups, the lower address first; again if either was merged meanwhile.
        for (;;) {
            TreeGroup* a = groupOf(data);
            TreeGroup* b = groupOf(other);
            if (std::less<TreeGroup*>()(b, a)) std::swap(a, b);
            a->mutex.lock();
            if (b != a) b->mutex.lock();
            if ((groupOf(data) == a || groupOf(data) == b) && (groupOf(other) == a || groupOf(other) == b)) {
                mutex_ = &a->mutex;
                if (b != a) second_ = &b->mutex;
                break;
            }
            if (b != a) b->mutex.unlock();
            a->mutex.unlock();
        }
    } else if (first || second) {
        mutex_ = lockGroupOf(first ? data : other);
    }
    if (data) settle(data, node, &node);
}

void Access::settle(DocData* data, xmlNodePtr node, xmlNodePtr* resolve) {
    // The node may have moved to another document of the group before the lock was had
    // (a move merges the groups first, so the lock held is that document's too).
    if (data->freeThreaded && node && node->type != XML_DOCUMENT_NODE)
        if (DocData* now = docDataOfNode(node)) data = now;
    if (data->pending) completePendingLoad(data);
    if (resolve && *resolve == &data->anchor) *resolve = reinterpret_cast<xmlNodePtr>(data->doc);
}

namespace {
// Bumps the counters and returns the change's record, cleared to a change nobody can follow.
ChangeRecord* recordChange(DocData* d) {
    ++d->mutations;
    ChangeRecord& r = d->changes[++d->structure % DocData::kChangeLog];
    r.stamp = d->structure;
    r.kind = ChangeRecord::Kind::unknown;
    r.elements = ChangeRecord::Elements::many;
    r.parent = r.node = r.ref = nullptr;
    r.name.clear();
    return &r;
}

// The elements of a small subtree, for the element lists: a larger one, or one that refers
// to an entity (whose content may hold elements), counts as many.
void describeElements(ChangeRecord& r, xmlNodePtr child) {
    constexpr int kLargest = 64;
    int seen = 0, elements = 0;
    xmlNodePtr n = child;
    while (n) {
        if (++seen > kLargest || n->type == XML_ENTITY_REF_NODE) return;
        if (n->type == XML_ELEMENT_NODE && ++elements > 1) return;
        if (n->type == XML_ELEMENT_NODE && n->children) {
            n = n->children;
            continue;
        }
        while (n != child && !n->next) n = n->parent;
        n = n == child ? nullptr : n->next;
    }
    r.elements = elements == 0 ? ChangeRecord::Elements::none : ChangeRecord::Elements::one;
    if (elements == 1) r.name = qualifiedNameOf(child);
}

void recordChild(ChangeRecord::Kind kind, xmlNodePtr parent, xmlNodePtr child, xmlNodePtr ref) {
    DocData* d = docDataOfNode(child);
    if (!d) return;
    const bool counted = parent && parent == d->countedParent && d->countedParentStamp == d->structure;
    ChangeRecord* r = recordChange(d);
    if (counted) {
        d->countedParentChildren += kind == ChangeRecord::Kind::inserted ? 1 : -1;
        d->countedParentStamp = d->structure;
    }
    if (!parent || parent->type == XML_ENTITY_REF_NODE) return;  // not a plain child list
    r->kind = kind;
    r->parent = parent;
    r->node = child;
    r->ref = ref;
    describeElements(*r, child);
}
}  // namespace

void touch(xmlNodePtr node) {
    if (DocData* d = docDataOfNode(node)) recordChange(d);
}

void touchInserted(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr ref) {
    recordChild(ChangeRecord::Kind::inserted, parent, child, ref);
}

void touchRemoved(xmlNodePtr child) { recordChild(ChangeRecord::Kind::removed, child->parent, child, nullptr); }

void touchAttributes(xmlNodePtr node) {
    if (DocData* d = docDataOfNode(node)) recordChange(d)->kind = ChangeRecord::Kind::attributes;
}

void touchContent(xmlNodePtr parent) {
    if (DocData* d = docDataOfNode(parent)) {
        ChangeRecord* r = recordChange(d);
        r->kind = ChangeRecord::Kind::content;
        r->parent = parent;
        r->elements = ChangeRecord::Elements::none;
    }
}

void touchData(xmlNodePtr node) {
    if (DocData* d = docDataOfNode(node)) ++d->mutations;
}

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
        writable = writable && n->type != XML_ENTITY_REF_NODE && n->type != XML_ENTITY_DECL && n->type != XML_DTD_NODE &&
                   n->type != XML_NAMESPACE_DECL;
    }
    if (!n) return false;
    const bool inTree = n->type != XML_DOCUMENT_NODE || reinterpret_cast<xmlDocPtr>(n) == node->doc;
    if (inTree && writable) notePlaced(d, start, steps);
    return inTree;
}

namespace {
// Calls f for every element of the subtree (iteratively).
template <typename F>
void forEachElement(xmlNodePtr root, F f) {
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

namespace {
// The buckets of a table for entries: from smallest, grown by a factor until they are as many.
std::size_t bucketsFor(std::size_t entries, std::size_t smallest, std::size_t factor) {
    std::size_t buckets = smallest;
    while (buckets < entries) buckets *= factor;
    return buckets;
}

// A libxml2 hash table of that many buckets (its size is an int), keyed without a dictionary.
xmlHashTablePtr newTable(std::size_t buckets) {
    return xmlHashCreate(static_cast<int>(std::min<std::size_t>(buckets, INT_MAX / 2)));
}
}  // namespace

std::string attributeValue(xmlAttrPtr a) {
    // Most attributes hold one text node, whose content is the value: read it as it stands,
    // without the joined copy that libxml2 makes of a list.
    if (xmlNodePtr c = a->children; c && !c->next && c->type == XML_TEXT_NODE) return str(c->content);
    return owners::takeXmlString(xmlNodeListGetString(a->doc, a->children, 1));
}

void makeIdTable(xmlDocPtr doc) {
    DocData* data = docDataOf(doc);
    if (!data || data->idsPending != doc) return;
    data->idsPending = nullptr;
    // What the tree holds is the truth: a table made meanwhile (by a validation, or by libxml2
    // for attributes set since) is replaced.
    std::vector<xmlAttrPtr> ids;
    forEachElement(reinterpret_cast<xmlNodePtr>(doc), [&](xmlNodePtr e) {
        for (xmlAttrPtr a = e->properties; a; a = a->next)
            if (a->atype == XML_ATTRIBUTE_ID || xmlIsID(doc, e, a)) ids.push_back(a);
    });
    if (doc->ids) xmlFreeIDTable(static_cast<xmlIDTablePtr>(doc->ids));
    const std::size_t buckets = bucketsFor(ids.size(), 32, 2);
    doc->ids = newTable(buckets);
    data->idFit = {doc->ids, buckets};
    // In document order, so that of two equal values the first holds the ID, as a parse has it.
    for (xmlAttrPtr a : ids) xmlAddID(nullptr, doc, xs(attributeValue(a)), a);
}

int validateDocument(xmlValidCtxtPtr vctxt, xmlDocPtr doc, const std::function<bool()>& late) {
    // The steps of libxml2's whole-document validation, with three differences:
    // - the declarations of the internal subset are checked first, in their order, as a
    //   validating parse checks each one as it reads it (two ID attributes of one element type,
    //   a name twice in mixed content);
    // - an attribute is checked by the value the DOM reads, its entity references replaced,
    //   where libxml2's walk would check the reference as written;
    // - the ID and IDREF tables are made first at the document's size. libxml2's own start
    //   with 256 buckets, stop growing at 16,384 and put every value in the document's
    //   dictionary, which stops growing too: past a few hundred thousand IDs each new one
    //   walked chains that grow with the document.
    std::size_t elements = 0;
    forEachElement(reinterpret_cast<xmlNodePtr>(doc), [&](xmlNodePtr) { ++elements; });
    const std::size_t buckets = bucketsFor(elements, 256, 2);
    if (doc->ids) xmlFreeIDTable(static_cast<xmlIDTablePtr>(doc->ids));
    if (doc->refs) xmlFreeRefTable(static_cast<xmlRefTablePtr>(doc->refs));
    doc->ids = newTable(buckets);
    doc->refs = newTable(buckets);
    int ok = 1;
    // Asked every so many declarations, elements and attributes: a long validation stops at
    // the load's deadline.
    std::size_t steps = 0;
    bool stopped = false;
    auto due = [&] { return stopped || (late && (++steps & 1023) == 0 && (stopped = late())); };
    if (xmlDtdPtr dtd = doc->intSubset)
        for (xmlNodePtr d = dtd->children; d; d = d->next) {
            if (due()) return 0;
            if (d->type == XML_ELEMENT_DECL)
                ok &= xmlValidateElementDecl(vctxt, doc, reinterpret_cast<xmlElementPtr>(d));
            else if (d->type == XML_ATTRIBUTE_DECL)
                ok &= xmlValidateAttributeDecl(vctxt, doc, reinterpret_cast<xmlAttributePtr>(d));
        }
    ok &= xmlValidateDtdFinal(vctxt, doc);
    if (!xmlValidateRoot(vctxt, doc)) return 0;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (!root) return 0;
    forEachElement(root, [&](xmlNodePtr e) {
        if (due()) return;
        ok &= xmlValidateOneElement(vctxt, doc, e);
        for (xmlAttrPtr a = e->properties; a && !due(); a = a->next)
            ok &= xmlValidateOneAttribute(vctxt, doc, e, a, xs(attributeValue(a)));
        for (xmlNsPtr ns = e->nsDef; ns; ns = ns->next)
            ok &= xmlValidateOneNamespace(vctxt, doc, e, e->ns ? e->ns->prefix : nullptr, ns, ns->href);
    });
    if (stopped) return 0;
    ok &= xmlValidateDocumentFinal(vctxt, doc);
    return ok;
}

void fitIdTable(xmlDocPtr doc, IdTableFit& fit) {
    auto* ids = static_cast<xmlHashTablePtr>(doc->ids);
    if (!ids) return;
    // A table libxml2 made starts at 256 buckets and may have grown to its limit: treat it as
    // the smaller, so that it is replaced as soon as it holds more than a few hundred IDs.
    if (fit.table != ids) fit = {ids, 256};
    const auto count = static_cast<std::size_t>(std::max(0, xmlHashSize(ids)));
    if (count <= 2 * fit.buckets) return;
    const std::size_t buckets = bucketsFor(count, fit.buckets, 8);
    xmlHashTablePtr larger = newTable(buckets);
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

void registerIds(xmlNodePtr root) {
    xmlDocPtr doc = root->doc;
    if (!doc) return;
    if (root->type == XML_ELEMENT_NODE && !root->properties && !root->children) return;  // nothing to register
    DocData* data = docDataOf(doc);
    if (data && data->idsPending == doc) return;  // the table is made from the tree when asked for
    // A whole tree coming into a document that holds no IDs: the same, rather than one by one.
    if (data && root->parent == reinterpret_cast<xmlNodePtr>(doc) &&
        (!doc->ids || xmlHashSize(static_cast<xmlHashTablePtr>(doc->ids)) == 0)) {
        data->idsPending = doc;
        return;
    }
    forEachElement(root, [&](xmlNodePtr e) {
        for (xmlAttrPtr a = e->properties; a; a = a->next) {
            if (a->atype != XML_ATTRIBUTE_ID && !xmlIsID(doc, e, a)) continue;
            std::string value = attributeValue(a);
            xmlAttrPtr existing = xmlGetID(doc, xs(value));
            if (existing == a) continue;
            if (existing && inDocumentTree(reinterpret_cast<xmlNodePtr>(existing))) continue;
            if (existing) xmlRemoveID(doc, existing);
            xmlAddID(nullptr, doc, xs(value), a);
        }
    });
    fitIdTable(doc);
}

void unregisterIds(xmlNodePtr root) {
    xmlDocPtr doc = root->doc;
    if (!doc || !doc->ids) return;
    DocData* data = docDataOf(doc);
    if (data && data->idsPending == doc) return;
    // The document element leaving takes every ID of the tree with it: the table goes at once.
    if (root->type == XML_ELEMENT_NODE && root->parent == reinterpret_cast<xmlNodePtr>(doc)) {
        xmlFreeIDTable(static_cast<xmlIDTablePtr>(doc->ids));
        doc->ids = nullptr;
        if (data) data->idFit = {};
        return;
    }
    forEachElement(root, [&](xmlNodePtr e) {
        for (xmlAttrPtr a = e->properties; a; a = a->next)
            if (a->atype == XML_ATTRIBUTE_ID) xmlRemoveID(doc, a);
    });
}

namespace {
// The declarations in scope along one walk of a subtree, so that a name's prefix is looked up
// in the walk's own record rather than by a search up through every ancestor: a deep subtree
// moved whole (the root of a deeply nested document into a new one) is then repaired in one
// pass, not in a pass times its depth. Answers as xmlSearchNs does on the element being fixed.
class NsScope {
public:
    explicit NsScope(xmlNodePtr root) : above_(root->parent) {}
    // The element whose names are fixed next; its ancestors below the root were entered.
    void visit(xmlNodePtr element) { current_ = element; }
    // After its names were fixed: the element's declarations (and its own namespace, which
    // xmlSearchNs also takes from an ancestor) are in scope for its descendants.
    void enter(xmlNodePtr element) {
        const std::size_t mark = pushed_.size();
        if (element->ns) push(element->ns);
        std::vector<xmlNsPtr> declarations;
        for (xmlNsPtr ns = element->nsDef; ns; ns = ns->next) declarations.push_back(ns);
        for (auto it = declarations.rbegin(); it != declarations.rend(); ++it) push(*it);  // the first wins
        entered_.push_back({element, mark});
    }
    void leave(xmlNodePtr element) {
        if (entered_.empty() || entered_.back().first != element) return;
        const std::size_t mark = entered_.back().second;
        entered_.pop_back();
        while (pushed_.size() > mark) {
            byPrefix_[key(pushed_.back()->prefix)].pop_back();
            pushed_.pop_back();
        }
    }
    // Whether this record answers for a search from node.
    bool answers(xmlNodePtr node) const { return node == current_; }
    xmlNsPtr search(xmlDocPtr doc, const xmlChar* prefix) {
        for (xmlNsPtr ns = current_->nsDef; ns; ns = ns->next)
            if (ns->href && matches(ns->prefix, prefix)) return ns;
        const auto it = byPrefix_.find(key(prefix));
        if (it != byPrefix_.end() && !it->second.empty()) return it->second.back();
        // Above the subtree nothing changes during the walk: searched once per prefix.
        const auto [at, added] = outside_.try_emplace(key(prefix), nullptr);
        if (added && above_) at->second = xmlSearchNs(doc, above_, prefix);
        return at->second;
    }

private:
    static std::string key(const xmlChar* prefix) { return prefix ? ":" + str(prefix) : std::string(); }
    static bool matches(const xmlChar* a, const xmlChar* b) { return (!a && !b) || (a && b && xmlStrEqual(a, b)); }
    void push(xmlNsPtr ns) {
        if (!ns->href) return;
        byPrefix_[key(ns->prefix)].push_back(ns);
        pushed_.push_back(ns);
    }

    xmlNodePtr above_;
    xmlNodePtr current_ = nullptr;
    std::unordered_map<std::string, std::vector<xmlNsPtr>> byPrefix_;
    std::vector<xmlNsPtr> pushed_;
    std::vector<std::pair<xmlNodePtr, std::size_t>> entered_;
    std::unordered_map<std::string, xmlNsPtr> outside_;
};

// The walk in progress on this thread, if any (documents on other threads walk their own).
thread_local NsScope* activeScope = nullptr;

xmlNsPtr searchNs(xmlDocPtr doc, xmlNodePtr node, const xmlChar* prefix) {
    if (activeScope && activeScope->answers(node) && !(prefix && xmlStrEqual(prefix, xs("xml"))))
        return activeScope->search(doc, prefix);
    return xmlSearchNs(doc, node, prefix);
}

// Points a name that uses a declaration out of its scope at one in scope, declaring it on
// the element itself when nothing in scope binds the prefix to that namespace.
void repairNamespace(xmlNodePtr holder, xmlNodePtr element) {
    xmlNsPtr ns = holder->ns;
    if (ns->prefix && xmlStrEqual(ns->prefix, reinterpret_cast<const xmlChar*>("xml"))) {
        holder->ns = xmlSearchNs(element->doc, element, ns->prefix);  // the document's own xml binding
        return;
    }
    xmlNsPtr found = searchNs(element->doc, element, ns->prefix);
    if (found == ns) return;
    if (found && xmlStrEqual(found->href, ns->href)) {
        holder->ns = found;
        return;
    }
    bool isAttribute = holder->type == XML_ATTRIBUTE_NODE;
    xmlNsPtr declared = (ns->prefix || !isAttribute) ? xmlNewNs(element, ns->href, ns->prefix) : nullptr;
    // The prefix is taken on this element (or an attribute needs one): choose a free prefix.
    for (int i = 0; !declared && i < 1000; ++i) {
        std::string prefix = (ns->prefix ? str(ns->prefix) : std::string("ns")) + std::to_string(i);
        if (!searchNs(element->doc, element, xs(prefix))) declared = xmlNewNs(element, ns->href, xs(prefix));
    }
    if (declared) holder->ns = declared;
}

void fixName(xmlNodePtr holder, xmlNodePtr scope) {
    if (holder->ns) {
        repairNamespace(holder, scope);
        return;
    }
    const xmlChar* colon = xmlStrchr(holder->name, ':');
    if (!colon) return;
    std::string prefix(reinterpret_cast<const char*>(holder->name), colon - holder->name);
    if (prefix == "xmlns") return;
    if (xmlNsPtr ns = searchNs(scope->doc, scope, xs(prefix))) {
        // Without allocating (the insertion is linked already and cannot fail halfway): the
        // factories put a prefixed name's local part in the dictionary beforehand.
        xmlDictPtr dict = holder->doc ? holder->doc->dict : nullptr;
        if (dict && xmlDictOwns(dict, holder->name)) {
            const xmlChar* local = xmlDictLookup(dict, colon + 1, -1);
            if (!local) return;
            holder->name = local;
        } else {
            auto* name = const_cast<xmlChar*>(holder->name);
            std::memmove(name, colon + 1, static_cast<std::size_t>(xmlStrlen(colon + 1)) + 1);
        }
        holder->ns = ns;
    }
}

// The names of one element and of its attributes.
void fixNamesOf(xmlNodePtr e) {
    fixName(e, e);
    for (xmlAttrPtr a = e->properties; a; a = a->next) fixName(reinterpret_cast<xmlNodePtr>(a), e);
}

// Whether a name is written with the prefix (nullptr: none): bound by its namespace's prefix,
// or unbound and spelled "prefix:local".
bool hasPrefix(xmlNodePtr holder, const xmlChar* prefix) {
    if (holder->ns) return xmlStrEqual(holder->ns->prefix, prefix) || (!holder->ns->prefix && !prefix);
    if (!prefix) return false;
    const xmlChar* colon = xmlStrchr(holder->name, ':');
    return colon && xmlStrncmp(holder->name, prefix, static_cast<int>(colon - holder->name)) == 0 &&
           xmlStrlen(prefix) == colon - holder->name;
}
}  // namespace

void fixNamespacesOfPrefix(xmlNodePtr root, const xmlChar* prefix) {
    forEachElement(root, [prefix](xmlNodePtr e) {
        if (hasPrefix(e, prefix)) fixName(e, e);
        for (xmlAttrPtr a = e->properties; a; a = a->next)
            if (hasPrefix(reinterpret_cast<xmlNodePtr>(a), prefix)) fixName(reinterpret_cast<xmlNodePtr>(a), e);
    });
}

void fixNamespaces(xmlNodePtr root) {
    if (root->type == XML_ELEMENT_NODE && !root->children && !root->properties) {
        fixName(root, root);  // a lone element, the usual case when building
        return;
    }
    forEachElement(root, fixNamesOf);
}

namespace {
bool isFreeThreaded(xmlDocPtr doc) {
    DocData* data = docDataOf(doc);
    return data && data->freeThreaded;
}

// Re-homes one string of a node moving from one document's dictionary to another's.
const xmlChar* rehome(const xmlChar* s, xmlDictPtr from, xmlDictPtr to, bool name) {
    if (!s || !from || from == to || !xmlDictOwns(from, s)) return s;
    if (name && to) return xmlDictLookup(to, s, -1);
    return xmlStrdup(s);
}

void adoptOne(xmlNodePtr n, xmlDocPtr target, xmlDictPtr from, xmlDictPtr to) {
    if (n->type != XML_TEXT_NODE && n->type != XML_COMMENT_NODE)  // their names are static
        n->name = rehome(n->name, from, to, true);
    if (n->type != XML_ELEMENT_NODE && n->type != XML_ENTITY_REF_NODE && n->type != XML_ATTRIBUTE_NODE)
        n->content = const_cast<xmlChar*>(rehome(n->content, from, to, false));  // a shared dictionary keeps owning it
    __atomic_store_n(&n->doc, target, __ATOMIC_RELEASE);  // read by calls looking for their lock
    if (n->type == XML_ENTITY_REF_NODE) {
        xmlEntityPtr ent = xmlGetDocEntity(target, n->name);
        n->children = n->last = reinterpret_cast<xmlNodePtr>(ent);
    }
}
}  // namespace

void adoptSubtree(xmlNodePtr root, xmlDocPtr target, bool fixNames) {
    xmlDocPtr source = root->doc;
    if (source == target) return;
    if (source && inDocumentTree(root)) unregisterIds(root);
    else if (source && source->ids) unregisterIds(root);
    xmlDictPtr from = source ? source->dict : nullptr;
    // A document without a dictionary holds only strings of its own, so it may take the
    // source's: the names then move as they are, instead of a copy of each being made (and
    // freed again) for every node. Not for free-threaded documents, whose calls may run on
    // several threads at once, each under its own document's lock.
    if (from && !target->dict && !isFreeThreaded(source) && !isFreeThreaded(target)) {
        xmlDictReference(from);
        target->dict = from;
    }
    xmlDictPtr to = target->dict;
    std::optional<NsScope> scope;
    if (fixNames) scope.emplace(root);
    struct Active {
        NsScope* previous = activeScope;
        explicit Active(NsScope* scope) {
            if (scope) activeScope = scope;
        }
        ~Active() { activeScope = previous; }
    } active(scope ? &*scope : nullptr);
    xmlNodePtr n = root;
    while (n) {
        adoptOne(n, target, from, to);
        if (n->type == XML_ELEMENT_NODE) {
            for (xmlAttrPtr a = n->properties; a; a = a->next) {
                adoptOne(reinterpret_cast<xmlNodePtr>(a), target, from, to);
                a->atype = static_cast<xmlAttributeType>(0);
                for (xmlNodePtr c = a->children; c; c = c->next) adoptOne(c, target, from, to);
            }
            // In the same pass, so that a large tree is read once, not twice. Ancestors come
            // first, as in fixNamespaces.
            if (scope) {
                scope->visit(n);
                fixNamesOf(n);
                scope->enter(n);
            }
        }
        if (n->type == XML_ATTRIBUTE_NODE) {
            for (xmlNodePtr c = n->children; c; c = c->next) adoptOne(c, target, from, to);
        } else if (n->children && n->type != XML_ENTITY_REF_NODE) {
            n = n->children;
            continue;
        }
        // n is done, and so is each parent left on the way up.
        if (scope) scope->leave(n);
        while (n && n != root && !n->next) {
            n = n->parent;
            if (scope && n) scope->leave(n);
        }
        if (!n || n == root) break;
        n = n->next;
    }
    if (DocData* d = docDataOf(target)) d->exposedCurrent = true;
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

}  // namespace detail

}  // namespace xmlservice

// Tree groups: the documents and the nodes taken out of them, kept alive together; the handle
// factories; merging groups; namespace and notation proxies.

#include <libxml/tree.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "xmlservice/detail/document_state.h"
#include "xmlservice/detail/errors.h"
#include "xmlservice/detail/lists.h"
#include "xmlservice/detail/loading.h"
#include "xmlservice/detail/pool.h"
#include "xmlservice/detail/private_fields.h"
#include "xmlservice/detail/strings.h"
#include "xmlservice/detail/tree_groups.h"

namespace xmlservice::detail {

namespace {
std::mutex& groupMutex() {
    static std::mutex m;
    return m;
}

void freeProxy(xmlNodePtr proxy) {
    xmlFree(const_cast<xmlChar*>(proxy->name));
    xmlFree(proxy);
}
}  // namespace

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
    setDocData(anchor, this);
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
    setExposed(node);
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
    setDocData(data->doc, data.get());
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
        if (isExposed(n)) return true;
        if (n->type == XML_ELEMENT_NODE) {
            if (n->nsDef) return true;  // its declarations may be shown as attribute nodes
            for (xmlAttrPtr a = n->properties; a; a = a->next) {
                if (isExposed(a)) return true;
                for (xmlNodePtr c = a->children; c; c = c->next)
                    if (isExposed(c)) return true;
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
    setProxyNs(proxy, ns);
    proxy->name = xmlStrdup(xs(name));
    if (!proxy->name) {
        xmlFree(proxy);
        throwOutOfMemory();
    }
    proxy->parent = element;
    proxy->doc = element ? element->doc : nullptr;
    tree->nsProxies.emplace(ns, proxy);
    if (element) {
        setExposed(element);
        if (DocData* d = docDataOfNode(element); d && d->doc == element->doc) d->exposedCurrent = true;
    }
    return proxy;
}

xmlNodePtr notationProxy(TreeGroup* tree, xmlDocPtr doc, xmlNotationPtr notation, const xmlChar* name) {
    auto it = tree->notationProxies.find(notation);
    if (it != tree->notationProxies.end()) return it->second;
    auto* proxy = static_cast<xmlNodePtr>(xmlMalloc(sizeof(xmlNode)));
    if (!proxy) throwOutOfMemory();
    std::memset(proxy, 0, sizeof(xmlNode));
    proxy->type = XML_NOTATION_NODE;
    setProxyNotation(proxy, notation);
    proxy->name = xmlStrdup(name);
    if (!proxy->name) {
        xmlFree(proxy);
        throwOutOfMemory();
    }
    proxy->doc = doc;
    tree->notationProxies.emplace(notation, proxy);
    return proxy;
}

}  // namespace xmlservice::detail

// Named node maps: an element's attributes (namespace declarations first), a document type's
// entities and notations.

#include <libxml/hash.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "xmlservice/detail/access.h"
#include "xmlservice/detail/document_state.h"
#include "xmlservice/detail/errors.h"
#include "xmlservice/detail/lists.h"
#include "xmlservice/detail/nodes.h"
#include "xmlservice/detail/tree_groups.h"

namespace xmlservice {

using namespace detail;

namespace {
std::uint64_t stampOf(xmlNodePtr n) {
    DocData* d = docDataOfNode(n);
    return d ? d->structure : 0;
}

void requireMap(const std::shared_ptr<MapData>& data) {
    if (!data) throwObjectNotSet(kServiceSource);
}

// The entity declarations of a document type in order (internal subset, then external).
std::vector<xmlNodePtr> entityNodes(xmlNodePtr dtdNode) {
    std::vector<xmlNodePtr> out;
    std::unordered_set<std::string_view> names;  // the first declaration of a name holds
    auto add = [&](xmlDtdPtr dtd) {
        if (!dtd) return;
        for (xmlNodePtr c = dtd->children; c; c = c->next) {
            if (c->type != XML_ENTITY_DECL) continue;
            if (names.insert(reinterpret_cast<const char*>(c->name)).second) out.push_back(c);
        }
    };
    auto* dtd = reinterpret_cast<xmlDtdPtr>(dtdNode);
    add(dtd);
    if (dtd->doc && dtd->doc->intSubset == dtd && dtd->doc->extSubset != dtd) add(dtd->doc->extSubset);
    return out;
}

// The items of a map in order: namespace declarations first, then attributes.
std::vector<xmlNodePtr> mapItems(const MapData& data) {
    std::vector<xmlNodePtr> out;
    switch (data.kind) {
    case MapData::Kind::attributes: {
        TreeGroup* tree = docDataOfNode(data.owner)->tree;
        for (xmlNsPtr ns = data.owner->nsDef; ns; ns = ns->next) out.push_back(nsProxy(tree, data.owner, ns));
        for (xmlAttrPtr a = data.owner->properties; a; a = a->next) out.push_back(reinterpret_cast<xmlNodePtr>(a));
        break;
    }
    case MapData::Kind::entities: out = entityNodes(data.owner); break;
    case MapData::Kind::notations: {
        // libxml2 keeps notations in a table of the DTD, not as nodes: shown through proxies.
        auto* dtd = reinterpret_cast<xmlDtdPtr>(data.owner);
        TreeGroup* tree = docDataOfNode(data.owner) ? docDataOfNode(data.owner)->tree : data.tree.get();
        std::vector<xmlNotationPtr> notations;
        for (xmlDtdPtr d : {dtd, dtd->doc && dtd->doc->extSubset != dtd ? dtd->doc->extSubset : nullptr}) {
            if (!d || !d->notations) continue;
            xmlHashScan(
                static_cast<xmlHashTablePtr>(d->notations),
                [](void* payload, void* user, const xmlChar*) {
                    static_cast<std::vector<xmlNotationPtr>*>(user)->push_back(static_cast<xmlNotationPtr>(payload));
                },
                &notations);
        }
        std::sort(notations.begin(), notations.end(),
                  [](xmlNotationPtr a, xmlNotationPtr b) { return xmlStrcmp(a->name, b->name) < 0; });
        for (xmlNotationPtr n : notations) out.push_back(notationProxy(tree, dtd->doc, n, n->name));
        break;
    }
    }
    return out;
}

// The items of a document type's map, made once for each state of the document's structure:
// reading the map by index would otherwise list every declaration at each read.
const std::vector<xmlNodePtr>& declarationItems(const MapData& data) {
    const DocData* doc = docDataOfNode(data.owner);
    if (!doc || data.itemsDoc != doc || data.itemsStamp != doc->structure) {
        data.items = mapItems(data);
        data.itemsDoc = doc;
        data.itemsStamp = doc ? doc->structure : ~std::uint64_t{0};
    }
    return data.items;
}
}  // namespace

long NamedNodeMap::length() const {
    requireMap(data_);
    Access a(data_->owner);
    if (data_->kind == MapData::Kind::attributes) {
        long count = 0;
        for (xmlNsPtr ns = data_->owner->nsDef; ns; ns = ns->next) ++count;
        for (xmlAttrPtr at = data_->owner->properties; at; at = at->next) ++count;
        return count;
    }
    return static_cast<long>(declarationItems(*data_).size());
}

Node NamedNodeMap::item(long index) const {
    requireMap(data_);
    Access a(data_->owner);
    if (index < 0) return Node();
    if (data_->kind == MapData::Kind::attributes) {
        // Walked in place: namespace declarations first, then attributes, as mapItems
        // lists them, without making the whole list (and a proxy per declaration) each time.
        const MapData& d = *data_;
        xmlNodePtr owner = d.owner;
        long declarations = 0;
        for (xmlNsPtr ns = owner->nsDef; ns; ns = ns->next, ++declarations)
            if (declarations == index) return makeNode(d.tree, nsProxy(docDataOfNode(owner)->tree, owner, ns));
        long at = 0;
        xmlAttrPtr attribute = owner->properties;
        const bool known = docDataOfNode(owner) != nullptr;
        const std::uint64_t stamp = stampOf(owner);
        if (known && d.stamp == stamp && d.cachedAttribute && d.cachedAttribute->parent == owner &&
            declarations + d.cachedIndex <= index) {
            at = d.cachedIndex;
            attribute = d.cachedAttribute;
        }
        for (; attribute && declarations + at < index; attribute = attribute->next) ++at;
        if (!attribute) return Node();
        d.stamp = known ? stamp : ~std::uint64_t{0};
        d.cachedIndex = at;
        d.cachedAttribute = attribute;
        return makeNode(d.tree, reinterpret_cast<xmlNodePtr>(attribute));
    }
    const auto& items = declarationItems(*data_);
    if (index >= static_cast<long>(items.size())) return Node();
    return makeNode(data_->tree, items[static_cast<std::size_t>(index)]);
}

Node NamedNodeMap::getNamedItem(const std::string& name) const {
    requireMap(data_);
    Access a(data_->owner);
    auto find = [&](const std::vector<xmlNodePtr>& items) {
        for (xmlNodePtr n : items)
            if (qualifiedNameOf(n) == name) return makeNode(data_->tree, n);
        return Node();
    };
    return data_->kind == MapData::Kind::attributes ? find(mapItems(*data_)) : find(declarationItems(*data_));
}

Node NamedNodeMap::setNamedItem(const Node& node) {
    requireMap(data_);
    if (data_->kind != MapData::Kind::attributes)
        throwDom(dom_code::noModificationAllowed, "The entities and notations of a document type are read-only");
    Node element = makeNode(data_->tree, data_->owner);
    return element.setAttributeNode(node);
}

Node NamedNodeMap::removeNamedItem(const std::string& name) {
    requireMap(data_);
    if (data_->kind != MapData::Kind::attributes)
        throwDom(dom_code::noModificationAllowed, "The entities and notations of a document type are read-only");
    Node element = makeNode(data_->tree, data_->owner);
    Node item = getNamedItem(name);
    if (item.isNull()) throwDom(dom_code::notFound, "The map has no item named '" + name + "'");
    return element.removeAttributeNode(item);
}

}  // namespace xmlservice

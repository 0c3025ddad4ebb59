// The ID tables of documents: made from the tree at its size when first asked for, moved into
// a larger table when they outgrow theirs, and kept up to date as subtrees come and go.

#include <libxml/hash.h>
#include <libxml/tree.h>
#include <libxml/valid.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "xmlservice/detail/document_state.h"
#include "xmlservice/detail/ids.h"
#include "xmlservice/detail/nodes.h"
#include "xmlservice/detail/private_fields.h"
#include "xmlservice/detail/strings.h"
#include "xmlservice/detail/walks.h"
#include "xmlservice/detail/write_checks.h"

namespace xmlservice::detail {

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
    xmlHashScan(
        ids,
        [](void* payload, void* user, const xmlChar* name) {
            auto* m = static_cast<Move*>(user);
            if (xmlHashAddEntry(m->to, name, payload) != 0) *m->ok = false;
        },
        &move);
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

}  // namespace xmlservice::detail

// Adoption: a subtree moved into another libxml2 document (names re-homed in its dictionary,
// IDs, entity references, and its namespaces repaired in the same walk).

#include <libxml/entities.h>
#include <libxml/tree.h>

#include <optional>

#include "xmlservice/detail/adoption.h"
#include "xmlservice/detail/document_state.h"
#include "xmlservice/detail/ids.h"
#include "xmlservice/detail/namespaces.h"
#include "xmlservice/detail/private_fields.h"
#include "xmlservice/detail/write_checks.h"

namespace xmlservice::detail {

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
    __atomic_store_n(&n->doc, target, __ATOMIC_RELEASE);                         // read by calls looking for their lock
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
    const ActiveNsScope active(scope ? &*scope : nullptr);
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

}  // namespace xmlservice::detail

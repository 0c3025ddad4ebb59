// The counters and change records that every edit leaves in its document, for the live lists.

#include <libxml/tree.h>

#include "xmlservice/detail/changes.h"
#include "xmlservice/detail/document_state.h"
#include "xmlservice/detail/nodes.h"

namespace xmlservice::detail {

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

}  // namespace xmlservice::detail

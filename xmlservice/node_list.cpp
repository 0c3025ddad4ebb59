// Node lists: fixed selections, and the live lists of a node's children and of the elements
// of one name, which follow the document's change records instead of collecting again.

#include <libxml/tree.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "xmlservice/detail/access.h"
#include "xmlservice/detail/changes.h"
#include "xmlservice/detail/document_state.h"
#include "xmlservice/detail/errors.h"
#include "xmlservice/detail/list_items.h"
#include "xmlservice/detail/lists.h"
#include "xmlservice/detail/nodes.h"
#include "xmlservice/detail/tree_groups.h"
#include "xmlservice/detail/walks.h"

namespace xmlservice {

using namespace detail;

namespace {
void requireList(const std::shared_ptr<ListData>& data) {
    if (!data) throwObjectNotSet(kServiceSource);
}
}  // namespace

namespace {
// A read this far from the last one (or from the first item) walks the siblings; a longer
// jump takes the items in order once, so that reading backward or at random stays cheap.
constexpr long kLongestWalk = 16;

// Where node stands in a list's items, looked for first around the last item read (a walk
// that changes the child it just read) and at the end, or npos.
std::size_t findItem(const ListData& data, xmlNodePtr node) {
    const ListItems& items = data.items;
    const long size = static_cast<long>(items.size());
    for (long i : {data.lastRead, data.lastRead - 1, data.lastRead + 1, size - 1})
        if (i >= 0 && i < size && items[static_cast<std::size_t>(i)] == node) return static_cast<std::size_t>(i);
    return items.find(node);
}

// Follows an element of an element list's name, without elements below it, put into the
// document or taken out of it: it is found in the items, or its place among them is that of
// the first listed element after it. latest tells that no change followed this one, so that
// the tree stands as the change left it.
bool followElement(const ListData& data, const ChangeRecord& change, const ChangeRecord* next, bool latest,
                   bool& usedNext) {
    using Kind = ChangeRecord::Kind;
    ListItems& items = data.items;
    if (change.kind == Kind::removed) {
        // Not among the items: it stood outside the list's subtree.
        if (std::size_t at = findItem(data, change.node); at != ListItems::npos) items.erase(at);
        data.cachedLength = static_cast<long>(items.size());
        return true;
    }
    if (next && next->kind == Kind::removed && next->node == change.node) {
        usedNext = true;  // put in and taken out again
        return true;
    }
    if (!latest) return false;
    const xmlNodePtr root = realOf(data.root);
    xmlNodePtr up = change.node->parent;
    while (up && up != root) {
        if (up->type == XML_ENTITY_DECL) return false;
        up = up->parent;
    }
    if (!up) return true;  // outside the list's subtree
    xmlNodePtr following = nullptr;
    if (!nextElementAfter(change.node, root, data.name, following)) return false;
    if (!following) {
        items.push_back(change.node);
    } else {
        const std::size_t at = findItem(data, following);
        if (at == ListItems::npos) return false;
        items.insert(at, change.node);
    }
    data.cachedLength = static_cast<long>(items.size());
    return true;
}

// Follows one change of the document in a live list's caches (with the change after it,
// when the two replace one child by another, or put a child in and take it out again);
// false when the list must be collected afresh.
bool follow(const ListData& data, const ChangeRecord& change, const ChangeRecord* next, bool latest, bool& usedNext) {
    using Kind = ChangeRecord::Kind;
    usedNext = false;
    switch (change.kind) {
    case Kind::unknown: return false;
    case Kind::attributes: return true;
    case Kind::content: return data.root || change.parent != realOf(data.parent);
    case Kind::inserted:
    case Kind::removed: break;
    }
    if (data.root) {
        // Elements of another name, or none, leave the list as it was.
        if (change.elements == ChangeRecord::Elements::none) return true;
        if (change.elements != ChangeRecord::Elements::one) return false;
        if (data.name != "*" && change.name != data.name) return true;
        return followElement(data, change, next, latest, usedNext);
    }
    if (change.parent != realOf(data.parent)) return true;
    data.cachedIndex = -1;
    data.cachedNode = nullptr;
    if (!data.indexed) {
        if (data.cachedLength >= 0) data.cachedLength += change.kind == Kind::inserted ? 1 : -1;
        return true;
    }
    // The index is a dense array of the children: the place is found in it, not in the tree.
    ListItems& items = data.items;
    if (change.kind == Kind::inserted) {
        if (!change.ref) {
            items.push_back(change.node);
        } else {
            const std::size_t at = findItem(data, change.ref);
            if (at == ListItems::npos) return false;
            if (next && next->kind == Kind::removed && next->parent == change.parent && next->node == change.ref) {
                items[at] = change.node;  // one child in place of another
                usedNext = true;
            } else {
                items.insert(at, change.node);
            }
        }
    } else {
        const std::size_t at = findItem(data, change.node);
        if (at == ListItems::npos) return false;
        items.erase(at);
    }
    data.cachedLength = static_cast<long>(items.size());
    return true;
}

// Brings a live list's caches up to date with its document: each change since they were
// made is followed where the document's records of its changes allow; otherwise they are
// dropped, and an element list collected afresh.
void refresh(const ListData& data) {
    xmlNodePtr at = data.parent ? data.parent : data.root;
    const DocData* doc = docDataOfNode(at);
    const std::uint64_t stamp = doc ? doc->structure : 0;
    if (data.stamp == stamp && data.stampDoc == doc) return;
    bool followed = doc && data.stampDoc == doc && data.stamp < stamp && stamp - data.stamp <= DocData::kChangeLog;
    auto recorded = [&](std::uint64_t s) -> const ChangeRecord* {
        const ChangeRecord& change = doc->changes[s % DocData::kChangeLog];
        return change.stamp == s ? &change : nullptr;
    };
    for (std::uint64_t s = data.stamp + 1; followed && s <= stamp; ++s) {
        const ChangeRecord* change = recorded(s);
        bool usedNext = false;
        followed = change && follow(data, *change, s < stamp ? recorded(s + 1) : nullptr, s == stamp, usedNext);
        if (usedNext) ++s;
    }
    data.stamp = stamp;
    data.stampDoc = doc;
    if (followed) return;
    data.cachedIndex = -1;
    data.cachedNode = nullptr;
    data.cachedLength = -1;
    data.indexed = false;
    data.items.refill();
    if (data.root) {
        collectElements(realOf(data.root), data.name, data.items.refill());
        data.indexed = true;
        data.cachedLength = static_cast<long>(data.items.size());
    }
}

void indexChildren(const ListData& data) {
    std::vector<xmlNodePtr>& items = data.items.refill(static_cast<std::size_t>(std::max(data.cachedLength, 0L)));
    for (xmlNodePtr c = domFirstChildOf(realOf(data.parent)); c; c = c->next) items.push_back(c);
    data.indexed = true;
    data.cachedLength = static_cast<long>(data.items.size());
}
}  // namespace

long NodeList::length() const {
    requireList(data_);
    if (!data_->parent && !data_->root) return data_->nodes ? static_cast<long>(data_->nodes->size()) : 0;
    const xmlNodePtr at = data_->parent ? data_->parent : data_->root;  // a document's anchor stays in the list
    Access a(at);
    refresh(*data_);
    if (data_->cachedLength >= 0) return data_->cachedLength;
    // Counted once per change of structure (childNodes.length read in a loop).
    data_->cachedLength = countChildren(realOf(data_->parent));
    return data_->cachedLength;
}

namespace {
// Every read but the one NodeList::item answers at once.
[[gnu::noinline]] Node itemSlow(const std::shared_ptr<ListData>& data, long index) {
    requireList(data);
    if (index < 0) return Node();
    if (!data->parent && !data->root) {
        if (!data->nodes || index >= static_cast<long>(data->nodes->size())) return Node();
        xmlNodePtr n = (*data->nodes)[static_cast<std::size_t>(index)];
        Access a(n);
        return makeNode(data->tree, n);
    }
    const xmlNodePtr at = data->parent ? data->parent : data->root;
    Access a(at);
    const ListData& d = *data;
    const DocData* doc = docDataOfNode(at);
    if (d.stampDoc != doc || d.stamp != (doc ? doc->structure : 0)) refresh(d);
    if (d.indexed) {
        if (index >= static_cast<long>(d.items.size())) return Node();
        d.lastRead = index;
        return makeNode(d.tree, d.items[static_cast<std::size_t>(index)]);
    }
    if (d.cachedLength >= 0 && index >= d.cachedLength) return Node();
    long from = 0;
    xmlNodePtr c = nullptr;
    if (d.cachedNode && std::labs(index - d.cachedIndex) <= std::min(index, kLongestWalk)) {
        from = d.cachedIndex;
        c = d.cachedNode;
    } else if (index <= kLongestWalk) {
        c = domFirstChildOf(realOf(d.parent));
    }
    if (c || index <= kLongestWalk) {
        while (c && from < index) {
            c = c->next;
            ++from;
        }
        while (c && from > index) {
            c = c->prev;
            --from;
        }
        if (!c) return Node();
        d.cachedIndex = from;
        d.cachedNode = c;
        return makeNode(d.tree, c);
    }
    indexChildren(d);
    if (index >= static_cast<long>(d.items.size())) return Node();
    d.lastRead = index;
    return makeNode(d.tree, d.items[static_cast<std::size_t>(index)]);
}
}  // namespace

Node NodeList::item(long index) const {
    // The read that most walks make: a live list already indexed and current, of a document
    // that takes no lock and waits for no load. Kept apart from the rest, so that it runs few
    // instructions beside the array slot and the handle: the fewer a read runs, the more of
    // the nodes' cache misses the processor overlaps when the tree outgrows the caches.
    // A fixed list (a selection) is read the same way, with the node's own document's checks.
    if (const ListData* d = data_.get(); d && index >= 0 && !d->freeThreaded) {
        if (d->indexed) {
            const DocData* doc = docDataOfNode(d->parent ? d->parent : d->root);
            if (doc && d->stampDoc == doc && d->stamp == doc->structure && !doc->pending &&
                index < static_cast<long>(d->items.size())) {
                d->lastRead = index;
                return makeNode(d->tree, d->items[static_cast<std::size_t>(index)]);
            }
        } else if (d->nodes && !d->parent && !d->root && index < static_cast<long>(d->nodes->size())) {
            xmlNodePtr n = (*d->nodes)[static_cast<std::size_t>(index)];
            const DocData* doc = docDataOfNode(n);
            if (!doc || !doc->pending) return makeNode(d->tree, n);
        }
    }
    return itemSlow(data_, index);
}

}  // namespace xmlservice

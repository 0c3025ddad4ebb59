// The gate of every call: the lock of a free-threaded document's group (which a merge may
// change while it is awaited) and the wait for a pending load.

#include <functional>
#include <mutex>

#include "xmlservice/detail/access.h"
#include "xmlservice/detail/document_state.h"
#include "xmlservice/detail/nodes.h"
#include "xmlservice/detail/private_fields.h"
#include "xmlservice/detail/tree_groups.h"

namespace xmlservice::detail {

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
    if (node->type != XML_DOCUMENT_NODE || docDataOfDocumentNode(node)->freeThreaded) return node;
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

}  // namespace xmlservice::detail

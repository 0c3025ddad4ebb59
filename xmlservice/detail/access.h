#pragma once
// Private: the gate every call of the service passes: the lock of a free-threaded document's
// group, and the wait for an asynchronous load still to be taken in.

#include <libxml/tree.h>

#include <mutex>

#include "xmlservice/detail/document_state.h"

namespace xmlservice::detail {

// The library's own: hidden, so that calls between its files are direct.
#pragma GCC visibility push(hidden)

// The node a handle's pointer stands for, as far as a call may know it before its Access: a
// document's anchor stands for its current libxml2 document, except that a free-threaded
// document's is read only under its lock (the Access of the call puts it in the anchor's place).
xmlNodePtr handleTarget(xmlNodePtr node);

// The document of a node, read as another thread may change it (a node moving between
// free-threaded documents): the caller confirms it under the lock it then takes.
inline xmlDocPtr docOfMoving(const _xmlNode* node) { return __atomic_load_n(&node->doc, __ATOMIC_RELAXED); }
inline DocData* docDataOfMoving(const _xmlNode* node) {
    if (node->type == XML_DOCUMENT_NODE) return docDataOfDocumentNode(node);
    xmlDocPtr doc = docOfMoving(node);
    return docDataOf(doc);
}

// Held around each call: waits for an asynchronous load of the node's document to be taken
// in, and takes the lock of the document's group when it is free-threaded. Of two nodes (a
// node put into another's tree, maybe of another document) it takes both groups' locks, in
// the order of their addresses, so that two calls that move nodes both ways cannot deadlock.
class Access {
public:
    // Inline: every call of the service passes here. A node given as a variable of the call
    // that holds a document's anchor is replaced by the document's current libxml2 document.
    [[gnu::always_inline]] explicit Access(xmlNodePtr& node) {
        DocData* d = docDataOfMoving(node);
        if (d && (d->freeThreaded || d->pending)) enter(d, node, &node);
    }
    [[gnu::always_inline]] explicit Access(const xmlNodePtr& node) {
        DocData* d = docDataOfMoving(node);
        if (d && (d->freeThreaded || d->pending)) enter(d, node, nullptr);
    }
    [[gnu::always_inline]] explicit Access(DocData* data) {
        if (data && (data->freeThreaded || data->pending)) enter(data, nullptr, nullptr);
    }
    // A call on node that takes other in as well (other may be null), as above for node.
    [[gnu::always_inline]] Access(xmlNodePtr& node, xmlNodePtr other) {
        DocData* d = docDataOfMoving(node);
        DocData* o = other ? docDataOfMoving(other) : nullptr;
        if ((d && (d->freeThreaded || d->pending)) || (o && o->freeThreaded)) enter(d, o, node);
    }
    ~Access() {
        if (second_) second_->unlock();
        if (mutex_) mutex_->unlock();
    }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;

private:
    void enter(DocData* data, xmlNodePtr node, xmlNodePtr* resolve);
    void enter(DocData* data, DocData* other, xmlNodePtr& node);
    void settle(DocData* data, xmlNodePtr node, xmlNodePtr* resolve);
    std::recursive_mutex* mutex_ = nullptr;
    std::recursive_mutex* second_ = nullptr;
};
// Takes the lock of a free-threaded document's group (null for other documents), waiting
// for the calls in progress; the options and the ready state are read under it.
std::unique_lock<std::recursive_mutex> lockDocument(DocData* data);
// Takes in a finished or running asynchronous load of the document (waits for it).
void completePendingLoad(DocData* data);

#pragma GCC visibility pop

}  // namespace xmlservice::detail

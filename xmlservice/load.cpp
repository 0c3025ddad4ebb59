// A load's result taken into its document: the new tree under the document's anchor, the old
// one retired (or freed when nothing can reach it); and the wait for an asynchronous load.

#include <libxml/tree.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "xmlservice/detail/access.h"
#include "xmlservice/detail/document_state.h"
#include "xmlservice/detail/ids.h"
#include "xmlservice/detail/loading.h"
#include "xmlservice/detail/parse_errors.h"
#include "xmlservice/detail/private_fields.h"
#include "xmlservice/detail/tree_groups.h"

namespace xmlservice::detail {

void installResult(DocData* data, ParseResult& result) {
    xmlDocPtr old = data->doc;
    xmlDocPtr fresh = result.doc.release();
    const bool parsed = fresh != nullptr;
    // A load that ran out of memory leaves the document as it was (other failures empty it).
    if (!fresh && result.error.errorCode != kCodeOutOfMemory)
        fresh = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    if (!fresh) {
        data->parseError = failure(kCodeOutOfMemory, kReasonOutOfMemory, result.url);
        data->readyState = 4;
        return;
    }
    setDocData(fresh, data);
    TreeGroup* tree = data->tree;
    if (old) {
        if (data->exposedCurrent) {
            makeIdTable(old);  // its nodes may still be searched by id()
            tree->retired.push_back(old);
        } else {
            // Nothing can reach the old content: free it now, so loading again and again
            // into one document keeps memory flat.
            auto& list = tree->detached;
            std::vector<xmlNodePtr> roots;
            for (xmlNodePtr n : list)
                if (n->doc == old && n->parent == nullptr) roots.push_back(n);
            list.erase(std::remove_if(list.begin(), list.end(), [&](xmlNodePtr n) { return n->doc == old; }),
                       list.end());
            for (xmlNodePtr n : roots) freeDetached(n);
            xmlFreeDoc(old);
        }
    }
    data->doc = fresh;
    data->idFit = result.idFit;
    data->idsPending = parsed && result.idsSkipped ? fresh : nullptr;
    data->exposedCurrent = false;
    data->hasDeclaration = result.hasDeclaration;
    data->parseError = result.error;
    data->url = result.url;
    ++data->mutations;
    ++data->structure;
    data->depthStamp = data->structure;  // a parsed tree is as deep as the parser allows at most
    data->deep = false;
    data->allNodes.reset();
    data->readyState = 4;
}

void completePendingLoad(DocData* data) {
    std::shared_ptr<LoadJob> job = std::move(data->pending);
    data->pending.reset();
    if (!job) return;
    {
        std::unique_lock lock(job->mutex);
        job->finished.wait(lock, [&] { return job->done; });
        job->taken = true;
    }
    installResult(data, job->result);
}

}  // namespace xmlservice::detail

#pragma once
// Private: the state of one document of the service (its options, parse error, selection
// context, counters, caches and change records) and the way from a node to it.

#include <libxml/tree.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/owners/xml.h"
#include "xmlservice/detail/changes.h"
#include "xmlservice/detail/ids.h"
#include "xmlservice/detail/private_fields.h"
#include "xmlservice/document.h"

namespace xmlservice::detail {

struct LoadJob;

// The state of one document of the service. Its anchor is the node that Document handles
// point at, so that a new load can swap the libxml2 document underneath them.
struct DocData {
    DocData();

    _xmlNode anchor{};        // type XML_DOCUMENT_NODE, its state this (setDocData)
    xmlDocPtr doc = nullptr;  // the current libxml2 document (its state this too)
    // The group that owns this state, kept up to date on merges (under the groups' locks: a
    // call reads it atomically to find the lock it takes).
    TreeGroup* tree = nullptr;
    // Beside each other: every call of the service reads both.
    bool freeThreaded = false;
    std::shared_ptr<LoadJob> pending;  // an asynchronous load not yet taken in

    bool async = true;
    bool validateOnParse = true;
    bool resolveExternals = true;
    bool preserveWhiteSpace = false;
    bool hasDeclaration = false;  // the current document was loaded with an XML declaration
    bool exposedCurrent = false;  // a handle was given for a node of the current document
    bool xpath = false;           // SelectionLanguage is XPath
    std::string selectionNamespaces;
    unsigned long selectionSteps = 0;      // the work limit of its selections; 0 until set: the process's default
    long selectionMilliseconds = 0;        // the time limit of its selections, the same way
    owners::XPathContextPtr xpathContext;  // kept for the document's selections
    std::vector<std::pair<std::string, std::string>>
        xpathBindings;  // the prefixes xpathContext holds, in the order registered

    ParseError parseError;
    std::string url;
    std::atomic<long> readyState{4};
    std::function<void()> onReadyStateChange;
    std::uint64_t loadGeneration = 0;

    IdTableFit idFit;                // of doc->ids
    xmlDocPtr idsPending = nullptr;  // a document whose ID table is still to be made from its tree
    std::uint64_t mutations = 0;     // bumped by every change made through the service
    std::uint64_t structure = 0;     // bumped by every change but those of character data alone
    // The latest changes of the structure, at the index of their stamp modulo the size.
    static constexpr std::size_t kChangeLog = 16;
    std::array<ChangeRecord, kChangeLog> changes;
    std::uint64_t depthStamp = ~std::uint64_t{0};  // the structure at which deep was found
    bool deep = false;                             // the tree nests elements deeper than a load accepts
    std::uint64_t allNodesStamp = ~std::uint64_t{0};
    std::shared_ptr<const std::vector<xmlNodePtr>> allNodes;  // the cached "//" selection

    // The most children a node of the current tree has (the document and its elements; not
    // entity content, not attribute values), valid while structure is largestStamp, so that
    // walks which only need a count to stay within a limit need not count every parent.
    // Made from the tree once the parents counted one by one since the last change of
    // structure add up to a good part of what the last making of it visited.
    std::uint64_t largestStamp = ~std::uint64_t{0};
    long largestChildCount = 0;
    std::uint64_t countedStamp = ~std::uint64_t{0};
    long countedChildren = 0;  // while structure was countedStamp
    long largestVisited = 0;   // the nodes the last making of largestChildCount visited

    // What runs of edits on one node ask for again and again, each valid while its stamp is
    // the document's and kept up to date by the service's own edits, so that such a run costs
    // linear time overall: the children of the parent counted last (at structure), a node
    // known to be writable (at structure: a chain built downward checks its new parent's
    // ancestors once), the attributes of the element given many by qualified name, and the
    // owned buffer of the text last appended to (both at mutations).
    xmlNodePtr countedParent = nullptr;
    std::uint64_t countedParentStamp = ~std::uint64_t{0};
    long countedParentChildren = 0;
    xmlNodePtr writableNode = nullptr;
    std::uint64_t writableStamp = ~std::uint64_t{0};
    bool writableInTree = false;  // whether that node stands in the document's tree
    // Elements known to be writable and to stand in the tree, noted on long walks up to the
    // document so that later walks from below stop at them; valid at placedStamp and kept
    // while the changes since moved no element.
    std::unordered_set<xmlNodePtr> placed;
    std::uint64_t placedStamp = 0;
    xmlNodePtr indexedElement = nullptr;
    std::uint64_t indexedStamp = ~std::uint64_t{0};
    std::unordered_map<std::string, xmlAttrPtr> attributesByName;
    xmlAttrPtr lastAttribute = nullptr;
    xmlNodePtr appendedNode = nullptr;
    std::uint64_t appendedStamp = ~std::uint64_t{0};
    std::size_t appendedLength = 0;
    std::size_t appendedCapacity = 0;
};

#pragma GCC visibility push(hidden)

// Of the node's document, null if none.
inline DocData* docDataOfNode(xmlNodePtr node) {
    if (!node) return nullptr;
    if (node->type == XML_DOCUMENT_NODE) return docDataOfDocumentNode(node);
    return docDataOf(node->doc);
}

#pragma GCC visibility pop

}  // namespace xmlservice::detail

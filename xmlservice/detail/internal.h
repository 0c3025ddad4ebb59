#pragma once
// Private machinery of the XML document service: the reference-counted tree groups, the
// per-document state, the list and map data, and the helpers shared by the .cpp files.

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/owners/xml.h"
#include "xmlservice/detail/loading.h"
#include "xmlservice/document.h"

namespace xmlservice {
using component::throwObjectNotSet;
}

namespace xmlservice::detail {

struct LoadJob;
}  // namespace xmlservice::detail
namespace xmlservice::detail {

// Marks a libxml2 node that a handle has been given for (node->_private); nodes never
// handed out can be freed at once when the service drops them.
inline void* const kExposed = reinterpret_cast<void*>(std::uintptr_t{1});

// Marks an attribute that stands in the tree by its DTD default, not written in the
// document or set by a caller (attribute->psvi).
inline void* const kDefaultedAttribute = reinterpret_cast<void*>(std::uintptr_t{1});

// One change of a document's structure, as the live node lists read it to keep what they
// hold instead of collecting it again: a child put into or taken out of a child list, a
// change of attributes alone, a new content of one node without elements, or a change they
// cannot follow (anything else).
struct ChangeRecord {
    enum class Kind : std::uint8_t {
        unknown,
        inserted,
        removed,
        attributes,  // attributes or namespace declarations of an element: no child list changed
        content,     // the child list of parent changed, and no element came or went
    };
    // The elements in the subtree of the node put in or taken out.
    enum class Elements : std::uint8_t { none, one, many };
    std::uint64_t stamp = 0;       // the document's structure counter after the change
    Kind kind = Kind::unknown;
    Elements elements = Elements::many;
    xmlNodePtr parent = nullptr;   // whose child list changed
    xmlNodePtr node = nullptr;     // the child (compared, never read: it may be gone)
    xmlNodePtr ref = nullptr;      // inserted before this child; null at the end
    std::string name;              // the qualified name of the one element
};

// The state of one document of the service. Its anchor is the node that Document handles
// point at, so that a new load can swap the libxml2 document underneath them.
struct DocData {
    DocData();

    _xmlNode anchor{};             // type XML_DOCUMENT_NODE, _private = this
    xmlDocPtr doc = nullptr;       // the current libxml2 document (its _private = this)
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
    bool hasDeclaration = false;   // the current document was loaded with an XML declaration
    bool exposedCurrent = false;   // a handle was given for a node of the current document
    bool xpath = false;            // SelectionLanguage is XPath
    std::string selectionNamespaces;
    unsigned long selectionSteps = 0;  // the work limit of its selections; 0 until set: the process's default
    long selectionMilliseconds = 0;    // the time limit of its selections, the same way
    owners::XPathContextPtr xpathContext;  // kept for the document's selections
    std::vector<std::pair<std::string, std::string>> xpathBindings;  // the prefixes xpathContext holds, in the order registered

    ParseError parseError;
    std::string url;
    std::atomic<long> readyState{4};
    std::function<void()> onReadyStateChange;
    std::uint64_t loadGeneration = 0;

    IdTableFit idFit;              // of doc->ids
    xmlDocPtr idsPending = nullptr;  // a document whose ID table is still to be made from its tree
    std::uint64_t mutations = 0;   // bumped by every change made through the service
    std::uint64_t structure = 0;   // bumped by every change but those of character data alone
    // The latest changes of the structure, at the index of their stamp modulo the size.
    static constexpr std::size_t kChangeLog = 16;
    std::array<ChangeRecord, kChangeLog> changes;
    std::uint64_t depthStamp = ~std::uint64_t{0};  // the structure at which deep was found
    bool deep = false;  // the tree nests elements deeper than a load accepts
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

// A group of trees kept alive together: the documents, the nodes taken out of them, the
// namespace declarations shown as attributes. Handles hold the group; merging two groups
// moves everything into one and leaves the other forwarding to it.
struct TreeGroup : std::enable_shared_from_this<TreeGroup> {
    ~TreeGroup();

    std::vector<std::unique_ptr<DocData>> docs;
    std::vector<xmlDocPtr> retired;           // documents replaced by a later load
    // Roots that may stand outside every tree. A deque: its small blocks keep malloc from
    // consolidating its free lists each time the list grows.
    std::deque<xmlNodePtr> detached;
    std::unordered_map<xmlNsPtr, xmlNodePtr> nsProxies;
    std::vector<xmlNodePtr> spareProxies;     // second proxies of one declaration, after a merge
    std::unordered_map<void*, xmlNodePtr> notationProxies;  // libxml2 keeps notations outside the tree
    std::vector<xmlNsPtr> looseNs;            // declarations removed from their element
    std::shared_ptr<TreeGroup> forward;            // set once merged into another group
    // The lock of a group of free-threaded documents, taken around every call on them: their
    // trees, and the lists of the group, are one state. A group's documents are all of one kind.
    std::recursive_mutex mutex;
    bool freeThreaded = false;

    // The group that now holds everything of this one.
    std::shared_ptr<TreeGroup> root();

    // Handle factories and accessors (the handles' private parts are open to TreeGroup).
    static Node node(const std::shared_ptr<TreeGroup>& tree, xmlNodePtr node);  // inline below
    static Node exposeNode(const std::shared_ptr<TreeGroup>& tree, xmlNodePtr node);  // the first handle of a node
    static Document document(const std::shared_ptr<TreeGroup>& tree, DocData* data);
    static NodeList list(std::shared_ptr<ListData> data);
    static NamedNodeMap map(std::shared_ptr<MapData> data);
    static xmlNodePtr rawOf(const Node& node) { return node.node_; }  // unchecked, may be null
    static const std::shared_ptr<ListData>& dataOf(const NodeList& list) { return list.data_; }
    static const std::shared_ptr<MapData>& dataOf(const NamedNodeMap& map) { return map.data_; }
};

// The state of the document a Document handle stands for; a null handle throws Error 91.
inline DocData* dataOf(const Node& document) {
    xmlNodePtr n = TreeGroup::rawOf(document);
    if (!n) throwObjectNotSet(kServiceSource);
    return static_cast<DocData*>(n->_private);
}

// Inline: most handles are of nodes handed out before, which need nothing but the handle.
inline Node TreeGroup::node(const std::shared_ptr<TreeGroup>& tree, xmlNodePtr node) {
    if (node && node->_private == kExposed) return Node(tree, node);
    return exposeNode(tree, node);
}

// Small blocks of one size, kept for reuse by the thread that frees them: node lists and
// maps are made and dropped at every call that returns one, and malloc is dear for that.
template <std::size_t Size>
struct BlockPool {
    struct Free {
        Free* next;
    };
    static constexpr unsigned kKept = 256;
    // Trivially destructible, so that it needs no guard and stays readable by blocks freed
    // after the thread's reaper ran.
    struct Blocks {
        Free* head;
        unsigned count;
        bool reaping;  // the reaper is registered
        bool gone;     // the reaper ran: blocks go straight back to the heap
    };
    static Blocks& blocks() {
        static thread_local Blocks value __attribute__((tls_model("initial-exec"))) = {};
        return value;
    }
    // Frees the kept blocks when the thread ends.
    struct Reaper {
        ~Reaper() {
            Blocks& b = blocks();
            while (Free* f = b.head) {
                b.head = f->next;
                ::operator delete(f);
            }
            b.count = 0;
            b.gone = true;
        }
    };
    static void* take() {
        Blocks& b = blocks();
        if (Free* f = b.head) {
            b.head = f->next;
            --b.count;
            return f;
        }
        return ::operator new(Size);
    }
    static void give(void* p) {
        Blocks& b = blocks();
        if (b.count >= kKept || b.gone) {
            ::operator delete(p);
            return;
        }
        if (!b.reaping) {
            b.reaping = true;
            static thread_local Reaper reaper;
            (void)reaper;
        }
        auto* f = static_cast<Free*>(p);
        f->next = b.head;
        b.head = f;
        ++b.count;
    }
};

// The allocator of std::allocate_shared for pooled handle data.
template <typename T>
struct PoolAllocator {
    using value_type = T;
    PoolAllocator() = default;
    template <typename U>
    PoolAllocator(const PoolAllocator<U>&) {}
    T* allocate(std::size_t n) {
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        if (n == 1) return static_cast<T*>(BlockPool<sizeof(T)>::take());
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) {
        if (n == 1) BlockPool<sizeof(T)>::give(p);
        else ::operator delete(p);
    }
    template <typename U>
    bool operator==(const PoolAllocator<U>&) const { return true; }
};

template <typename T>
std::shared_ptr<T> makePooled() {
    return std::allocate_shared<T>(PoolAllocator<T>());
}

// The items of an indexed live list, in order: a dense array with a gap of free slots that
// moves to wherever an item is put in or taken out, so that a change costs the distance from
// the last change, not the items after it (a list emptied from its first item, or every other
// item taken out on the way forward, moves each item a bounded number of times).
class ListItems {
public:
    static constexpr std::size_t npos = ~std::size_t{0};
    std::size_t size() const { return nodes_.size() - gapSize_; }
    xmlNodePtr operator[](std::size_t i) const { return nodes_[i + (i >= gap_ ? gapSize_ : 0)]; }
    xmlNodePtr& operator[](std::size_t i) { return nodes_[i + (i >= gap_ ? gapSize_ : 0)]; }
    // The place of node, or npos.
    std::size_t find(xmlNodePtr node) const {
        for (std::size_t i = 0; i < gap_; ++i)
            if (nodes_[i] == node) return i;
        for (std::size_t i = gap_ + gapSize_; i < nodes_.size(); ++i)
            if (nodes_[i] == node) return i - gapSize_;
        return npos;
    }
    void erase(std::size_t place) {
        moveGap(place);
        ++gapSize_;
    }
    void insert(std::size_t place, xmlNodePtr node) {
        if (gapSize_ == 0) {
            // Room for as many as the list holds, so that a run of insertions moves each item
            // a bounded number of times, as a vector's growth does.
            const std::size_t room = std::max<std::size_t>(size(), 16);
            nodes_.insert(nodes_.begin() + static_cast<std::ptrdiff_t>(place), room, nullptr);
            gap_ = place;
            gapSize_ = room;
        } else {
            moveGap(place);
        }
        nodes_[gap_++] = node;
        --gapSize_;
    }
    void push_back(xmlNodePtr node) { insert(size(), node); }
    // Emptied, to be filled afresh through the array itself.
    std::vector<xmlNodePtr>& refill(std::size_t expected = 0) {
        nodes_.clear();
        gap_ = gapSize_ = 0;
        nodes_.reserve(expected);
        return nodes_;
    }

private:
    // Makes the gap start before the item at place.
    void moveGap(std::size_t place) {
        const auto at = [this](std::size_t i) { return nodes_.begin() + static_cast<std::ptrdiff_t>(i); };
        if (place < gap_)
            std::move_backward(at(place), at(gap_), at(gap_ + gapSize_));
        else if (place > gap_)
            std::move(at(gap_ + gapSize_), at(place + gapSize_), at(gap_));
        gap_ = place;
    }

    std::vector<xmlNodePtr> nodes_;  // the items, with the gap among them
    std::size_t gap_ = 0;            // where the gap starts: the place of the item after it
    std::size_t gapSize_ = 0;
};

// A node list: a fixed sequence, the live children of a node, or the live list of the
// elements below a node that have one name.
struct ListData {
    std::shared_ptr<TreeGroup> tree;
    std::shared_ptr<const std::vector<xmlNodePtr>> nodes;  // fixed lists (shared with caches)
    xmlNodePtr parent = nullptr;    // live child lists (a document's anchor stands for it)
    xmlNodePtr root = nullptr;      // live element lists (a document's anchor stands for it)
    std::string name;               // of the elements, "*" for all
    // Cache of the live walk: valid at this structure stamp of this document, and brought up
    // to date from the document's change records where they allow.
    mutable const DocData* stampDoc = nullptr;
    mutable std::uint64_t stamp = ~std::uint64_t{0};
    mutable long cachedIndex = -1;
    mutable xmlNodePtr cachedNode = nullptr;
    mutable long cachedLength = -1;
    // The items in order, made when a read jumps far from the last one (and always for
    // element lists), so that any order of reading costs the same.
    mutable bool indexed = false;
    bool freeThreaded = false;  // of the tree's documents: read before anything of theirs
    mutable ListItems items;
    mutable long lastRead = 0;  // the index of the last item read from items, where a change is looked for first
};

// What a named node map shows: an element's attributes, a document type's entities or notations.
struct MapData {
    enum class Kind { attributes, entities, notations };
    std::shared_ptr<TreeGroup> tree;
    Kind kind = Kind::attributes;
    xmlNodePtr owner = nullptr;  // element or document type
    // Where the last attribute read stood, so that reading an element's attributes in order
    // walks each once: valid while no change went through the document.
    mutable std::uint64_t stamp = ~std::uint64_t{0};
    mutable long cachedIndex = -1;
    mutable xmlAttrPtr cachedAttribute = nullptr;
    // The items of an entity or notation map, at this structure stamp of this document.
    mutable const DocData* itemsDoc = nullptr;
    mutable std::uint64_t itemsStamp = ~std::uint64_t{0};
    mutable std::vector<xmlNodePtr> items;
};

// The functions below are the library's own: hidden, so that calls between its files are direct.
#pragma GCC visibility push(hidden)

// --- errors ---------------------------------------------------------------------------------
[[noreturn]] void throwDom(int code, const std::string& description);
[[noreturn]] void throwFailure(const std::string& description);
// An allocation failed: error 7 "Out of memory", raised before the call changed anything.
[[noreturn]] void throwOutOfMemory();

// --- groups and handles ---------------------------------------------------------------------
// Inline: every call of the service finds its document's state.
inline DocData* docDataOf(xmlDocPtr doc) { return doc ? static_cast<DocData*>(doc->_private) : nullptr; }
// Of the node's document, null if none.
inline DocData* docDataOfNode(xmlNodePtr node) {
    if (!node) return nullptr;
    if (node->type == XML_DOCUMENT_NODE) return static_cast<DocData*>(node->_private);
    return docDataOf(node->doc);
}
std::shared_ptr<TreeGroup> newTreeGroup();
// A new document state in the group, with an empty libxml2 document.
DocData* newDocData(const std::shared_ptr<TreeGroup>& tree, bool freeThreaded);
// Moves everything of b's group into a's (no-op when they are one group); returns the root.
std::shared_ptr<TreeGroup> mergeGroups(const std::shared_ptr<TreeGroup>& a, const std::shared_ptr<TreeGroup>& b);
// Records a node that now stands outside every tree (kept until the group dies).
void keepDetached(TreeGroup* tree, xmlNodePtr node);
// Frees a subtree at once when no handle was ever given for any node in it; else keeps it.
void dropSubtree(TreeGroup* tree, xmlNodePtr node);
bool subtreeExposed(xmlNodePtr node);
// Frees a node that stands outside every tree, by its kind (attributes, DTDs, the rest).
void freeDetached(xmlNodePtr node);

// Records that a node was handed out (see kExposed), as giving a handle for it does.
void markExposedSlow(xmlNodePtr node);
inline void markExposed(xmlNodePtr node) {
    if (node->_private != kExposed) markExposedSlow(node);
}

Node makeNode(const std::shared_ptr<TreeGroup>& tree, xmlNodePtr node);
NodeList makeList(const std::shared_ptr<TreeGroup>& tree, std::vector<xmlNodePtr> nodes);
NodeList makeList(const std::shared_ptr<TreeGroup>& tree, std::shared_ptr<const std::vector<xmlNodePtr>> nodes);
NodeList makeList(std::shared_ptr<ListData> data);

// The namespace declaration pseudo-attribute of ns on element (created on first use).
xmlNodePtr nsProxy(TreeGroup* tree, xmlNodePtr element, xmlNsPtr ns);
inline bool isNsProxy(const _xmlNode* node) { return node && node->type == XML_NAMESPACE_DECL; }
// The node standing for a notation declaration of a document type (created on first use);
// its psvi holds the xmlNotation.
xmlNodePtr notationProxy(TreeGroup* tree, xmlDocPtr doc, void* notation, const xmlChar* name);
inline bool isNotationProxy(const _xmlNode* node) { return node && node->type == XML_NOTATION_NODE; }
inline xmlNsPtr proxyNs(const _xmlNode* node) { return static_cast<xmlNsPtr>(node->_private); }

// --- locking and pending loads ----------------------------------------------------------------
// The node a handle's pointer stands for, as far as a call may know it before its Access: a
// document's anchor stands for its current libxml2 document, except that a free-threaded
// document's is read only under its lock (the Access of the call puts it in the anchor's place).
xmlNodePtr handleTarget(xmlNodePtr node);

// The document of a node, read as another thread may change it (a node moving between
// free-threaded documents): the caller confirms it under the lock it then takes.
inline xmlDocPtr docOfMoving(const _xmlNode* node) { return __atomic_load_n(&node->doc, __ATOMIC_RELAXED); }
inline DocData* docDataOfMoving(const _xmlNode* node) {
    if (node->type == XML_DOCUMENT_NODE) return static_cast<DocData*>(node->_private);
    xmlDocPtr doc = docOfMoving(node);
    return doc ? static_cast<DocData*>(doc->_private) : nullptr;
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

// --- changes ----------------------------------------------------------------------------------
void touch(xmlNodePtr node);  // bump the mutation and structure counters of the node's document
// The same for a child put into parent's child list before ref (null: at the end), or taken
// out of it (called while it still stands there), recorded for the live lists.
void touchInserted(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr ref);
void touchRemoved(xmlNodePtr child);
// The same for a change of an element's attributes or declarations (node is the element, the
// attribute or a declaration), and for a new content without elements of an attribute.
void touchAttributes(xmlNodePtr node);
void touchContent(xmlNodePtr parent);
// Bump the mutation counter alone: the character data of a node changed, no child list did.
void touchData(xmlNodePtr node);
// Moves a subtree into another libxml2 document (names re-interned, ids, entities, namespaces).
// With fixNames, the subtree is already linked in its new place and its names are fixed as
// fixNamespaces would, in the same walk.
void adoptSubtree(xmlNodePtr node, xmlDocPtr target, bool fixNames = false);
// Makes the ID table of a document loaded without one from its tree, if not yet done;
// called before anything reads the table (nodeFromID, selections, copies).
void makeIdTable(xmlDocPtr doc);
// Moves the document's IDs into a larger table when they outgrow the one they are in.
void fitIdTable(xmlDocPtr doc, IdTableFit& fit);
// Validates the whole document against its DTD, as xmlValidateDocument does, with ID and
// IDREF tables made at the document's size.
int validateDocument(xmlValidCtxtPtr vctxt, xmlDocPtr doc, const std::function<bool()>& late = {});  // late: stop now
void fitIdTable(xmlDocPtr doc);  // with the size kept in the document's state
// ID bookkeeping when a subtree enters or leaves its document's tree.
void registerIds(xmlNodePtr node);
void unregisterIds(xmlNodePtr node);
// True when node is part of the tree of its document (reaches the document node).
bool inDocumentTree(xmlNodePtr node);
// Binds prefixed names written without a namespace, and repairs namespace references that
// point outside the subtree's scope, after the subtree was linked in.
void fixNamespaces(xmlNodePtr node);
// The same after a declaration of one prefix (nullptr: the default one) changed on node: only
// the names written with that prefix can change their meaning.
void fixNamespacesOfPrefix(xmlNodePtr node, const xmlChar* prefix);

// Gives an element the attributes with a default value in its document's DTD that it lacks
// (only the one named, when a name is given), marked as not specified.
void addDefaultAttributes(xmlNodePtr element, const std::string* name = nullptr);

// Shared pieces of the node members.
void setAttributeValue(xmlAttrPtr attr, const std::string& value);  // one text child, ids kept right
std::string attributeValue(xmlAttrPtr attr);
xmlNodePtr realOf(xmlNodePtr handleNode);  // a document's anchor → its current libxml2 document
xmlNodePtr domFirstChildOf(xmlNodePtr node);  // an entity reference shows its entity's content
long countChildren(xmlNodePtr parent);         // as the DOM shows them
std::string qualifiedNameOf(xmlNodePtr node);
int nodeTypeOf(xmlNodePtr node);
[[noreturn]] void throwWrongKind(xmlNodePtr node, const char* what);

// Throws DOM code 7 when the node is part of read-only content (an entity's replacement text).
void requireWritable(xmlNodePtr node);
// Records a node known to be writable (one just put under a writable parent), and whether it
// stands in its document's tree, until the next change of structure.
void noteWritable(xmlNodePtr node, bool inTree);
// Refuses with DOM code 5 a namespace declaration that the parser would refuse.
void requireDeclaration(const xmlChar* prefix, const std::string& uri);
// Refuses with DOM code 5 text that the parser would refuse in content of the libxml2 type.
void requireCharacters(const std::string& text, int libxmlType);
// Refuses data that would not read back as the same node ("--" in a comment, "]]>" in a CDATA
// section, "?>" in a processing instruction) with DOM code 5.
void checkCharacterData(int libxmlType, const std::string& data);
// Sets the content of a text, CDATA, comment or PI node after those checks.
void setCharacterContent(xmlNodePtr node, const std::string& data);
// The same for a node already known to be writable.
void setWritableCharacterContent(xmlNodePtr node, const std::string& data);

// --- strings -----------------------------------------------------------------------------------
inline std::string str(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : std::string(); }
inline const xmlChar* xs(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }
// The byte offset of a UTF-16 offset into UTF-8 text; npos when past the end.
std::size_t utf8OffsetOfUtf16(const std::string& text, long offset16);
long utf16Length(const std::string& text);
bool isValidName(const std::string& name);
// What the parser would say of each text the DOM is given, or "" where it reads the text
// back: a name with more than one colon after its prefix; characters that XML does not
// allow (or bytes that are not UTF-8) in content of the libxml2 type (an attribute value for
// XML_ATTRIBUTE_NODE); a namespace declaration of prefix (null: the default one) for uri.
std::string qualifiedNameRefusal(const std::string& name);
std::string characterRefusal(std::string_view text, int libxmlType);
std::string declarationRefusal(const char* prefix, const std::string& uri);
// Descendant text joined, as the DOM's text property gives it.
std::string textOf(xmlNodePtr node);
// Whether elements nest below root (root counting as one level) deeper than the parser's
// depth limit: libxml2's copy recurses once per level, and a load would refuse the text.
bool deeperThanLimit(xmlNodePtr root);
// Every node of the tree below root in document order (iterative), as "//" selects them.
void collectDescendants(xmlNodePtr root, std::vector<xmlNodePtr>& out);
// The elements below root named name ("*" for all) in document order, those inside entity
// references included, as getElementsByTagName lists them.
void collectElements(xmlNodePtr root, const std::string& name, std::vector<xmlNodePtr>& out);
// The first of those elements that follows node's subtree (below root, outside entity
// content, with no element below it) in that order, or null when none does; false when the
// one that follows stands in entity content, which a list may hold more than once.
bool nextElementAfter(xmlNodePtr node, xmlNodePtr root, const std::string& name, xmlNodePtr& found);

// --- loading -----------------------------------------------------------------------------------
// One-time libxml2 settings of the service: depth limit, entity loader, no network access.
void ensureInitialised();

// --- selections --------------------------------------------------------------------------------
// The work limit of a selection of the document: its own, or the process's default.
unsigned long selectionStepsOf(const DocData* data);
long selectionMillisecondsOf(const DocData* data);  // the same for the time limit

// --- serialisation -----------------------------------------------------------------------------
std::string serialise(xmlNodePtr node);
std::string serialiseDocument(DocData* data);
// The same texts, handed to a sink in pieces as they are written.
using TextSink = std::function<void(std::string_view)>;
void serialiseTo(xmlNodePtr node, const TextSink& sink);
void serialiseDocumentTo(DocData* data, const TextSink& sink);
std::string declarationOf(xmlDocPtr doc);  // <?xml version=... ?> from the document's fields

}  // namespace xmlservice::detail

#pragma GCC visibility pop

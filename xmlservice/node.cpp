// The members of Node: names, values, navigation, changes.

#include <libxml/parser.h>
#include <libxml/entities.h>
#include <libxml/valid.h>

#include <algorithm>

#include "xmlservice/detail/access.h"
#include "xmlservice/detail/adoption.h"
#include "xmlservice/detail/allocation.h"
#include "xmlservice/detail/changes.h"
#include "xmlservice/detail/document_state.h"
#include "xmlservice/detail/errors.h"
#include "xmlservice/detail/ids.h"
#include "xmlservice/detail/lists.h"
#include "xmlservice/detail/namespaces.h"
#include "xmlservice/detail/nodes.h"
#include "xmlservice/detail/parse_errors.h"
#include "xmlservice/detail/pool.h"
#include "xmlservice/detail/private_fields.h"
#include "xmlservice/detail/serialise.h"
#include "xmlservice/detail/strings.h"
#include "xmlservice/detail/tree_groups.h"
#include "xmlservice/detail/walks.h"
#include "xmlservice/detail/write_checks.h"

namespace xmlservice {

using namespace detail;

// --- Node: basics -----------------------------------------------------------------------------

namespace {
bool isDocumentNode(const _xmlNode* n) { return n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE; }
}  // namespace

// The real libxml2 node behind a handle's pointer: the document's anchor stands for its
// current document.
xmlNodePtr detail::realOf(xmlNodePtr n) {
    if (n && isDocumentNode(n)) {
        auto* data = docDataOfDocumentNode(n);
        if (data->pending) Access wait(data);  // a running load decides what the document is
        return reinterpret_cast<xmlNodePtr>(data->doc);
    }
    return n;
}

std::string detail::qualifiedNameOf(xmlNodePtr n) {
    // The name is taken as it stands, because the namespace field is not read for a proxy.
    if (isNsProxy(n)) return str(n->name);
    // Only elements and attributes have a namespace field (declarations lay out differently).
    bool named = n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE;
    // With prefix "x" and name "item" this gives "x:item". An element or attribute without a bound
    // namespace falls through to its stored name, which may contain a colon itself.
    if (named && n->ns && n->ns->prefix) return str(n->ns->prefix) + ":" + str(n->name);
    return str(n->name);
}

namespace {
// These upper-case names go into error texts; nodeTypeString has the lower-case ones that callers
// see. A number outside node_type's list gives "INVALID" and does not throw, so building an error
// message cannot fail here.
const char* typeName(int type) {
    switch (type) {
    case node_type::element: return "ELEMENT";
    case node_type::attribute: return "ATTRIBUTE";
    case node_type::text: return "TEXT";
    case node_type::cdataSection: return "CDATA";
    case node_type::entityReference: return "ENTITYREF";
    case node_type::entity: return "ENTITY";
    case node_type::processingInstruction: return "PI";
    case node_type::comment: return "COMMENT";
    case node_type::document: return "DOCUMENT";
    case node_type::documentType: return "DOCTYPE";
    case node_type::documentFragment: return "DOCFRAG";
    case node_type::notation: return "NOTATION";
    }
    return "INVALID";
}
}  // namespace

// Folds libxml2's types into the DOM's: a namespace declaration counts as an attribute, both
// entity types as an entity, and a DTD as a document type. Types the DOM has no node for, such as
// element declarations inside a DTD, become invalid. Only the type field is read, so n must not be
// null.
int detail::nodeTypeOf(xmlNodePtr n) {
    switch (n->type) {
    case XML_ELEMENT_NODE: return node_type::element;
    case XML_ATTRIBUTE_NODE:
    case XML_NAMESPACE_DECL: return node_type::attribute;
    case XML_TEXT_NODE: return node_type::text;
    case XML_CDATA_SECTION_NODE: return node_type::cdataSection;
    case XML_ENTITY_REF_NODE: return node_type::entityReference;
    case XML_ENTITY_NODE:
    case XML_ENTITY_DECL: return node_type::entity;
    case XML_PI_NODE: return node_type::processingInstruction;
    case XML_COMMENT_NODE: return node_type::comment;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: return node_type::document;
    case XML_DOCUMENT_TYPE_NODE:
    case XML_DTD_NODE: return node_type::documentType;
    case XML_DOCUMENT_FRAG_NODE: return node_type::documentFragment;
    case XML_NOTATION_NODE: return node_type::notation;
    default: return node_type::invalid;
    }
}

[[noreturn]] void detail::throwWrongKind(xmlNodePtr n, const char* what) {
    throwFailure(std::string("This operation can not be performed with a node of type ") + typeName(nodeTypeOf(n)) +
                 " (" + what + ")");
}

// Replaces the value children of an attribute by one text node (the old ones are kept while
// handles may reach them).
void detail::setAttributeValue(xmlAttrPtr a, const std::string& value) {
    requireCharacters(value, XML_ATTRIBUTE_NODE);
    // Made first: when it cannot be, the attribute keeps its value.
    xmlNodePtr text = xmlNewDocText(a->doc, xs(value));
    if (text && !text->content && !value.empty()) {  // libxml2 keeps a node whose copy failed
        xmlFreeNode(text);
        text = nullptr;
    }
    if (!text) throwOutOfMemory();
    bool isId = a->atype == XML_ATTRIBUTE_ID;
    bool attached = a->parent && inDocumentTree(reinterpret_cast<xmlNodePtr>(a));
    if (isId && a->doc) xmlRemoveID(a->doc, a);
    DocData* data = docDataOf(a->doc);
    while (xmlNodePtr c = a->children) {
        xmlUnlinkNode(c);
        if (data) dropSubtree(data->tree, c);
        else xmlFreeNode(c);
    }
    markSpecifiedAttribute(a);  // set by a caller
    a->children = a->last = text;
    text->parent = reinterpret_cast<xmlNodePtr>(a);
    if (isId && attached) {
        xmlAddID(nullptr, a->doc, xs(value), a);
        fitIdTable(a->doc);
    }
    touchContent(reinterpret_cast<xmlNodePtr>(a));
}

namespace {
// Replaces all children of a node by one text node (none for empty text).
void replaceChildrenByText(xmlNodePtr n, const std::string& text) {
    requireCharacters(text, XML_TEXT_NODE);
    // Made first: when it cannot be, the node keeps its children.
    xmlNodePtr t = nullptr;
    if (!text.empty()) {
        t = xmlNewDocText(n->doc, xs(text));
        if (t && !t->content) {  // libxml2 keeps a node whose copy failed
            xmlFreeNode(t);
            t = nullptr;
        }
        if (!t) throwOutOfMemory();
    }
    DocData* data = docDataOfNode(n);
    bool attached = n->children && inDocumentTree(n);
    while (xmlNodePtr c = n->children) {
        if (attached) unregisterIds(c);
        xmlUnlinkNode(c);
        dropSubtree(data->tree, c);
    }
    if (t) {
        n->children = n->last = t;
        t->parent = n;
    }
    touch(n);
}
}  // namespace

_xmlNode* Node::raw() const {
    if (!node_) throwObjectNotSet(kServiceSource);
    if (node_->type != XML_DOCUMENT_NODE) return node_;
    return handleTarget(node_);
}

std::uintptr_t Node::identity() const {
    // Called for its checks alone: it throws on an empty handle. The number comes from node_ and
    // not from the result, so a document keeps its identity when its tree is replaced by another.
    raw();
    return reinterpret_cast<std::uintptr_t>(node_);
}

std::string Node::nodeName() const {
    xmlNodePtr n = raw();
    Access a(n);
    switch (n->type) {
    case XML_TEXT_NODE: return "#text";
    case XML_CDATA_SECTION_NODE: return "#cdata-section";
    case XML_COMMENT_NODE: return "#comment";
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: return "#document";
    case XML_DOCUMENT_FRAG_NODE: return "#document-fragment";
    default: return qualifiedNameOf(n);
    }
}

std::string Node::baseName() const {
    xmlNodePtr n = raw();
    Access a(n);
    if (isNsProxy(n)) {
        xmlNsPtr ns = proxyNs(n);
        // For xmlns:a="..." the base name is "a"; for a plain xmlns="..." it is "xmlns".
        return ns->prefix ? str(ns->prefix) : std::string("xmlns");
    }
    switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE: {
        std::string name = str(n->name);
        // Once a namespace is bound, libxml2 keeps the local name alone. Without one the prefix
        // may still be part of the name, so "x:item" is cut to "item" and "item" stays whole.
        if (n->ns) return name;
        auto colon = name.find(':');
        return colon == std::string::npos ? name : name.substr(colon + 1);
    }
    case XML_PI_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_ENTITY_DECL:
    case XML_NOTATION_NODE:
    case XML_DTD_NODE: return str(n->name);
    default: return "";
    }
}

std::string Node::prefix() const {
    xmlNodePtr n = raw();
    Access a(n);
    // The counterpart of baseName: xmlns:a has the prefix "xmlns", while the default declaration
    // has none, its base name being "xmlns" already.
    if (isNsProxy(n)) return proxyNs(n)->prefix ? "xmlns" : "";
    if (n->type != XML_ELEMENT_NODE && n->type != XML_ATTRIBUTE_NODE) return "";
    if (n->ns) return str(n->ns->prefix);
    std::string name = str(n->name);
    auto colon = name.find(':');
    return colon == std::string::npos ? std::string() : name.substr(0, colon);
}

std::string Node::namespaceURI() const {
    xmlNodePtr n = raw();
    Access a(n);
    if (isNsProxy(n)) return "http://www.w3.org/2000/xmlns/";
    if (n->type != XML_ELEMENT_NODE && n->type != XML_ATTRIBUTE_NODE) return "";
    if (n->ns) return str(n->ns->href);
    // No namespace is bound, but the stored name may carry a prefix that is declared further up.
    // It is looked up at each call and not stored in the node, so the answer follows later
    // changes. A name without a colon has no namespace, even where a default one is in scope.
    std::string name = str(n->name);
    auto colon = name.find(':');
    if (colon == std::string::npos) return "";
    // Declarations sit on elements, so the search for an attribute starts at its element. A
    // detached attribute has nowhere to search and gives the empty string.
    xmlNodePtr scope = n->type == XML_ATTRIBUTE_NODE ? n->parent : n;
    if (!scope) return "";
    xmlNsPtr ns = xmlSearchNs(n->doc, scope, xs(name.substr(0, colon)));
    return ns ? str(ns->href) : std::string();
}

int Node::nodeType() const {
    xmlNodePtr n = raw();
    return nodeTypeOf(n);
}

std::string Node::nodeTypeString() const {
    switch (nodeType()) {
    case node_type::element: return "element";
    case node_type::attribute: return "attribute";
    case node_type::text: return "text";
    case node_type::cdataSection: return "cdatasection";
    case node_type::entityReference: return "entityreference";
    case node_type::entity: return "entity";
    case node_type::processingInstruction: return "processinginstruction";
    case node_type::comment: return "comment";
    case node_type::document: return "document";
    case node_type::documentType: return "documenttype";
    case node_type::documentFragment: return "documentfragment";
    case node_type::notation: return "notation";
    }
    return "invalid";
}

// No value and an empty value differ: an element, a document or a fragment gives nullopt, while an
// empty comment gives "".
std::optional<std::string> Node::nodeValue() const {
    xmlNodePtr n = raw();
    Access a(n);
    if (isNsProxy(n)) return str(proxyNs(n)->href);
    switch (n->type) {
    case XML_ATTRIBUTE_NODE: return attributeValue(reinterpret_cast<xmlAttrPtr>(n));
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: return str(n->content);
    default: return std::nullopt;
    }
}

namespace {
void setNodeValueOf(xmlNodePtr n, const std::string& value) {
    requireWritable(n);
    if (isNsProxy(n)) {
        xmlNsPtr ns = proxyNs(n);
        requireDeclaration(ns->prefix, value);
        xmlChar* href = xmlStrdup(xs(value));  // made first: when it cannot be, the old one stays
        if (!href) throwOutOfMemory();
        xmlFree(const_cast<xmlChar*>(ns->href));
        ns->href = href;
        touchAttributes(n);
        return;
    }
    switch (n->type) {
    case XML_ATTRIBUTE_NODE: setAttributeValue(reinterpret_cast<xmlAttrPtr>(n), value); return;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: setWritableCharacterContent(n, value); return;
    default: throwWrongKind(n, "setting nodeValue");
    }
}

// Differs from setNodeValueOf in what it accepts: elements and fragments have their whole content
// replaced, where setting nodeValue on them throws. A document is refused by both, through
// throwWrongKind. Callers hold the Access; Node::setText and NodeCursor::setText share this code.
void setTextOf(xmlNodePtr n, const std::string& value) {
    requireWritable(n);
    if (isNsProxy(n)) {
        setNodeValueOf(n, value);
        return;
    }
    switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE: replaceChildrenByText(n, value); return;
    case XML_ATTRIBUTE_NODE: setAttributeValue(reinterpret_cast<xmlAttrPtr>(n), value); return;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: setWritableCharacterContent(n, value); return;
    case XML_ENTITY_REF_NODE:
    // throwDom does not return, so this case does not run on into the default below.
    case XML_ENTITY_DECL: throwDom(dom_code::noModificationAllowed, "The node is read-only");
    default: throwWrongKind(n, "setting text");
    }
}
}  // namespace

void Node::setNodeValue(const std::string& value) {
    xmlNodePtr n = raw();
    Access a(n);
    setNodeValueOf(n, value);
}

std::string Node::text() const {
    xmlNodePtr n = raw();
    Access a(n);
    return textOf(n);
}

void Node::setText(const std::string& value) {
    xmlNodePtr n = raw();
    Access a(n);
    setTextOf(n, value);
}

std::string Node::xml() const {
    xmlNodePtr n = raw();
    Access a(n);
    if (isDocumentNode(n)) return serialiseDocument(docDataOf(reinterpret_cast<xmlDocPtr>(n)));
    return serialise(n);
}

void Node::writeXml(const std::function<void(std::string_view)>& sink) const {
    xmlNodePtr n = raw();
    Access a(n);
    if (isDocumentNode(n)) return serialiseDocumentTo(docDataOf(reinterpret_cast<xmlDocPtr>(n)), sink);
    serialiseTo(n, sink);
}

void Node::writeXmlAsOwnDocument(const std::function<void(std::string_view)>& sink) const {
    xmlNodePtr n = raw();
    Access a(n);
    if (isDocumentNode(n) || !n->doc || !n->doc->encoding) return serialiseTo(n, sink);
    // libxml2 writes attribute text past ASCII raw only when the node's document declares an
    // encoding: that is taken away for the time of the writing (under the document's access).
    struct Restore {
        xmlDocPtr doc;
        const xmlChar* encoding;
        ~Restore() { doc->encoding = encoding; }
    } restore{n->doc, n->doc->encoding};
    n->doc->encoding = nullptr;
    serialiseTo(n, sink);
}

// --- Node: navigation -----------------------------------------------------------------------

namespace {
// The first reference to an entity in document order, entity content included (each entity
// entered once), or null.
xmlNodePtr firstReferenceTo(xmlDocPtr doc, xmlNodePtr entity) {
    // An explicit stack takes the place of recursion, so a deeply nested document cannot exhaust
    // the call stack.
    std::vector<xmlNodePtr> stack;
    std::vector<xmlNodePtr> entered;
    if (doc && doc->children) stack.push_back(doc->children);
    while (!stack.empty()) {
        xmlNodePtr n = stack.back();
        stack.pop_back();
        // The sibling is pushed before the children, so the children are popped first; that is
        // what makes the order document order. For <a><b/></a><c/> the visits are a, b, c.
        if (n->next) stack.push_back(n->next);
        if (n->type == XML_ENTITY_REF_NODE) {
            // In libxml2 the child of a reference is the entity's declaration, and the content
            // hangs below that. So the comparison is with n->children, and the descent goes to
            // inner->children.
            if (n->children == entity) return n;
            xmlNodePtr inner = n->children;
            // Entering an entity once is enough to find the first reference, and it ends the walk
            // even if entities refer to each other in a circle.
            if (inner && inner->children && std::find(entered.begin(), entered.end(), inner) == entered.end()) {
                entered.push_back(inner);
                stack.push_back(inner->children);
            }
        } else if (n->type == XML_ELEMENT_NODE && n->children) {
            stack.push_back(n->children);
        }
    }
    return nullptr;
}
}  // namespace

Node Node::parentNode() const {
    xmlNodePtr n = raw();
    Access a(n);
    // Attributes do have a parent pointer in libxml2, to their element, but the DOM gives them no
    // parent.
    if (n->type == XML_ATTRIBUTE_NODE || isNsProxy(n) || isDocumentNode(n)) return Node();
    // The content of an entity stands once for all its references: its parent is the first
    // reference, so that walking up from it reaches the document.
    if (n->parent && n->parent->type == XML_ENTITY_DECL) return makeNode(tree_, firstReferenceTo(n->doc, n->parent));
    return makeNode(tree_, n->parent);
}

Document Node::ownerDocument() const {
    xmlNodePtr n = raw();
    if (isDocumentNode(n)) return Document();
    DocData* data = docDataOfMoving(n);
    if (!data) return Document();
    if (data->freeThreaded) {
        Access a(n);  // the node may have moved to another document meanwhile
        data = docDataOf(n->doc);
    }
    return TreeGroup::document(tree_, data);
}

// The first child as the DOM shows it: an entity reference shows its entity's content.
xmlNodePtr detail::domFirstChildOf(xmlNodePtr n) {
    if (isNsProxy(n)) return nullptr;
    // Two steps down: from the reference to the entity's declaration, and from there to its
    // content. An undeclared entity has no declaration to step to and shows no children.
    if (n->type == XML_ENTITY_REF_NODE) return n->children ? n->children->children : nullptr;
    if (n->type == XML_DOCUMENT_NODE || n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_FRAG_NODE ||
        n->type == XML_ATTRIBUTE_NODE || n->type == XML_ENTITY_DECL)
        return n->children;
    // Other types end here, a DTD among them: its declarations are linked as children in libxml2
    // but are not shown as such.
    return nullptr;
}

namespace {
// Must accept the same types as domFirstChildOf. childCount and the cursor walk from the one to
// the other, and a node that had a first child but no last would send them through the whole
// sibling chain.
xmlNodePtr domLastChild(xmlNodePtr n) {
    if (isNsProxy(n)) return nullptr;
    if (n->type == XML_ENTITY_REF_NODE) return n->children ? n->children->last : nullptr;
    if (n->type == XML_DOCUMENT_NODE || n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_FRAG_NODE ||
        n->type == XML_ATTRIBUTE_NODE || n->type == XML_ENTITY_DECL)
        return n->last;
    return nullptr;
}
bool hasSiblings(xmlNodePtr n) {
    // libxml2 chains attributes to each other, and entity declarations to the rest of their DTD,
    // through the same next and prev fields. The DOM shows no siblings for these, so the links
    // must not be followed.
    return !(n->type == XML_ATTRIBUTE_NODE || isNsProxy(n) || isDocumentNode(n) || n->type == XML_ENTITY_DECL);
}
}  // namespace

Node Node::firstChild() const {
    xmlNodePtr n = raw();
    Access a(n);
    return makeNode(tree_, domFirstChildOf(n));
}

Node Node::lastChild() const {
    xmlNodePtr n = raw();
    Access a(n);
    return makeNode(tree_, domLastChild(n));
}

Node Node::previousSibling() const {
    xmlNodePtr n = raw();
    Access a(n);
    return hasSiblings(n) ? makeNode(tree_, n->prev) : Node();
}

Node Node::nextSibling() const {
    xmlNodePtr n = raw();
    Access a(n);
    return hasSiblings(n) ? makeNode(tree_, n->next) : Node();
}

void Node::moveToNextSibling() {
    xmlNodePtr n = raw();
    Access a(n);
    xmlNodePtr next = hasSiblings(n) ? n->next : nullptr;
    // Past the last sibling the handle becomes empty, so a further call throws from raw() and does
    // not stay on the last node.
    if (!next) {
        *this = Node();
        return;
    }
    // A sibling stands in the same tree, so the group this handle holds keeps it alive too.
    markExposed(next);
    node_ = next;
}

// --- NodeCursor ---------------------------------------------------------------------------

NodeCursor::NodeCursor(const Node& node) : node_(node.node_) {
    if (!node_) return;
    // A plain pointer: the cursor does not keep the group alive. Whoever uses it must hold a Node
    // or another owner of the group for as long as the cursor, and node() relies on this too when
    // it makes an owning handle.
    tree_ = node.tree_.get();
    type_ = nodeTypeOf(node_);  // a document's anchor is of the document type
}

// covered is the structure stamp at which this node was known to be covered by the largest child
// count. All bits set stands for not covered.
NodeCursor::NodeCursor(TreeGroup* tree, xmlNodePtr node, std::uint64_t covered)
    : tree_(tree), node_(node), type_(nodeTypeOf(node)), covered_(covered) {}

namespace {
// Whether the document's largest child count covers the node: the document itself or an
// element of its current tree, not inside entity content.
bool coveredByLargest(const DocData* d, xmlNodePtr n) {
    if (n->doc != d->doc) return false;
    // The climb has to pass through elements only. A detached branch ends at a null parent, a
    // fragment or an entity's content at a node of another type, and each of these gives false.
    for (; n; n = n->parent) {
        if (n == reinterpret_cast<xmlNodePtr>(d->doc)) return true;
        if (n->type != XML_ELEMENT_NODE) return false;
    }
    return false;
}

// The children of a parent, counted up to one past limit.
long countUpTo(xmlNodePtr first, xmlNodePtr last, long limit) {
    long count = 1;
    // With limit 3 and ten children the count goes 1, 2, 3, 4 and stops there: 4 is enough to know
    // that there are more than 3. So the cost depends on the limit and not on how many children
    // there are.
    for (xmlNodePtr c = first; c != last && c->next && count <= limit; c = c->next) ++count;
    return count;
}

// Makes the document's largest child count from its tree.
void makeLargestChildCount(DocData* d) {
    const xmlNodePtr root = reinterpret_cast<xmlNodePtr>(d->doc);
    long largest = 0, visited = 0;
    xmlNodePtr n = root;
    while (n) {
        ++visited;
        // Only the document and elements are entered. The child of an entity reference is the
        // entity's declaration, and following it would lead the walk out of the tree.
        if ((n == root || n->type == XML_ELEMENT_NODE) && n->children) {
            long count = 0;
            for (xmlNodePtr c = n->children; c; c = c->next) ++count;
            largest = std::max(largest, count);
            n = n->children;
            continue;
        }
        while (n != root && !n->next) n = n->parent;
        if (n == root) break;
        n = n->next;
    }
    d->largestChildCount = largest;
    // The stamp ties the result to this state of the tree: after a change of structure the stamps
    // differ and the count is no longer used. The number of visited nodes serves firstChild as the
    // price of the next walk.
    d->largestStamp = d->structure;
    d->largestVisited = visited;
}
}  // namespace

NodeCursor NodeCursor::firstChild(long limit, bool& more) const {
    more = false;
    if (!node_) throwObjectNotSet(kServiceSource);
    xmlNodePtr n = node_->type == XML_DOCUMENT_NODE ? handleTarget(node_) : node_;
    Access a(n);
    DocData* d = docDataOfNode(n);
    xmlNodePtr c = domFirstChildOf(n);
    if (!c) return NodeCursor();
    markExposed(c);  // as a handle given for it would: kept, not freed, when it leaves its tree
    if (!d) {
        more = countUpTo(c, domLastChild(n), limit) > limit;
        return NodeCursor(tree_, c, ~std::uint64_t{0});
    }
    // Entity references show content the largest count does not cover.
    const bool covered = (n->type == XML_ELEMENT_NODE || n == reinterpret_cast<xmlNodePtr>(d->doc)) &&
                         (covered_ == d->structure || coveredByLargest(d, n));
    const std::uint64_t childCovered = covered ? d->structure : ~std::uint64_t{0};
    if (covered && d->largestStamp == d->structure && d->largestChildCount <= limit)
        return NodeCursor(tree_, c, childCovered);
    const long count = countUpTo(c, domLastChild(n), limit);
    more = count > limit;
    if (covered && d->largestStamp != d->structure) {
        if (d->countedStamp != d->structure) {
            d->countedStamp = d->structure;
            d->countedChildren = 0;
        }
        d->countedChildren += count;
        // The walk over the tree costs about what counting as many children does, so it is
        // made once the counting would have paid for a good part of it.
        static constexpr long kFirstCounts = 4096;
        if (d->countedChildren >= std::max(kFirstCounts, d->largestVisited / 4)) makeLargestChildCount(d);
    }
    return NodeCursor(tree_, c, childCovered);
}

void NodeCursor::moveToNextSibling() {
    if (!node_) throwObjectNotSet(kServiceSource);
    xmlNodePtr n = node_->type == XML_DOCUMENT_NODE ? handleTarget(node_) : node_;
    Access a(n);
    xmlNodePtr next = hasSiblings(n) ? n->next : nullptr;
    if (!next) {
        *this = NodeCursor();
        return;
    }
    markExposed(next);
    node_ = next;
    type_ = nodeTypeOf(next);
}

void NodeCursor::setText(const std::string& text) const {
    if (!node_) throwObjectNotSet(kServiceSource);
    xmlNodePtr n = node_->type == XML_DOCUMENT_NODE ? handleTarget(node_) : node_;
    Access a(n);
    setTextOf(n, text);
}

Node NodeCursor::node() const {
    if (!node_) return Node();
    return Node(tree_->shared_from_this(), node_);
}

bool Node::hasChildNodes() const {
    xmlNodePtr n = raw();
    Access a(n);
    return domFirstChildOf(n) != nullptr;
}

NodeList Node::childNodes() const {
    xmlNodePtr n = raw();
    Access a(n);
    auto data = makePooled<ListData>();
    data->tree = tree_;
    data->parent = isDocumentNode(n) ? node_ : n;  // a document's anchor, so that the list follows a new load
    return makeList(std::move(data));
}

long detail::countChildren(xmlNodePtr parent) {
    // A fresh list per read of a length (childNodes.length in a loop) counts once per change.
    DocData* d = parent->type == XML_ENTITY_REF_NODE ? nullptr : docDataOfNode(parent);
    if (d && d->countedParent == parent && d->countedParentStamp == d->structure) return d->countedParentChildren;
    long count = 0;
    for (xmlNodePtr c = domFirstChildOf(parent); c; c = c->next) ++count;
    if (d) {
        d->countedParent = parent;
        d->countedParentStamp = d->structure;
        d->countedParentChildren = count;
    }
    return count;
}

long Node::childCount() const {
    xmlNodePtr n = raw();
    Access a(n);
    xmlNodePtr c = domFirstChildOf(n);
    if (!c) return 0;
    // Up to the last child, which is known: an only child is counted without reading it, and
    // no walk reads the last one, so the walk that follows meets them first.
    const xmlNodePtr last = domLastChild(n);
    long count = 1;
    for (; c != last && c->next; c = c->next) ++count;
    return count;
}

NamedNodeMap Node::attributes() const {
    xmlNodePtr n = raw();
    Access a(n);
    // Other node types give an empty map object, not a map without entries.
    if (n->type != XML_ELEMENT_NODE) return NamedNodeMap();
    auto data = makePooled<MapData>();
    data->tree = tree_;
    data->owner = n;
    data->kind = MapData::Kind::attributes;
    return TreeGroup::map(std::move(data));
}

// --- Node: changes --------------------------------------------------------------------------

namespace {
// Walked up from node and down through candidate's subtree by turns, so that the check costs
// the lesser of node's depth and the subtree's size: a chain built downward (a new leaf under
// the deepest node) or upward (the chain under a new root) costs no walk to the root.
bool isAncestorOrSelf(xmlNodePtr candidate, xmlNodePtr node) {
    if (candidate == node) return true;
    // The subtree walk meets elements, not attributes: an attribute is found by its element.
    const xmlNodePtr target = node->type == XML_ATTRIBUTE_NODE ? node->parent : node;
    if (!target) return false;
    auto below = [](xmlNodePtr n) {
        return n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_FRAG_NODE || n->type == XML_DOCUMENT_NODE;
    };
    xmlNodePtr up = node;
    xmlNodePtr down = below(candidate) ? candidate->children : nullptr;
    while (up && down) {
        up = up->parent;
        if (up == candidate) return true;
        if (down == target) return true;
        if (below(down) && down->children) {
            down = down->children;
            continue;
        }
        while (down != candidate && !down->next) down = down->parent;
        down = down == candidate ? nullptr : down->next;
    }
    return false;
}

// The DOM's checks before newChild goes under parent (ignoring `replaced`, which leaves).
void checkChild(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr replaced) {
    switch (parent->type) {
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
    case XML_DOCUMENT_NODE:
    case XML_ATTRIBUTE_NODE: break;
    case XML_ENTITY_REF_NODE:
    case XML_ENTITY_DECL: throwDom(dom_code::noModificationAllowed, "The parent node is read-only");
    default: throwDom(dom_code::hierarchyRequest, "This node type cannot have children");
    }
    if (isNsProxy(parent)) throwDom(dom_code::hierarchyRequest, "This node type cannot have children");
    switch (child->type) {
    case XML_ATTRIBUTE_NODE:
    case XML_NAMESPACE_DECL:
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
    case XML_ENTITY_DECL:
    case XML_NOTATION_NODE:
        throwDom(dom_code::hierarchyRequest,
                 std::string("A node of type ") + typeName(nodeTypeOf(child)) + " cannot be inserted as a child");
    default: break;
    }
    if (child->type == XML_DOCUMENT_FRAG_NODE) {
        for (xmlNodePtr c = child->children; c; c = c->next) checkChild(parent, c, replaced);
        return;
    }
    if (parent->type == XML_ATTRIBUTE_NODE) {
        if (child->type != XML_TEXT_NODE && child->type != XML_ENTITY_REF_NODE)
            throwDom(dom_code::hierarchyRequest, "An attribute can only hold text and entity references");
        return;
    }
    if (child->type == XML_DTD_NODE && parent->type != XML_DOCUMENT_NODE)
        throwDom(dom_code::hierarchyRequest, "A document type can only be a child of the document");
    if (parent->type == XML_DOCUMENT_NODE) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE || child->type == XML_ENTITY_REF_NODE)
            throwDom(dom_code::hierarchyRequest, "This node type cannot be a child of the document");
        if (child->type == XML_ELEMENT_NODE || child->type == XML_DTD_NODE) {
            for (xmlNodePtr c = parent->children; c; c = c->next)
                if (c != child && c != replaced && c->type == child->type)
                    throwDom(dom_code::hierarchyRequest, child->type == XML_ELEMENT_NODE
                                                             ? "Only one top level element is allowed"
                                                             : "Only one document type is allowed");
        }
    }
    if (isAncestorOrSelf(child, parent))
        throwDom(dom_code::hierarchyRequest, "The new child is an ancestor of the parent");
}

void checkDocuments(xmlNodePtr parent, xmlNodePtr child) {
    if (parent->doc == child->doc) return;
    DocData* a = docDataOf(parent->doc);
    // Nodes without a DocData on either side are let through, as there is no threading kind to
    // compare.
    DocData* b = docDataOf(child->doc);
    if (a && b && a->freeThreaded != b->freeThreaded)
        throwDom(dom_code::wrongDocument, "The node belongs to a document of another kind");
}

// Takes a node out of where it is (keeping it in its group when it leaves a tree).
void unlinkForMove(xmlNodePtr n) {
    // A node without a parent is already loose. Otherwise this only takes it out: a caller that
    // does not link it in again must hand it to keepDetached, as removeChild does.
    if (!n->parent) return;
    // The IDs go first, while the node can still be seen to be in the document; after the
    // unlinking that test would fail and the entries would stay behind.
    if (inDocumentTree(n)) unregisterIds(n);
    if (n->parent->type == XML_ATTRIBUTE_NODE) {
        // Remembered because xmlUnlinkNode clears n->parent.
        xmlNodePtr attr = n->parent;
        touch(attr);
        xmlUnlinkNode(n);
        return;
    }
    // Called before the unlinking, when the node still has its parent and neighbours.
    touchRemoved(n);
    xmlUnlinkNode(n);
}

// Links by hand because xmlAddChild joins a text node to adjacent text and frees it, while a
// handle may still point to it. n must already be unlinked, and ref must be null or a child of
// parent. Putting n before C in the list A, C sets A.next and C.prev to n; if C was the first
// child, parent->children becomes n.
void linkBefore(xmlNodePtr parent, xmlNodePtr n, xmlNodePtr ref) {
    n->parent = parent;
    if (ref) {
        n->next = ref;
        n->prev = ref->prev;
        if (ref->prev) ref->prev->next = n;
        else parent->children = n;
        ref->prev = n;
    } else {
        n->prev = parent->last;
        n->next = nullptr;
        if (parent->last) parent->last->next = n;
        else parent->children = n;
        parent->last = n;
    }
    // libxml2 finds a document's DTD through intSubset and not through the child list, so the
    // field has to be set along with the links.
    if (n->type == XML_DTD_NODE && parent->type == XML_DOCUMENT_NODE)
        reinterpret_cast<xmlDocPtr>(parent)->intSubset = reinterpret_cast<xmlDtdPtr>(n);
}

// Moves one node (not a fragment) under parent before ref, across documents if need be.
void moveInto(const std::shared_ptr<TreeGroup>& parentTree, const std::shared_ptr<TreeGroup>& childTree,
              xmlNodePtr parent, xmlNodePtr n, xmlNodePtr ref) {
    unlinkForMove(n);
    const bool element = n->type == XML_ELEMENT_NODE;  // only elements carry IDs and prefixed names
    const bool adopted = n->doc != parent->doc;
    if (adopted && childTree && parentTree && childTree != parentTree) mergeGroups(parentTree, childTree);
    linkBefore(parent, n, ref);
    // Across documents the names are fixed in the walk that adopts the nodes.
    if (adopted) adoptSubtree(n, parent->doc, element);
    if (element) {
        if ((n->properties || n->children) && inDocumentTree(n)) registerIds(n);
        if (!adopted) fixNamespaces(n);
    }
    if (parent->type == XML_ATTRIBUTE_NODE) touch(n);
    else touchInserted(parent, n, ref);
    if (parent->type == XML_ATTRIBUTE_NODE && parent->parent && parent->doc) {
        auto* a = reinterpret_cast<xmlAttrPtr>(parent);
        if (a->atype == XML_ATTRIBUTE_ID) {
            xmlRemoveID(a->doc, a);
            if (inDocumentTree(parent)) {
                xmlAddID(nullptr, a->doc, xs(attributeValue(a)), a);
                fitIdTable(a->doc);
            }
        }
    }
}

void insertNode(const std::shared_ptr<TreeGroup>& parentTree, const std::shared_ptr<TreeGroup>& childTree,
                xmlNodePtr parent, xmlNodePtr child, xmlNodePtr ref) {
    if (child->type == XML_DOCUMENT_FRAG_NODE) {
        while (xmlNodePtr c = child->children) moveInto(parentTree, childTree, parent, c, ref);
        touch(child);
        return;
    }
    moveInto(parentTree, childTree, parent, child, ref);
}
}  // namespace

// An empty reference node means at the end.
Node Node::appendChild(const Node& newChild) { return insertBefore(newChild, Node()); }

Node Node::insertBefore(const Node& newChild, const Node& refChild) {
    xmlNodePtr parent = raw();
    xmlNodePtr child = newChild.raw();
    xmlNodePtr ref = refChild.node_ ? refChild.raw() : nullptr;
    Access a(parent, child);
    requireWritable(parent);
    const bool parentInTree = inDocumentTree(parent);  // known from the check above
    if (child->parent && child->type != XML_ATTRIBUTE_NODE) requireWritable(child->parent);
    checkDocuments(parent, child);
    if (ref && ref->parent != parent) throwDom(dom_code::notFound, "The reference node is not a child of this node");
    checkChild(parent, child, nullptr);
    if (child == ref) return newChild;
    const bool fragment = child->type == XML_DOCUMENT_FRAG_NODE;
    insertNode(tree_, newChild.tree_, parent, child, ref);
    if (parent->doc != child->doc) touch(parent);      // else counted with the child
    if (!fragment) noteWritable(child, parentInTree);  // under a writable parent, as the next insertion may ask
    return newChild;
}

Node Node::replaceChild(const Node& newChild, const Node& oldChild) {
    xmlNodePtr parent = raw();
    xmlNodePtr child = newChild.raw();
    xmlNodePtr old = oldChild.raw();
    Access a(parent, child);
    if (parent->type == XML_ENTITY_REF_NODE) requireWritable(parent);  // its children are the entity's
    if (old->parent != parent || old->type == XML_ATTRIBUTE_NODE)
        throwDom(dom_code::notFound, "The node to replace is not a child of this node");
    requireWritable(parent);
    if (child->parent && child->type != XML_ATTRIBUTE_NODE) requireWritable(child->parent);
    checkDocuments(parent, child);
    checkChild(parent, child, old);
    if (child == old) return oldChild;
    insertNode(tree_, newChild.tree_, parent, child, old);
    if (inDocumentTree(old)) unregisterIds(old);
    touchRemoved(old);
    xmlUnlinkNode(old);
    keepDetached(docDataOfNode(old)->tree, old);
    return oldChild;
}

Node Node::removeChild(const Node& oldChild) {
    xmlNodePtr parent = raw();
    xmlNodePtr old = oldChild.raw();
    Access a(parent, old);
    if (parent->type == XML_ENTITY_REF_NODE) requireWritable(parent);  // its children are the entity's
    if (old->parent != parent || old->type == XML_ATTRIBUTE_NODE || isNsProxy(old))
        throwDom(dom_code::notFound, "The node to remove is not a child of this node");
    requireWritable(parent);
    unlinkForMove(old);  // counts the change
    keepDetached(docDataOfNode(old)->tree, old);
    return oldChild;
}

Node Node::cloneNode(bool deep) const {
    xmlNodePtr n = raw();
    Access a(n);
    DocData* data = docDataOfNode(n);
    const AllocationWatch watch;  // libxml2 copies on without a name or a text it could not copy
    // libxml2's copy recurses once per level: a tree deeper than a load accepts is refused
    // rather than copied on a stack it could overflow.
    if (deep && deeperThanLimit(n)) throwFailure(depthLimitReason(isDocumentNode(n) ? "document" : "node"));
    if (isDocumentNode(n)) {
        auto tree = newTreeGroup();
        DocData* copy = newDocData(tree, data->freeThreaded);
        // The copy's IDs are registered from its tree when first asked for, not one by one
        // while copying (libxml2 would put them in a table that stops growing).
        auto* source = reinterpret_cast<xmlDocPtr>(n);
        void* ids = source->ids;
        source->ids = nullptr;
        xmlDocPtr fresh = xmlCopyDoc(source, deep ? 1 : 0);
        source->ids = ids;
        if (!fresh || watch.failed()) {
            if (fresh) xmlFreeDoc(fresh);
            throwOutOfMemory();
        }
        xmlFreeDoc(copy->doc);
        copy->doc = fresh;
        setDocData(fresh, copy);
        copy->idsPending = fresh;
        copy->async = data->async;
        copy->validateOnParse = data->validateOnParse;
        copy->resolveExternals = data->resolveExternals;
        copy->preserveWhiteSpace = data->preserveWhiteSpace;
        copy->hasDeclaration = data->hasDeclaration;
        copy->xpath = data->xpath;
        copy->selectionNamespaces = data->selectionNamespaces;
        copy->selectionSteps = data->selectionSteps;
        copy->selectionMilliseconds = data->selectionMilliseconds;
        return TreeGroup::document(tree, copy);
    }
    if (isNsProxy(n)) {
        xmlNsPtr ns = proxyNs(n);
        xmlNsPtr loose = xmlNewNs(nullptr, ns->href, ns->prefix);
        if (!loose) throwOutOfMemory();
        data->tree->looseNs.push_back(loose);
        xmlNodePtr proxy = nsProxy(data->tree, nullptr, loose);
        proxy->doc = n->doc;
        return makeNode(tree_, proxy);
    }
    xmlNodePtr copy = nullptr;
    switch (n->type) {
    case XML_ATTRIBUTE_NODE: {
        xmlAttrPtr attr = xmlCopyProp(nullptr, reinterpret_cast<xmlAttrPtr>(n));
        copy = reinterpret_cast<xmlNodePtr>(attr);
        if (attr && attr->ns) {
            // Keep the binding by a loose declaration until the copy is set on an element.
            xmlNsPtr loose = xmlNewNs(nullptr, attr->ns->href, attr->ns->prefix);
            if (!loose) {
                xmlFreeProp(attr);
                throwOutOfMemory();
            }
            data->tree->looseNs.push_back(loose);
            attr->ns = loose;
        }
        if (attr) xmlSetTreeDoc(reinterpret_cast<xmlNodePtr>(attr), n->doc);  // the value's text too
        break;
    }
    case XML_DTD_NODE: copy = reinterpret_cast<xmlNodePtr>(xmlCopyDtd(reinterpret_cast<xmlDtdPtr>(n))); break;
    case XML_ENTITY_DECL: throwDom(dom_code::notSupported, "An entity cannot be copied");
    case XML_NOTATION_NODE: throwDom(dom_code::notSupported, "A notation cannot be copied");
    default: copy = xmlDocCopyNode(n, n->doc, deep ? 1 : 2); break;
    }
    if (!copy) throwOutOfMemory();
    if (copy->type == XML_DTD_NODE) copy->doc = n->doc;
    if (copy->type == XML_ELEMENT_NODE) {
        // libxml2 declares on the copy the namespaces it uses from above the original; the copy
        // keeps those bindings by loose declarations instead, and only the attributes it had.
        xmlNsPtr* link = &copy->nsDef;
        for (xmlNsPtr own = n->nsDef; own && *link; own = own->next) link = &(*link)->next;
        while (xmlNsPtr extra = *link) {
            *link = extra->next;
            extra->next = nullptr;
            data->tree->looseNs.push_back(extra);
        }
    }
    keepDetached(data->tree, copy);
    if (watch.failed()) throwOutOfMemory();  // the copy goes with its group
    return makeNode(tree_, copy);
}

}  // namespace xmlservice

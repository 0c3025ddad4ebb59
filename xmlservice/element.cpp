// Element, attribute, character-data, processing-instruction and document-type members.

#include <libxml/parser.h>
#include <libxml/entities.h>
#include <libxml/hash.h>
#include <libxml/valid.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <unordered_set>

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
#include "xmlservice/detail/pool.h"
#include "xmlservice/detail/private_fields.h"
#include "xmlservice/detail/strings.h"
#include "xmlservice/detail/tree_groups.h"
#include "xmlservice/detail/write_checks.h"

namespace xmlservice {

using namespace detail;

namespace {

// The element-only members call this before they read nsDef or properties, since nodes of other
// kinds, such as attributes, use another struct layout in libxml2 and have no such fields.
void requireElement(xmlNodePtr n, const char* what) {
    if (n->type != XML_ELEMENT_NODE) throwWrongKind(n, what);
}

// Takes "xmlns" and "xmlns:a" but not "xmlnsa": a longer name counts when its sixth character is
// the colon. The size test comes first, so the comparison and name[5] stay inside the string.
bool isXmlnsName(const std::string& name) {
    return name.size() >= 5 && name.compare(0, 5, "xmlns") == 0 && (name.size() == 5 || name[5] == ':');
}

// The prefix a namespace declaration attribute declares (null for the default namespace).
std::string declaredPrefix(const std::string& name) { return name == "xmlns" ? std::string() : name.substr(6); }

// Looks at the element's own declarations, not at those inherited from ancestors. "xmlns" gives an
// empty prefix, which matches the declaration whose prefix is null; "xmlns:a" gives "a", which
// must equal a non-null prefix.
xmlNsPtr findDeclaration(xmlNodePtr element, const std::string& name) {
    std::string prefix = declaredPrefix(name);
    for (xmlNsPtr ns = element->nsDef; ns; ns = ns->next) {
        if (prefix.empty() ? ns->prefix == nullptr : (ns->prefix && prefix == str(ns->prefix))) return ns;
    }
    return nullptr;
}

// Whether an attribute's qualified name (prefix:local) is name, without building it.
bool hasQualifiedName(xmlAttrPtr a, const std::string& name) {
    const char* local = reinterpret_cast<const char*>(a->name);
    if (a->ns && a->ns->prefix) {
        const char* prefix = reinterpret_cast<const char*>(a->ns->prefix);
        const std::size_t p = std::strlen(prefix);
        return name.size() > p && name.compare(0, p, prefix) == 0 && name[p] == ':' &&
               std::strcmp(name.c_str() + p + 1, local) == 0;
    }
    return name == local;
}

// An element with more attributes than this before the one looked for gets an index of
// them, so that a run of calls on one element with many attributes stays linear overall.
constexpr long kIndexAttributesPast = 32;

// The document's index of the element's attributes when it holds one that is up to date.
DocData* indexOf(xmlNodePtr element) {
    DocData* d = docDataOfNode(element);
    return d && d->indexedElement == element && d->indexedStamp == d->mutations ? d : nullptr;
}

void indexAttributes(DocData* d, xmlNodePtr element) {
    d->attributesByName.clear();
    d->lastAttribute = nullptr;
    for (xmlAttrPtr a = element->properties; a; a = a->next) {
        d->attributesByName.emplace(qualifiedNameOf(reinterpret_cast<xmlNodePtr>(a)), a);  // the first of a name wins
        d->lastAttribute = a;
    }
    d->indexedElement = element;
    d->indexedStamp = d->mutations;
}

xmlAttrPtr findAttribute(xmlNodePtr element, const std::string& name) {
    if (DocData* d = indexOf(element)) {
        auto it = d->attributesByName.find(name);
        return it == d->attributesByName.end() ? nullptr : it->second;
    }
    long passed = 0;
    xmlAttrPtr found = nullptr;
    for (xmlAttrPtr a = element->properties; a && !found; a = a->next, ++passed)
        if (hasQualifiedName(a, name)) found = a;
    if (passed > kIndexAttributesPast)
        if (DocData* d = docDataOfNode(element)) indexAttributes(d, element);
    return found;
}

// Takes a namespace declaration off its element; it stays alive (elements may still use it).
void undeclare(TreeGroup* tree, xmlNodePtr element, xmlNsPtr ns) {
    // The walk holds the address of the link rather than a node, so taking out the first
    // declaration and taking out a later one are the same assignment.
    xmlNsPtr* link = &element->nsDef;
    while (*link && *link != ns) link = &(*link)->next;
    if (*link) *link = ns->next;
    // Cut here so that the loose declaration no longer leads into the rest of the element's list.
    // linkers such as setAttributeNode put it at the end of another list later.
    ns->next = nullptr;
    tree->looseNs.push_back(ns);
    auto it = tree->nsProxies.find(ns);
    // A proxy without a parent is what setAttributeNode takes as a free attribute. With the old
    // parent left in place, it would be refused as in use by another element.
    if (it != tree->nsProxies.end()) it->second->parent = nullptr;
    touchAttributes(element);
}

// The counterpart of undeclare: setAttributeNode calls it when a loose declaration goes back onto
// an element, so that the same xmlNs does not stand in looseNs and in a nsDef list at once.
// Nothing happens when ns is not in the list.
void removeLoose(TreeGroup* tree, xmlNsPtr ns) {
    auto& list = tree->looseNs;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (*it == ns) {
            list.erase(it);
            return;
        }
}

// Leaves the attribute alive and without a parent. The caller decides what becomes of it:
// removeAttribute passes it to dropSubtree, removeAttributeNode to keepDetached because the caller
// still holds its handle.
void detachAttribute(xmlAttrPtr a) {
    // The ID entry goes first, while the attribute still has its value and its place. An entry
    // left behind would let an ID lookup return an attribute that is no longer on the element.
    if (a->atype == XML_ATTRIBUTE_ID && a->doc) xmlRemoveID(a->doc, a);
    touchAttributes(reinterpret_cast<xmlNodePtr>(a));
    xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(a));
}

// Links an attribute at the end of an element's attributes (or in place of `old`).
void linkAttribute(xmlNodePtr element, xmlAttrPtr a, xmlAttrPtr old) {
    // The attribute must come here unlinked, as its old prev and next are overwritten without
    // being followed. The document must already be that of the element, because the ID step below
    // uses a->doc.
    a->parent = element;
    if (old) {
        a->prev = old->prev;
        a->next = old->next;
        // Either the previous attribute or the head of the element's list pointed to old, and
        // exactly that pointer must now lead to the new one. With x, old, y the list becomes x, a,
        // y, so the attribute order is kept.
        if (old->prev) old->prev->next = a;
        else element->properties = a;
        if (old->next) old->next->prev = a;
        // The replaced attribute must not point into the list it has left. Its null parent also
        // marks it as free, so it can be set on an element again.
        old->prev = old->next = nullptr;
        old->parent = nullptr;
    } else {
        a->next = nullptr;
        a->prev = nullptr;
        // An element keeps a pointer to its first attribute but none to its last, so the end has
        // to be found by walking.
        if (!element->properties) element->properties = a;
        else {
            xmlAttrPtr last = element->properties;
            while (last->next) last = last->next;
            last->next = a;
            a->prev = last;
        }
    }
    // Runs once the attribute is in the list, so that the element is looked at with its new
    // attribute in place.
    fixNamespaces(element);
    // IDs are registered just for elements inside the document tree, so a lookup by ID does not
    // lead to an element that is detached.
    if (a->doc && inDocumentTree(element)) {
        if (xmlIsID(a->doc, element, a)) {
            std::string value = attributeValue(a);
            xmlAttrPtr existing = xmlGetID(a->doc, xs(value));
            // xmlAddID does not replace an entry that already has the same value. An entry held by
            // an attribute outside the tree therefore has to go first; one held by an attribute
            // inside the tree stays, and the first holder keeps the ID.
            if (existing && !inDocumentTree(reinterpret_cast<xmlNodePtr>(existing))) xmlRemoveID(a->doc, existing);
            xmlAddID(nullptr, a->doc, xs(value), a);
            fitIdTable(a->doc);
        }
    }
    touchAttributes(element);
}

// Sets a namespace declaration attribute, or an ordinary one, by name.
void setAttributeByName(xmlNodePtr e, const std::string& name, const std::string& value) {
    if (!isValidName(name)) throwDom(dom_code::invalidCharacter, "The attribute name '" + name + "' is not valid");
    if (std::string why = qualifiedNameRefusal(name); !why.empty()) throwDom(dom_code::invalidCharacter, why);
    if (isXmlnsName(name)) {
        const std::string declared = declaredPrefix(name);
        requireDeclaration(name == "xmlns" ? nullptr : xs(declared), value);
        if (xmlNsPtr ns = findDeclaration(e, name)) {
            xmlChar* href = xmlStrdup(xs(value));
            if (!href) throwOutOfMemory();
            xmlFree(const_cast<xmlChar*>(ns->href));
            ns->href = href;
        } else {
            std::string prefix = declaredPrefix(name);
            const xmlChar* p = prefix.empty() ? nullptr : xs(prefix);
            // The prefix already bound to this URI above: every name below keeps its meaning
            // and none with the prefix is left unbound, so the walk of the subtree is not
            // needed (marking each of many nested elements walked all below it again).
            const xmlNsPtr outer = e->parent && e->parent->type == XML_ELEMENT_NODE ? xmlSearchNs(e->doc, e->parent, p)
                                                                                    : nullptr;
            const bool sameBinding = outer && xmlStrEqual(outer->href, xs(value));
            if (!xmlNewNs(e, xs(value), p)) throwFailure("The namespace declaration '" + name + "' is not allowed");
            if (sameBinding) {
                touchAttributes(e);
                return;
            }
        }
        fixNamespacesOfPrefix(e, declared.empty() ? nullptr : xs(declared));
        touchAttributes(e);
        return;
    }
    if (xmlAttrPtr a = findAttribute(e, name)) {
        DocData* index = indexOf(e);
        setAttributeValue(a, value);
        if (index) index->indexedStamp = index->mutations;  // a value changed, no name did
        return;
    }
    requireCharacters(value, XML_ATTRIBUTE_NODE);
    DocData* index = indexOf(e);
    auto colon = name.find(':');
    xmlNsPtr ns = nullptr;
    if (colon != std::string::npos) ns = xmlSearchNs(e->doc, e, xs(name.substr(0, colon)));
    xmlAttrPtr a = nullptr;
    if (!index) {
        a = ns ? xmlNewNsProp(e, ns, xs(name.substr(colon + 1)), xs(value)) : xmlNewProp(e, xs(name), xs(value));
    } else {
        // As xmlNewProp makes it, but linked after the last attribute the index knows instead
        // of after a walk through all of them, and with a name of its own rather than one of
        // the document's dictionary: libxml2's dictionary stops growing at a few thousand
        // buckets, so that looking up one more of many distinct names costs more each time.
        a = xmlNewDocProp(nullptr, xs(ns ? name.substr(colon + 1) : name), nullptr);
        xmlNodePtr text = a ? xmlNewDocText(e->doc, xs(value)) : nullptr;
        if (a && !text) {
            xmlFreeProp(a);
            a = nullptr;
        }
        if (a) {
            a->doc = e->doc;
            a->ns = ns;
            a->children = a->last = text;
            text->parent = reinterpret_cast<xmlNodePtr>(a);
            a->parent = e;
            a->prev = index->lastAttribute;
            if (a->prev) a->prev->next = a;
            else e->properties = a;
            if (xmlIsID(e->doc, e, a) == 1) xmlAddID(nullptr, e->doc, xs(value), a);
        }
    }
    if (!a) throwOutOfMemory();
    // libxml2 keeps an attribute whose name or value could not be copied: taken back.
    if (!a->name || (!value.empty() && (!a->children || !a->children->content))) {
        xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(a));
        xmlFreeProp(a);
        throwOutOfMemory();
    }
    if (a->atype == XML_ATTRIBUTE_ID) {
        if (!inDocumentTree(e)) xmlRemoveID(e->doc, a);
        else fitIdTable(e->doc);
    }
    touchAttributes(e);
    if (index) {
        index->attributesByName.emplace(name, a);
        index->lastAttribute = a;
        index->indexedStamp = index->mutations;
    }
}

// --- character data, offsets in UTF-16 code units ---

void requireCharacterData(xmlNodePtr n, const char* what) {
    // A processing instruction is not let through here. The members that also serve one, such as
    // data and setData, test for it before they call this; length and the offset-based members do
    // not accept it.
    if (n->type != XML_TEXT_NODE && n->type != XML_CDATA_SECTION_NODE && n->type != XML_COMMENT_NODE)
        throwWrongKind(n, what);
}

std::size_t byteOffset(const std::string& text, long offset) {
    if (offset < 0) throwDom(dom_code::indexSize, "The offset is negative");
    std::size_t at = utf8OffsetOfUtf16(text, offset);
    if (at == std::string::npos) {
        if (offset < utf16Length(text))
            throwDom(dom_code::indexSize,
                     "The offset " + std::to_string(offset) +
                         " falls between the two halves of a surrogate pair (inside one character)");
        throwDom(dom_code::indexSize, "The offset is beyond the end of the data");
    }
    return at;
}

// The byte range [offset, offset + count) clipped at the end of the text.
std::pair<std::size_t, std::size_t> byteRange(const std::string& text, long offset, long count) {
    // The offset is checked before it is used in arithmetic, so below it is known to lie between 0
    // and the length.
    std::size_t from = byteOffset(text, offset);
    if (count < 0) throwDom(dom_code::indexSize, "The count is negative");
    long total = utf16Length(text);
    // Comparing count with what is left, instead of adding first, keeps a huge count from
    // overflowing the sum. For "hello" with offset 3 and count 10, 10 is more than 5 - 3, so the
    // range ends at 5 and covers "lo".
    long end16 = (count > total - offset) ? total : offset + count;
    std::size_t to = byteOffset(text, end16);
    return {from, to};
}

// The character-data members write through here. normalize, which has made its own requireWritable
// check, uses setWritableCharacterContent instead.
void setContent(xmlNodePtr n, const std::string& text) { setCharacterContent(n, text); }

}  // namespace

// --- Element ------------------------------------------------------------------------------------

std::string Node::tagName() const {
    xmlNodePtr n = raw();
    Access a(n);
    requireElement(n, "tagName");
    return qualifiedNameOf(n);
}

// An absent attribute gives nullopt, which a caller can tell from an attribute whose value is
// empty. A declaration is reported where it is made: asking a child for a prefix declared on its
// parent gives nullopt.
std::optional<std::string> Node::getAttribute(const std::string& name) const {
    xmlNodePtr n = raw();
    Access a(n);
    requireElement(n, "getAttribute");
    if (isXmlnsName(name)) {
        if (xmlNsPtr ns = findDeclaration(n, name)) return str(ns->href);
        return std::nullopt;
    }
    if (xmlAttrPtr attr = findAttribute(n, name)) return attributeValue(attr);
    return std::nullopt;
}

void Node::setAttribute(const std::string& name, const std::string& value) {
    xmlNodePtr n = raw();
    Access a(n);
    requireElement(n, "setAttribute");
    requireWritable(n);
    setAttributeByName(n, name, value);
}

void Node::removeAttribute(const std::string& name) {
    xmlNodePtr n = raw();
    Access a(n);
    requireElement(n, "removeAttribute");
    requireWritable(n);
    DocData* data = docDataOfNode(n);
    if (isXmlnsName(name)) {
        if (xmlNsPtr ns = findDeclaration(n, name)) undeclare(data->tree, n, ns);
        return;
    }
    if (xmlAttrPtr attr = findAttribute(n, name)) {
        DocData* index = indexOf(n);
        xmlAttrPtr before = attr->prev;
        detachAttribute(attr);
        if (index) {
            // The index follows, so that taking many attributes off one by one stays linear.
            index->attributesByName.erase(name);
            if (index->lastAttribute == attr) index->lastAttribute = before;
            index->indexedStamp = index->mutations;
        }
        dropSubtree(data->tree, reinterpret_cast<xmlNodePtr>(attr));
        addDefaultAttributes(n, &name);  // a default of the DTD comes back at once
    }
}

// libxml2 keeps a declaration as an xmlNs, which is not a node. nsProxy supplies a node that
// stands for it, so callers get a handle as they do for an ordinary attribute.
Node Node::getAttributeNode(const std::string& name) const {
    xmlNodePtr n = raw();
    Access a(n);
    requireElement(n, "getAttributeNode");
    if (isXmlnsName(name)) {
        xmlNsPtr ns = findDeclaration(n, name);
        return ns ? makeNode(tree_, nsProxy(docDataOfNode(n)->tree, n, ns)) : Node();
    }
    return makeNode(tree_, reinterpret_cast<xmlNodePtr>(findAttribute(n, name)));
}

Node Node::setAttributeNode(const Node& attribute) {
    xmlNodePtr n = raw();
    xmlNodePtr attrNode = attribute.raw();
    Access a(n, attrNode);
    requireElement(n, "setAttributeNode");
    requireWritable(n);
    if (attrNode->type != XML_ATTRIBUTE_NODE && !isNsProxy(attrNode))
        throwDom(dom_code::hierarchyRequest, "Only an attribute can be set as an attribute");
    if (attrNode->parent == n) return attribute;  // it replaces itself
    if (attrNode->parent) throwDom(dom_code::inuseAttribute, "The attribute is in use by another element");
    DocData* data = docDataOfNode(n);
    if (DocData* from = docDataOfNode(attrNode); from && data && from->freeThreaded != data->freeThreaded)
        throwDom(dom_code::wrongDocument, "The node belongs to a document of another kind");
    if (attribute.tree_ && attribute.tree_ != tree_) mergeGroups(tree_, attribute.tree_);
    if (isNsProxy(attrNode)) {
        xmlNsPtr ns = proxyNs(attrNode);
        requireDeclaration(ns->prefix, str(ns->href));  // made empty, to be given a value first
        std::string name = qualifiedNameOf(attrNode);
        Node replaced;
        if (xmlNsPtr old = findDeclaration(n, name)) {
            replaced = makeNode(tree_, nsProxy(data->tree, n, old));
            undeclare(data->tree, n, old);
        }
        removeLoose(data->tree, ns);
        ns->next = nullptr;
        if (!n->nsDef) n->nsDef = ns;
        else {
            xmlNsPtr last = n->nsDef;
            while (last->next) last = last->next;
            last->next = ns;
        }
        attrNode->parent = n;
        __atomic_store_n(&attrNode->doc, n->doc, __ATOMIC_RELEASE);  // read by calls looking for their lock
        fixNamespaces(n);
        touchAttributes(n);
        return replaced;
    }
    auto* attr = reinterpret_cast<xmlAttrPtr>(attrNode);
    if (attr->doc != n->doc) adoptSubtree(attrNode, n->doc);
    xmlAttrPtr old = findAttribute(n, qualifiedNameOf(attrNode));
    if (old) {
        if (old->atype == XML_ATTRIBUTE_ID && old->doc) xmlRemoveID(old->doc, old);
        touchAttributes(reinterpret_cast<xmlNodePtr>(old));
    }
    linkAttribute(n, attr, old);
    if (!old) return Node();
    keepDetached(data->tree, reinterpret_cast<xmlNodePtr>(old));
    return makeNode(tree_, reinterpret_cast<xmlNodePtr>(old));
}

Node Node::removeAttributeNode(const Node& attribute) {
    xmlNodePtr n = raw();
    xmlNodePtr attrNode = attribute.raw();
    Access a(n, attrNode);
    requireElement(n, "removeAttributeNode");
    requireWritable(n);
    if ((attrNode->type != XML_ATTRIBUTE_NODE && !isNsProxy(attrNode)) || attrNode->parent != n)
        throwDom(dom_code::notFound, "The attribute is not an attribute of this element");
    DocData* data = docDataOfNode(n);
    if (isNsProxy(attrNode)) {
        undeclare(data->tree, n, proxyNs(attrNode));
        return attribute;
    }
    std::string name = qualifiedNameOf(attrNode);
    detachAttribute(reinterpret_cast<xmlAttrPtr>(attrNode));
    keepDetached(data->tree, attrNode);
    addDefaultAttributes(n, &name);  // a default of the DTD comes back at once
    return attribute;
}

namespace detail {
void addDefaultAttributes(xmlNodePtr element, const std::string* name) {
    xmlDocPtr doc = element->doc;
    if (!doc || (!doc->intSubset && !doc->extSubset)) return;
    const xmlChar* local = element->name;
    const xmlChar* prefix = element->ns ? element->ns->prefix : nullptr;
    for (xmlDtdPtr dtd : {doc->intSubset, doc->extSubset}) {
        if (!dtd) continue;
        xmlElementPtr decl = xmlGetDtdQElementDesc(dtd, local, prefix);
        if (!decl && prefix) decl = xmlGetDtdElementDesc(dtd, xs(qualifiedNameOf(element)));
        if (!decl) continue;
        for (xmlAttributePtr d = decl->attributes; d; d = d->nexth) {
            if (!d->defaultValue) continue;  // #IMPLIED and #REQUIRED give none
            std::string attrName = d->prefix ? str(d->prefix) + ":" + str(d->name) : str(d->name);
            if (isXmlnsName(attrName) || (name && attrName != *name) || findAttribute(element, attrName)) continue;
            setAttributeByName(element, attrName, str(d->defaultValue));
            if (xmlAttrPtr added = findAttribute(element, attrName)) markDefaultedAttribute(added);
        }
    }
}
}  // namespace detail

bool Node::specified() const {
    xmlNodePtr n = raw();
    Access a(n);
    if (isNsProxy(n)) return true;
    if (n->type != XML_ATTRIBUTE_NODE) throwWrongKind(n, "specified");
    return !isDefaultedAttribute(reinterpret_cast<xmlAttrPtr>(n));
}

// --- Attribute ------------------------------------------------------------------------------------

std::string Node::name() const {
    xmlNodePtr n = raw();
    Access a(n);
    if (n->type == XML_ATTRIBUTE_NODE || isNsProxy(n)) return qualifiedNameOf(n);
    // The libxml2 structs for these kinds begin with the same fields as xmlNode, so the name can
    // be read through the node pointer without a cast.
    if (n->type == XML_DTD_NODE || n->type == XML_ENTITY_DECL || n->type == XML_NOTATION_NODE) return str(n->name);
    throwWrongKind(n, "name");
}

std::string Node::value() const {
    xmlNodePtr n = raw();
    Access a(n);
    // The URI is read from the declaration at each call, so a change made through setAttribute
    // shows up in a proxy handed out earlier.
    if (isNsProxy(n)) return str(proxyNs(n)->href);
    if (n->type != XML_ATTRIBUTE_NODE) throwWrongKind(n, "value");
    return attributeValue(reinterpret_cast<xmlAttrPtr>(n));
}

void Node::setValue(const std::string& value) {
    xmlNodePtr n = raw();
    {
        // The kind check has a scope of its own, so this Access has ended before setNodeValue
        // runs.
        Access a(n);
        if (n->type != XML_ATTRIBUTE_NODE && !isNsProxy(n)) throwWrongKind(n, "setting value");
    }
    setNodeValue(value);
}

// --- Character data ---------------------------------------------------------------------------------

std::string Node::data() const {
    xmlNodePtr n = raw();
    Access a(n);
    if (n->type != XML_PI_NODE) requireCharacterData(n, "data");
    return str(n->content);
}

// Gives a view into the node's own buffer, without a copy. It holds as long as the content is
// neither changed nor freed, so a caller that edits the node must take a std::string from data
// first.
std::string_view Node::dataView() const {
    xmlNodePtr n = raw();
    Access a(n);
    if (n->type != XML_PI_NODE) requireCharacterData(n, "data");
    return n->content ? std::string_view(reinterpret_cast<const char*>(n->content)) : std::string_view();
}

// Like dataView, this points into the node's buffer and is good until the content changes. Null
// content comes back as an empty string, so the caller can read the result without a null check.
const char* NodeCursor::dataChars() const {
    if (!node_) throwObjectNotSet(kServiceSource);
    xmlNodePtr n = node_;  // never a document's real node: the anchor has no data either
    Access a(n);
    if (n->type != XML_PI_NODE) requireCharacterData(n, "data");
    return n->content ? reinterpret_cast<const char*>(n->content) : "";
}

void Node::setData(const std::string& data) {
    xmlNodePtr n = raw();
    Access a(n);
    if (n->type != XML_PI_NODE) requireCharacterData(n, "setting data");
    setContent(n, data);
}

// Counts UTF-16 units, the same measure the offsets of the members below use: "a𝄞" has length 3,
// though it holds two characters and five bytes.
long Node::length() const {
    xmlNodePtr n = raw();
    Access a(n);
    requireCharacterData(n, "length");
    return utf16Length(str(n->content));
}

std::string Node::substringData(long offset, long count) const {
    xmlNodePtr n = raw();
    Access a(n);
    requireCharacterData(n, "substringData");
    std::string text = str(n->content);
    // Both ends come from byteOffset and so lie between characters; the cut cannot leave a broken
    // UTF-8 sequence. A count that runs past the end is clipped, while an offset past the end
    // throws.
    auto [from, to] = byteRange(text, offset, count);
    return text.substr(from, to - from);
}

void Node::appendData(const std::string& data) {
    xmlNodePtr n = raw();
    Access a(n);
    requireCharacterData(n, "appendData");
    DocData* d = docDataOfNode(n);
    if (!d) {
        setContent(n, str(n->content) + data);
        return;
    }
    requireWritable(n);
    const bool known = d->appendedNode == n && d->appendedStamp == d->mutations;
    const char* old = reinterpret_cast<const char*>(n->content);
    const std::size_t length = known ? d->appendedLength : old ? std::strlen(old) : 0;
    // The checks of the data see what it joins: a "--" or "]]>" may start in the old text.
    const std::size_t tail = std::min<std::size_t>(length, 2);
    checkCharacterData(n->type, std::string(old + length - tail, tail) + data);
    const std::size_t total = length + data.size();
    if (!(known && d->appendedCapacity > total)) {
        // A text appended to again grows by doubling, as a string does: a run of appends costs
        // linear time, not a copy of the whole text each.
        const std::size_t capacity = known ? std::max<std::size_t>(2 * total, 64) : total + 1;
        auto* grown = static_cast<char*>(xmlMalloc(capacity));
        if (!grown) throwOutOfMemory();
        if (length) std::memcpy(grown, old, length);
        const bool inline_ = n->content == reinterpret_cast<xmlChar*>(&n->properties);
        if (n->content && !inline_ && !(n->doc && n->doc->dict && xmlDictOwns(n->doc->dict, n->content)))
            xmlFree(n->content);
        n->properties = nullptr;
        n->content = reinterpret_cast<xmlChar*>(grown);
        d->appendedCapacity = capacity;
    }
    char* text = reinterpret_cast<char*>(n->content);
    std::memcpy(text + length, data.data(), data.size());
    text[total] = '\0';
    touchData(n);
    d->appendedNode = n;
    d->appendedLength = total;
    d->appendedStamp = d->mutations;
}

void Node::insertData(long offset, const std::string& data) {
    xmlNodePtr n = raw();
    Access a(n);
    requireCharacterData(n, "insertData");
    std::string text = str(n->content);
    // An offset equal to the length is accepted and appends. A bad offset throws here, before the
    // node has been written to.
    text.insert(byteOffset(text, offset), data);
    setContent(n, text);
}

void Node::deleteData(long offset, long count) {
    xmlNodePtr n = raw();
    Access a(n);
    requireCharacterData(n, "deleteData");
    std::string text = str(n->content);
    // The edit is made on a copy and written back whole, so an exception from the range check
    // leaves the node as it was.
    auto [from, to] = byteRange(text, offset, count);
    text.erase(from, to - from);
    setContent(n, text);
}

void Node::replaceData(long offset, long count, const std::string& data) {
    xmlNodePtr n = raw();
    Access a(n);
    requireCharacterData(n, "replaceData");
    std::string text = str(n->content);
    auto [from, to] = byteRange(text, offset, count);
    // For "abcdef" with offset 2, count 3 and the data "X", the byte range is 2 to 5 and the
    // result is "abXf". The new data may be shorter or longer than the range.
    text.replace(from, to - from, data);
    setContent(n, text);
}

Node Node::splitText(long offset) {
    xmlNodePtr n = raw();
    Access a(n);
    if (n->type != XML_TEXT_NODE && n->type != XML_CDATA_SECTION_NODE) throwWrongKind(n, "splitText");
    requireWritable(n);
    std::string text = str(n->content);
    std::size_t at = byteOffset(text, offset);
    const AllocationWatch watch;
    xmlNodePtr tail = n->type == XML_TEXT_NODE
                          ? xmlNewDocText(n->doc, xs(text.substr(at)))
                          : xmlNewCDataBlock(n->doc, xs(text.substr(at)), static_cast<int>(text.size() - at));
    if (!tail || watch.failed()) {  // libxml2 keeps a node whose copy of the text failed
        if (tail) xmlFreeNode(tail);
        throwOutOfMemory();
    }
    try {
        setContent(n, text.substr(0, at));
    } catch (...) {
        xmlFreeNode(tail);
        throw;
    }
    if (n->parent) {
        // Linked by hand: libxml2's sibling functions would merge the two texts again.
        tail->parent = n->parent;
        tail->prev = n;
        tail->next = n->next;
        if (n->next) n->next->prev = tail;
        else n->parent->last = tail;
        n->next = tail;
    } else {
        keepDetached(docDataOfNode(n)->tree, tail);
    }
    touch(n);
    return makeNode(tree_, tail);
}

// --- Processing instruction, document type ---------------------------------------------------------

std::string Node::target() const {
    xmlNodePtr n = raw();
    Access a(n);
    if (n->type != XML_PI_NODE) throwWrongKind(n, "target");
    return str(n->name);
}

NamedNodeMap Node::entities() const {
    xmlNodePtr n = raw();
    Access a(n);
    if (n->type != XML_DTD_NODE) throwWrongKind(n, "entities");
    // No declaration is read here. The map records its kind and the document type, and the items
    // are listed at the first read, by declarationItems.
    auto data = makePooled<MapData>();
    data->tree = tree_;
    data->kind = MapData::Kind::entities;
    data->owner = n;
    return TreeGroup::map(std::move(data));
}

NamedNodeMap Node::notations() const {
    xmlNodePtr n = raw();
    Access a(n);
    if (n->type != XML_DTD_NODE) throwWrongKind(n, "notations");
    auto data = makePooled<MapData>();
    data->tree = tree_;
    data->kind = MapData::Kind::notations;
    data->owner = n;
    return TreeGroup::map(std::move(data));
}

namespace {
// Keeps an identifier that was not declared (null) apart from one declared as an empty string.
std::optional<std::string> optional(const xmlChar* s) {
    if (!s) return std::nullopt;
    return str(s);
}
}  // namespace

std::optional<std::string> Node::publicId() const {
    xmlNodePtr n = raw();
    Access a(n);
    if (n->type == XML_ENTITY_DECL) return optional(reinterpret_cast<xmlEntityPtr>(n)->ExternalID);
    if (isNotationProxy(n)) return optional(proxyNotation(n)->PublicID);
    throwWrongKind(n, "publicId");
}

std::optional<std::string> Node::systemId() const {
    xmlNodePtr n = raw();
    Access a(n);
    if (n->type == XML_ENTITY_DECL) return optional(reinterpret_cast<xmlEntityPtr>(n)->SystemID);
    if (isNotationProxy(n)) return optional(proxyNotation(n)->SystemID);
    throwWrongKind(n, "systemId");
}

std::optional<std::string> Node::notationName() const {
    xmlNodePtr n = raw();
    Access a(n);
    if (n->type != XML_ENTITY_DECL) throwWrongKind(n, "notationName");
    auto* entity = reinterpret_cast<xmlEntityPtr>(n);
    // libxml2 keeps the notation of an unparsed entity where others keep their text.
    if (entity->etype != XML_EXTERNAL_GENERAL_UNPARSED_ENTITY) return std::nullopt;
    return optional(entity->content);
}

void Node::normalize() {
    xmlNodePtr n = raw();
    Access a(n);
    if (n->type != XML_ELEMENT_NODE && n->type != XML_DOCUMENT_NODE && n->type != XML_DOCUMENT_FRAG_NODE)
        throwWrongKind(n, "normalize");
    requireWritable(n);
    TreeGroup* tree = docDataOfNode(n)->tree;
    bool changed = false;
    std::vector<xmlNodePtr> stack{n};
    while (!stack.empty()) {
        xmlNodePtr parent = stack.back();
        stack.pop_back();
        // An element's attributes hold text children of their own, normalised alike.
        if (parent->type == XML_ELEMENT_NODE)
            for (xmlAttrPtr attr = parent->properties; attr; attr = attr->next)
                if (attr->children) stack.push_back(reinterpret_cast<xmlNodePtr>(attr));
        for (xmlNodePtr c = parent->children; c;) {
            xmlNodePtr next = c->next;
            if (c->type == XML_TEXT_NODE) {
                // Join the texts that follow; the joined ones leave the tree (handles stay valid).
                // The joined text is set first: when it cannot be, the texts stay as they are.
                std::string joined = str(c->content);
                xmlNodePtr end = next;
                for (; end && end->type == XML_TEXT_NODE; end = end->next) joined += str(end->content);
                if (end != next && !joined.empty()) setWritableCharacterContent(c, joined);
                while (next != end) {
                    xmlNodePtr gone = next;
                    next = next->next;
                    xmlUnlinkNode(gone);
                    dropSubtree(tree, gone);
                    changed = true;
                }
                if (joined.empty()) {
                    xmlUnlinkNode(c);
                    dropSubtree(tree, c);
                    changed = true;
                }
            } else if (c->type == XML_ELEMENT_NODE && (c->children || c->properties)) {
                stack.push_back(c);
            }
            c = next;
        }
    }
    if (changed) touch(n);
}

}  // namespace xmlservice

// --- DTD information --------------------------------------------------------------------------------

namespace xmlservice {

using namespace detail;

namespace {
// The declaration is found by the names of both element and attribute, so a detached attribute has
// none. The internal subset is asked first and its declaration hides one in the external subset.
xmlAttributePtr attributeDeclaration(xmlNodePtr attr) {
    xmlNodePtr element = attr->parent;
    if (!element || !attr->doc) return nullptr;
    std::string elementName = qualifiedNameOf(element);
    std::string name = qualifiedNameOf(attr);
    for (xmlDtdPtr dtd : {attr->doc->intSubset, attr->doc->extSubset})
        if (dtd)
            if (xmlAttributePtr decl = xmlGetDtdAttrDesc(dtd, xs(elementName), xs(name))) return decl;
    return nullptr;
}

const char* attributeTypeName(xmlAttributeType type) {
    switch (type) {
    // Plain character data has no type name, so dataType answers nullopt for it, just as for an
    // attribute that is not declared.
    case XML_ATTRIBUTE_CDATA: return nullptr;
    case XML_ATTRIBUTE_ID: return "id";
    case XML_ATTRIBUTE_IDREF: return "idref";
    case XML_ATTRIBUTE_IDREFS: return "idrefs";
    case XML_ATTRIBUTE_ENTITY: return "entity";
    case XML_ATTRIBUTE_ENTITIES: return "entities";
    case XML_ATTRIBUTE_NMTOKEN: return "nmtoken";
    case XML_ATTRIBUTE_NMTOKENS: return "nmtokens";
    case XML_ATTRIBUTE_ENUMERATION: return "enumeration";
    case XML_ATTRIBUTE_NOTATION: return "notation";
    }
    return nullptr;
}
}  // namespace

Node Node::definition() const {
    xmlNodePtr n = raw();
    Access a(n);
    // libxml2 makes the entity's declaration the child of a reference to it, so the definition is
    // reached through children. A reference without a declaration gives a null handle.
    if (n->type == XML_ENTITY_REF_NODE && n->children && n->children->type == XML_ENTITY_DECL)
        return makeNode(tree_, n->children);
    return Node();
}

std::optional<std::string> Node::dataType() const {
    xmlNodePtr n = raw();
    Access a(n);
    if (n->type != XML_ATTRIBUTE_NODE) return std::nullopt;
    xmlAttributePtr decl = attributeDeclaration(n);
    if (!decl) return std::nullopt;
    const char* name = attributeTypeName(decl->atype);
    if (!name) return std::nullopt;
    return std::string(name);
}

// The declared type is not consulted; the result is the plain text, whatever dataType says.
std::string Node::nodeTypedValue() const { return text(); }

}  // namespace xmlservice

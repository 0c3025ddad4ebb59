// Document members: root element, document type, implementation, properties, factories.

#include <libxml/parser.h>
#include <libxml/entities.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "xmlservice/detail/access.h"
#include "xmlservice/detail/allocation.h"
#include "xmlservice/detail/document_state.h"
#include "xmlservice/detail/errors.h"
#include "xmlservice/detail/nodes.h"
#include "xmlservice/detail/selection.h"
#include "xmlservice/detail/strings.h"
#include "xmlservice/detail/tree_groups.h"
#include "xmlservice/detail/write_checks.h"

namespace xmlservice {

using namespace detail;

namespace {
// The lambda takes unsigned char because std::tolower is undefined for negative values, which the
// bytes of non-ASCII UTF-8 text are where char is signed.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

void requireName(const std::string& name, const char* what) {
    if (!isValidName(name))
        throwDom(dom_code::invalidCharacter, std::string("The ") + what + " '" + name + "' is not a valid name");
}

// Element and attribute names are also read by the namespace rules.
void requireQualifiedName(const std::string& name, const char* what) {
    requireName(name, what);
    if (std::string why = qualifiedNameRefusal(name); !why.empty()) throwDom(dom_code::invalidCharacter, why);
}

constexpr const char* kSelectionLanguage = "SelectionLanguage";
constexpr const char* kSelectionNamespaces = "SelectionNamespaces";
constexpr const char* kSelectionStepLimit = "SelectionStepLimit";
constexpr const char* kSelectionTimeLimit = "SelectionTimeLimit";  // in milliseconds

// A limit given as a property: a whole number from 1 up.
unsigned long positiveNumber(const std::string& name, const std::string& value, unsigned long largest) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long number = value.empty() || value[0] == '-' ? 0 : std::strtoull(value.c_str(), &end, 10);
    if (number == 0 || errno != 0 || *end != '\0' || number > largest)
        throwFailure("The value '" + value + "' of " + name + " is not a whole number from 1 to " +
                     std::to_string(largest));
    return static_cast<unsigned long>(number);
}
}  // namespace

Document Document::create() {
    auto tree = newTreeGroup();
    return TreeGroup::document(tree, newDocData(tree, false));
}

Document Document::createFreeThreaded() {
    auto tree = newTreeGroup();
    return TreeGroup::document(tree, newDocData(tree, true));
}

bool Document::isFreeThreaded() const { return dataOf(*this)->freeThreaded; }

Document::Document(const Node& node) : Node(node) {
    if (node_ && node_->type != XML_DOCUMENT_NODE)
        throwFailure("The node is not a document (node type " + std::to_string(nodeType()) + ")");
}

// The feature is matched without regard to case, the version exactly, and an empty version matches
// too: ("XML", "1.0") and ("Xml", "") give true, ("XML", "2.0") gives false.
bool Implementation::hasFeature(const std::string& feature, const std::string& version) const {
    std::string f = lower(feature);
    bool known = f == "xml" || f == "dom" || f == "ms-dom";
    return known && (version.empty() || version == "1.0");
}

Node Document::documentElement() const {
    DocData* data = dataOf(*this);
    Access a(data);
    return makeNode(tree_, xmlDocGetRootElement(data->doc));
}

void Document::setDocumentElement(const Node& element) {
    DocData* data = dataOf(*this);
    xmlNodePtr e = TreeGroup::rawOf(element) ? element.raw() : nullptr;
    if (!e) throwObjectNotSet(kServiceSource);
    if (e->type != XML_ELEMENT_NODE) throwDom(dom_code::hierarchyRequest, "The document element must be an element");
    // Declared outside the block because the handle is still needed after the Access has ended.
    Node old;
    {
        Access a(data);
        old = makeNode(tree_, xmlDocGetRootElement(data->doc));
    }
    // An empty document gets the element appended. Otherwise replaceChild puts it where the old
    // root stood, so comments and processing instructions around the root keep their order.
    // Setting the present root again changes nothing.
    if (old.isNull()) appendChild(element);
    else if (!(old == element)) replaceChild(element, old);
}

Node Document::doctype() const {
    DocData* data = dataOf(*this);
    Access a(data);
    // The cast works because libxml2's xmlDtd starts with the same fields as xmlNode.
    return makeNode(tree_, reinterpret_cast<xmlNodePtr>(data->doc->intSubset));
}

Implementation Document::implementation() const {
    // Called only for its check: a null handle throws here, although the returned object needs
    // nothing from the document.
    dataOf(*this);
    return Implementation();
}

void Document::setProperty(const std::string& name, const std::string& value) {
    DocData* data = dataOf(*this);
    Access a(data);
    if (name == kSelectionLanguage) {
        if (value == "XPath") data->xpath = true;
        else if (value == "XSLPattern") data->xpath = false;
        else throwFailure("The selection language '" + value + "' is not supported");
        return;
    }
    if (name == kSelectionNamespaces) {
        data->selectionNamespaces = value;
        return;
    }
    if (name == kSelectionStepLimit) {
        data->selectionSteps = positiveNumber(name, value, std::numeric_limits<unsigned long>::max());
        return;
    }
    if (name == kSelectionTimeLimit) {
        data->selectionMilliseconds = static_cast<long>(positiveNumber(name, value, std::numeric_limits<int>::max()));
        return;
    }
    throwFailure("The property '" + name + "' is not supported");
}

std::string Document::getProperty(const std::string& name) const {
    DocData* data = dataOf(*this);
    Access a(data);
    if (name == kSelectionLanguage) return data->xpath ? "XPath" : "XSLPattern";
    if (name == kSelectionNamespaces) return data->selectionNamespaces;
    if (name == kSelectionStepLimit) return std::to_string(selectionStepsOf(data));
    if (name == kSelectionTimeLimit) return std::to_string(selectionMillisecondsOf(data));
    throwFailure("The property '" + name + "' is not supported");
}

namespace {
// A prefixed name loses its prefix once its namespace is found on insertion, without
// allocating then: its local part is put in the document's dictionary now.
void internLocalPart(xmlDocPtr doc, const std::string& name) {
    const std::size_t colon = name.find(':');
    if (doc->dict && colon != std::string::npos) xmlDictLookup(doc->dict, xs(name.substr(colon + 1)), -1);
}

// Hands out a node made by a factory: it stands outside every tree until inserted.
// A factory whose allocation failed raises "Out of memory" and hands out nothing (libxml2 may
// have made the node without its name or text).
Node created(const std::shared_ptr<TreeGroup>& tree, DocData* data, xmlNodePtr n, const AllocationWatch& watch) {
    if (n) keepDetached(data->tree, n);  // freed with its group
    if (!n || watch.failed()) throwOutOfMemory();
    return makeNode(tree, n);
}
}  // namespace

Node Document::createElement(const std::string& tagName) {
    DocData* data = dataOf(*this);
    Access a(data);
    const AllocationWatch watch;
    requireQualifiedName(tagName, "element name");
    internLocalPart(data->doc, tagName);
    Node element = created(tree_, data, xmlNewDocNode(data->doc, nullptr, xs(tagName), nullptr), watch);
    addDefaultAttributes(TreeGroup::rawOf(element));
    if (watch.failed()) throwOutOfMemory();
    return element;
}

Node Document::createTextNode(const std::string& text) {
    DocData* data = dataOf(*this);
    Access a(data);
    const AllocationWatch watch;
    requireCharacters(text, XML_TEXT_NODE);
    return created(tree_, data, xmlNewDocText(data->doc, xs(text)), watch);
}

Node Document::createComment(const std::string& text) {
    DocData* data = dataOf(*this);
    Access a(data);
    const AllocationWatch watch;
    checkCharacterData(XML_COMMENT_NODE, text);
    return created(tree_, data, xmlNewDocComment(data->doc, xs(text)), watch);
}

Node Document::createCDATASection(const std::string& text) {
    DocData* data = dataOf(*this);
    Access a(data);
    const AllocationWatch watch;
    checkCharacterData(XML_CDATA_SECTION_NODE, text);
    return created(tree_, data, xmlNewCDataBlock(data->doc, xs(text), static_cast<int>(text.size())), watch);
}

Node Document::createProcessingInstruction(const std::string& target, const std::string& text) {
    DocData* data = dataOf(*this);
    Access a(data);
    const AllocationWatch watch;
    requireName(target, "processing instruction target");
    checkCharacterData(XML_PI_NODE, text);
    return created(tree_, data, xmlNewDocPI(data->doc, xs(target), text.empty() ? nullptr : xs(text)), watch);
}

Node Document::createEntityReference(const std::string& name) {
    DocData* data = dataOf(*this);
    Access a(data);
    const AllocationWatch watch;
    requireName(name, "entity name");
    return created(tree_, data, xmlNewReference(data->doc, xs(name)), watch);
}

Node Document::createAttribute(const std::string& name) { return createNode(node_type::attribute, name, ""); }

Node Document::createDocumentFragment() {
    DocData* data = dataOf(*this);
    Access a(data);
    const AllocationWatch watch;
    return created(tree_, data, xmlNewDocFragment(data->doc), watch);
}

Node Document::createNode(int type, const std::string& name, const std::string& namespaceURI) {
    DocData* data = dataOf(*this);
    Access a(data);
    const AllocationWatch watch;
    auto colon = name.find(':');
    std::string prefix = colon == std::string::npos ? std::string() : name.substr(0, colon);
    std::string local = colon == std::string::npos ? name : name.substr(colon + 1);
    switch (type) {
    case node_type::element: {
        requireQualifiedName(name, "element name");
        if (namespaceURI.empty()) return createElement(name);
        requireDeclaration(prefix.empty() ? nullptr : xs(prefix), namespaceURI);
        xmlNodePtr e = xmlNewDocNode(data->doc, nullptr, xs(local), nullptr);
        if (!e) throwOutOfMemory();
        xmlNsPtr ns = xmlNewNs(e, xs(namespaceURI), prefix.empty() ? nullptr : xs(prefix));
        if (!ns) {
            xmlFreeNode(e);
            if (watch.failed()) throwOutOfMemory();
            throwFailure("The namespace of '" + name + "' cannot be declared");
        }
        e->ns = ns;
        return created(tree_, data, e, watch);
    }
    case node_type::attribute: {
        requireQualifiedName(name, "attribute name");
        if (name == "xmlns" || prefix == "xmlns") {
            xmlNsPtr ns = xmlNewNs(nullptr, xs(""), prefix.empty() ? nullptr : xs(local));
            if (!ns) throwOutOfMemory();
            data->tree->looseNs.push_back(ns);
            xmlNodePtr proxy = nsProxy(data->tree, nullptr, ns);
            proxy->doc = data->doc;
            return makeNode(tree_, proxy);
        }
        xmlAttrPtr attr = nullptr;
        if (!namespaceURI.empty() && !prefix.empty()) {
            xmlNsPtr ns = xmlNewNs(nullptr, xs(namespaceURI), xs(prefix));
            if (!ns) throwOutOfMemory();
            data->tree->looseNs.push_back(ns);
            attr = xmlNewDocProp(data->doc, xs(local), nullptr);
            if (attr) attr->ns = ns;
        } else {
            internLocalPart(data->doc, name);
            attr = xmlNewDocProp(data->doc, xs(name), nullptr);
        }
        return created(tree_, data, reinterpret_cast<xmlNodePtr>(attr), watch);
    }
    case node_type::text: return createTextNode("");
    case node_type::cdataSection: return createCDATASection("");
    case node_type::entityReference: return createEntityReference(name);
    case node_type::processingInstruction: return createProcessingInstruction(name, "");
    case node_type::comment: return createComment("");
    case node_type::documentFragment: return createDocumentFragment();
    case node_type::entity:
    case node_type::documentType:
    case node_type::notation:
    case node_type::document: throwDom(dom_code::notSupported, "Nodes of this type cannot be created on their own");
    }
    throwFailure("The node type " + std::to_string(type) + " is not valid");
}

}  // namespace xmlservice

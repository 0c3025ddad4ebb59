// Selections: the legacy pattern language (mapped onto XPath, "//" = every node) and XPath
// 1.0 with the prefixes in scope of the context node; getElementsByTagName; nodeFromID.

#include <libxml/parser.h>
#include <libxml/valid.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "platform/owners/xml.h"
#include "xmlservice/detail/internal.h"

namespace xmlservice {

using namespace detail;

namespace detail {

// Rewrites a legacy pattern as XPath: bracketed positions count from 0 there.
std::string patternToXPath(const std::string& pattern) {
    std::string out;
    out.reserve(pattern.size() + 8);
    char quote = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (quote) {
            if (c == quote) quote = 0;
            out += c;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            out += c;
            continue;
        }
        if (c == '[') {
            std::size_t j = i + 1;
            while (j < pattern.size() && std::isspace(static_cast<unsigned char>(pattern[j]))) ++j;
            std::size_t digits = j;
            while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j]))) ++j;
            std::size_t end = j;
            while (j < pattern.size() && std::isspace(static_cast<unsigned char>(pattern[j]))) ++j;
            if (end > digits && j < pattern.size() && pattern[j] == ']' && end - digits < 10) {
                out += '[';
                out += std::to_string(std::stol(pattern.substr(digits, end - digits)) + 1);
                out += ']';
                i = j;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace detail

namespace {

bool isAllNodes(const std::string& expression) {
    std::size_t b = expression.find_first_not_of(" \t\r\n");
    std::size_t e = expression.find_last_not_of(" \t\r\n");
    return b != std::string::npos && expression.compare(b, e - b + 1, "//") == 0;
}

// Every node of the document in document order, cached while the document is unchanged.
std::shared_ptr<const std::vector<xmlNodePtr>> allNodes(DocData* data) {
    if (data->allNodes && data->allNodesStamp == data->mutations) return data->allNodes;
    auto nodes = std::make_shared<std::vector<xmlNodePtr>>();
    collectDescendants(reinterpret_cast<xmlNodePtr>(data->doc), *nodes);
    data->allNodes = nodes;
    data->allNodesStamp = data->mutations;
    return data->allNodes;
}

// "xmlns:p='uri' xmlns:q=\"uri\"" → the pairs.
std::vector<std::pair<std::string, std::string>> parseSelectionNamespaces(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t i = 0;
    while (true) {
        i = text.find("xmlns", i);
        if (i == std::string::npos) break;
        i += 5;
        std::string prefix;
        if (i < text.size() && text[i] == ':') {
            std::size_t start = ++i;
            while (i < text.size() && text[i] != '=' && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
            prefix = text.substr(start, i - start);
        }
        while (i < text.size() && (std::isspace(static_cast<unsigned char>(text[i])) || text[i] == '=')) ++i;
        if (i >= text.size() || (text[i] != '\'' && text[i] != '"')) continue;
        char q = text[i++];
        std::size_t end = text.find(q, i);
        if (end == std::string::npos) break;
        if (!prefix.empty()) out.emplace_back(prefix, text.substr(i, end - i));
        i = end + 1;
    }
    return out;
}

const char* textOf(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

// Registers with the document's XPath context the prefixes bound in scope of the element
// (outer bindings first, so that the inner one wins) and those of SelectionNamespaces. Most
// selections of a document run in the same scope: when the context already holds exactly
// these bindings, they stay, rather than being dropped and registered again each time.
void registerBindings(DocData* data, xmlXPathContextPtr ctx, xmlNodePtr scope) {
    thread_local std::vector<xmlNodePtr> chain;
    thread_local std::vector<std::pair<std::string_view, std::string_view>> wanted;
    chain.clear();
    wanted.clear();
    for (xmlNodePtr n = scope; n && n->type == XML_ELEMENT_NODE; n = n->parent) chain.push_back(n);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (xmlNsPtr ns = (*it)->nsDef; ns; ns = ns->next)
            if (ns->prefix) wanted.emplace_back(textOf(ns->prefix), textOf(ns->href));
    const auto selection = parseSelectionNamespaces(data->selectionNamespaces);
    for (const auto& [prefix, uri] : selection) wanted.emplace_back(prefix, uri);

    auto& held = data->xpathBindings;
    if (std::equal(wanted.begin(), wanted.end(), held.begin(), held.end(),
                   [](const auto& w, const auto& h) { return w.first == h.first && w.second == h.second; }))
        return;
    xmlXPathRegisteredNsCleanup(ctx);
    held.clear();
    for (const auto& [prefix, uri] : wanted) {
        held.emplace_back(prefix, uri);
        xmlXPathRegisterNs(ctx, xs(held.back().first), xs(held.back().second));
    }
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The selection "id('name')" of a single name, answered as XPath's id() answers it (the
// element holding the ID in the document's table), without compiling the expression: links
// by bare name select their targets this way, one expression per link. False for any other
// expression.
bool idLookup(xmlDocPtr doc, const std::string& xpath, xmlNodePtr& found) {
    constexpr std::string_view open = "id('", close = "')";
    if (!doc || xpath.size() <= open.size() + close.size() || !xpath.starts_with(open) || !xpath.ends_with(close))
        return false;
    const std::string_view name = std::string_view(xpath).substr(open.size(), xpath.size() - open.size() - close.size());
    for (char c : name)
        if (c == '\'' || isBlank(c)) return false;
    found = nullptr;
    xmlAttrPtr attr = xmlGetID(doc, xs(std::string(name)));
    if (!attr) return true;
    auto* node = reinterpret_cast<xmlNodePtr>(attr);
    if (node->type == XML_ATTRIBUTE_NODE) found = attr->parent;
    else if (node->type == XML_ELEMENT_NODE) found = node;
    return true;
}

std::vector<xmlNodePtr> evaluate(DocData* data, xmlNodePtr context, const std::string& expression) {
    std::string xpath = data->xpath ? expression : patternToXPath(expression);
    if (context->doc) makeIdTable(context->doc);  // for id()
    // One context per document, made once: a new one registers every XPath function again.
    if (!data->xpathContext) {
        data->xpathContext.reset(xmlXPathNewContext(context->doc));
        // Predicates make and drop a node set and a value per node they test: the context's
        // cache reuses them instead of allocating each afresh.
        if (data->xpathContext) xmlXPathContextSetCache(data->xpathContext.get(), 1, -1, 0);
    }
    xmlXPathContextPtr ctx = data->xpathContext.get();
    if (!ctx) throwFailure("Out of memory while selecting");
    ctx->doc = context->doc;
    ctx->node = context;
    ctx->contextSize = -1;
    ctx->proximityPosition = -1;
    // The prefixes bound in scope of the context node, the inner binding winning.
    xmlNodePtr scope = context;
    if (scope->type == XML_ATTRIBUTE_NODE || scope->type == XML_TEXT_NODE || scope->type == XML_COMMENT_NODE ||
        scope->type == XML_PI_NODE || scope->type == XML_CDATA_SECTION_NODE)
        scope = scope->parent;
    // From the document node, the prefixes its root element binds.
    if (scope && (scope->type == XML_DOCUMENT_NODE || scope->type == XML_HTML_DOCUMENT_NODE))
        scope = xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(scope));
    registerBindings(data, ctx, scope);

    if (xmlNodePtr found; idLookup(context->doc, xpath, found)) {
        if (!found) return {};
        return {found};
    }
    owners::XPathObjectPtr result(xmlXPathEvalExpression(xs(xpath), ctx));
    if (!result) throwFailure("The expression '" + expression + "' is not a valid selection");
    if (result->type != XPATH_NODESET) throwFailure("The expression '" + expression + "' does not select nodes");
    std::vector<xmlNodePtr> nodes;
    if (xmlNodeSetPtr set = result->nodesetval) {
        nodes.reserve(static_cast<std::size_t>(set->nodeNr));
        for (int i = 0; i < set->nodeNr; ++i) {
            xmlNodePtr n = set->nodeTab[i];
            if (!n || n->type == XML_NAMESPACE_DECL) continue;  // namespace nodes are copies
            nodes.push_back(n);
        }
    }
    return nodes;
}

xmlNodePtr selectionContext(xmlNodePtr n) {
    if (isNsProxy(n)) return n->parent ? n->parent : reinterpret_cast<xmlNodePtr>(n->doc);
    if (isNotationProxy(n)) return reinterpret_cast<xmlNodePtr>(n->doc);  // not a node of libxml2's
    return n;
}
}  // namespace

NodeList Node::selectNodes(const std::string& expression) const {
    xmlNodePtr n = raw();
    Access a(n);
    DocData* data = docDataOfNode(n);
    if (!data->xpath && isAllNodes(expression)) return makeList(tree_, allNodes(data));
    return makeList(tree_, evaluate(data, selectionContext(n), expression));
}

Node Node::selectSingleNode(const std::string& expression) const {
    xmlNodePtr n = raw();
    Access a(n);
    DocData* data = docDataOfNode(n);
    if (!data->xpath && isAllNodes(expression)) {
        auto all = allNodes(data);
        return all->empty() ? Node() : makeNode(tree_, all->front());
    }
    auto nodes = evaluate(data, selectionContext(n), expression);
    return nodes.empty() ? Node() : makeNode(tree_, nodes.front());
}

NodeList Node::getElementsByTagName(const std::string& name) const {
    xmlNodePtr n = raw();
    Access a(n);
    if (n->type != XML_ELEMENT_NODE && n->type != XML_DOCUMENT_NODE && n->type != XML_DOCUMENT_FRAG_NODE)
        throwWrongKind(n, "getElementsByTagName");
    // Live: collected again on the first read after the document changed.
    auto data = makePooled<ListData>();
    data->tree = tree_;
    data->root = node_;  // a document's anchor, so that the list follows a new load
    data->name = name;
    return makeList(std::move(data));
}

Node Document::nodeFromID(const std::string& id) const {
    xmlNodePtr n = raw();
    Access a(n);
    xmlDocPtr doc = reinterpret_cast<xmlDocPtr>(n);
    makeIdTable(doc);
    // The table keeps entries of attributes taken out of the tree: check before trusting it.
    if (xmlAttrPtr attr = xmlGetID(doc, xs(id))) {
        auto* node = reinterpret_cast<xmlNodePtr>(attr);
        if (node->type == XML_ATTRIBUTE_NODE && attr->parent && inDocumentTree(node)) return makeNode(tree_, attr->parent);
        xmlRemoveID(doc, attr);
    }
    // Not in the table (copies, changed attributes): look through the tree once and re-register.
    std::vector<xmlNodePtr> all;
    collectDescendants(n, all);
    for (xmlNodePtr e : all) {
        if (e->type != XML_ELEMENT_NODE) continue;
        for (xmlAttrPtr at = e->properties; at; at = at->next) {
            if (at->atype != XML_ATTRIBUTE_ID && !xmlIsID(doc, e, at)) continue;
            if (attributeValue(at) != id) continue;
            at->atype = XML_ATTRIBUTE_ID;
            xmlAddID(nullptr, doc, xs(id), at);
            fitIdTable(doc);
            return makeNode(tree_, e);
        }
    }
    return Node();
}

bool Node::mayHoldAttributeIn(const std::vector<std::string>& namespaceURIs) const {
    xmlNodePtr n = raw();
    Access a(n);
    DocData* data = docDataOfNode(n);
    xmlNodePtr top = n == &data->anchor ? reinterpret_cast<xmlNodePtr>(data->doc) : selectionContext(n);
    while (top && top->parent) top = top->parent;
    if (!top || top->type != XML_DOCUMENT_NODE) return true;  // outside its document's tree
    const xmlDoc* doc = reinterpret_cast<const xmlDoc*>(top);
    if (doc->intSubset || doc->extSubset) return true;  // defaults may add attributes
    auto wanted = [&](const xmlChar* href) {
        const std::string_view uri(reinterpret_cast<const char*>(href));
        return std::find(namespaceURIs.begin(), namespaceURIs.end(), uri) != namespaceURIs.end();
    };
    for (xmlNodePtr c = top->children; c;) {
        if (c->type == XML_ELEMENT_NODE) {
            for (xmlAttrPtr attr = c->properties; attr; attr = attr->next)
                if (attr->ns && attr->ns->href && wanted(attr->ns->href)) return true;
            if (c->children) {
                c = c->children;
                continue;
            }
        } else if (c->type == XML_ENTITY_REF_NODE) {
            return true;  // content this walk does not enter
        }
        while (c && !c->next) c = c->parent == top ? nullptr : c->parent;
        if (c) c = c->next;
    }
    return false;
}

}  // namespace xmlservice

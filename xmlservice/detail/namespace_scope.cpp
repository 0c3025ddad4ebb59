#include "xmlservice/detail/namespace_scope.h"

#include <libxml/parserInternals.h>
#include <libxml/valid.h>

namespace xmlservice::detail {

namespace {

bool isXmlPrefix(xmlParserCtxtPtr ctxt, const xmlChar* prefix) {
    return prefix && (prefix == ctxt->str_xml || xmlStrEqual(prefix, reinterpret_cast<const xmlChar*>("xml")));
}

bool declaresAttributes(const xmlDtd* dtd) { return dtd && dtd->attributes; }

}  // namespace

// libxml2 looks prefixed names up by their qualified name where it validates, takes DTD
// defaults or tells IDs by their declaration; there the prefixes must reach it as written.
bool NamespaceScope::usable(xmlParserCtxtPtr ctxt, int defaulted) const {
    if (broken_ || ctxt->validate || ctxt->html || defaulted > 0 || !ctxt->myDoc) return false;
    return !declaresAttributes(ctxt->myDoc->intSubset) && !declaresAttributes(ctxt->myDoc->extSubset);
}

// The innermost declaration of the prefix: what libxml2's search through the ancestors finds
// (it passes over declarations without a namespace name).
xmlNsPtr NamespaceScope::find(const xmlChar* prefix) const {
    auto it = inScope_.find(prefix);
    if (it == inScope_.end()) return nullptr;
    for (auto ns = it->second.rbegin(); ns != it->second.rend(); ++ns)
        if ((*ns)->href) return *ns;
    return nullptr;
}

void NamespaceScope::leaveTo(std::size_t depth) {
    while (!frames_.empty() && frames_.back().depth >= depth) {
        const std::size_t undo = frames_.back().undo;
        frames_.pop_back();
        for (; pushed_.size() > undo; pushed_.pop_back()) inScope_[pushed_.back()].pop_back();
    }
}

NamespaceScope::Start NamespaceScope::begin(xmlParserCtxtPtr ctxt, bool own, const xmlChar* prefix, const xmlChar* uri,
                                            int attributes, int defaulted, const xmlChar** values) {
    Start start{prefix, uri, values, prefix, values};
    if (!own || !usable(ctxt, defaulted) || ctxt->nodeNr < 0) return start;
    // The open elements are the parser's node stack: those at its level and below have ended.
    // The innermost declaring element left is open still when it stands in the stack where it
    // stood (and then so are those outside it).
    const auto depth = static_cast<std::size_t>(ctxt->nodeNr);
    leaveTo(depth);
    if (!frames_.empty() && ctxt->nodeTab[frames_.back().depth] != frames_.back().element) {
        broken_ = true;
        leaveTo(0);
        return start;
    }
    start.depth = static_cast<int>(depth);
    // A known namespace name means the parser found the declaration: on this element or on an
    // open one, so in scope once the element's own are.
    if (uri && !isXmlPrefix(ctxt, prefix)) {
        start.prefix = nullptr;
        start.uri = nullptr;
        start.taken = true;
    }
    bool copied = false;
    for (int i = 0; i < attributes; ++i) {
        const xmlChar* p = values[5 * i + 1];
        if (!p || !values[5 * i + 2] || isXmlPrefix(ctxt, p)) continue;
        if (!copied) {
            values_.assign(values, values + 5 * static_cast<std::size_t>(attributes));
            copied = true;
        }
        values_[5 * i + 1] = nullptr;
    }
    if (copied) start.values = values_.data();
    return start;
}

void NamespaceScope::end(xmlParserCtxtPtr ctxt, const Start& start, int namespaces, const xmlChar** declarations,
                         int attributes) {
    if (start.depth < 0 || (namespaces <= 0 && !start.taken && start.values == start.written)) return;
    const auto depth = static_cast<std::size_t>(start.depth);
    xmlNodePtr element = ctxt->node;
    if (!element || element->type != XML_ELEMENT_NODE || ctxt->nodeNr != start.depth + 1) {
        broken_ = true;  // the builder made no element (out of memory): nothing to set
        leaveTo(0);
        return;
    }
    bool followed = frames_.empty() || frames_.back().depth < depth;
    if (followed && namespaces > 0) {
        frames_.push_back({element, depth, pushed_.size()});
        // Its declarations in the order written, keyed by the parser's own prefix strings (the
        // ones its names carry). A declaration libxml2 adds for a prefix it could not find has
        // no namespace name and is passed over by every search.
        int k = 0;
        for (xmlNsPtr ns = element->nsDef; ns && followed; ns = ns->next, ++k) {
            if (k < namespaces && xmlStrEqual(ns->prefix, declarations[2 * k])) {
                inScope_[declarations[2 * k]].push_back(ns);
                pushed_.push_back(declarations[2 * k]);
            } else if (k < namespaces || ns->href) {
                followed = false;
            }
        }
        if (k < namespaces) followed = false;
    }
    if (!followed) {
        broken_ = true;
        leaveTo(0);
    }
    // What the search would have found, from the scope or, where it cannot tell, by the search.
    auto lookup = [&](const xmlChar* prefix, xmlNodePtr from) {
        xmlNsPtr ns = followed ? find(prefix) : nullptr;
        return ns ? ns : xmlSearchNs(ctxt->myDoc, from, prefix);
    };
    if (start.taken) element->ns = lookup(start.writtenPrefix, element);
    if (start.values == start.written) return;
    int i = 0;
    for (xmlAttrPtr a = element->properties; a && i < attributes; a = a->next, ++i) {
        const xmlChar** written = start.written + 5 * i;
        if (!written[1] || start.values[5 * i + 1]) continue;
        if (!xmlStrEqual(a->name, written[0])) break;  // the builder made fewer: out of memory
        a->ns = lookup(written[1], element);
    }
}

}  // namespace xmlservice::detail

// Namespace repair: names bound to declarations in their scope after a subtree was linked in,
// moved or had a declaration changed.

#include <libxml/tree.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "xmlservice/detail/namespaces.h"
#include "xmlservice/detail/strings.h"
#include "xmlservice/detail/walks.h"

namespace xmlservice::detail {

namespace {
// The walk in progress on this thread, if any (documents on other threads walk their own).
thread_local NsScope* activeScope = nullptr;

xmlNsPtr searchNs(xmlDocPtr doc, xmlNodePtr node, const xmlChar* prefix) {
    if (activeScope && activeScope->answers(node) && !(prefix && xmlStrEqual(prefix, xs("xml"))))
        return activeScope->search(doc, prefix);
    return xmlSearchNs(doc, node, prefix);
}

// Points a name that uses a declaration out of its scope at one in scope, declaring it on
// the element itself when nothing in scope binds the prefix to that namespace.
void repairNamespace(xmlNodePtr holder, xmlNodePtr element) {
    xmlNsPtr ns = holder->ns;
    if (ns->prefix && xmlStrEqual(ns->prefix, reinterpret_cast<const xmlChar*>("xml"))) {
        holder->ns = xmlSearchNs(element->doc, element, ns->prefix);  // the document's own xml binding
        return;
    }
    xmlNsPtr found = searchNs(element->doc, element, ns->prefix);
    if (found == ns) return;
    if (found && xmlStrEqual(found->href, ns->href)) {
        holder->ns = found;
        return;
    }
    bool isAttribute = holder->type == XML_ATTRIBUTE_NODE;
    xmlNsPtr declared = (ns->prefix || !isAttribute) ? xmlNewNs(element, ns->href, ns->prefix) : nullptr;
    // The prefix is taken on this element (or an attribute needs one): choose a free prefix.
    for (int i = 0; !declared && i < 1000; ++i) {
        std::string prefix = (ns->prefix ? str(ns->prefix) : std::string("ns")) + std::to_string(i);
        if (!searchNs(element->doc, element, xs(prefix))) declared = xmlNewNs(element, ns->href, xs(prefix));
    }
    if (declared) holder->ns = declared;
}

void fixName(xmlNodePtr holder, xmlNodePtr scope) {
    if (holder->ns) {
        repairNamespace(holder, scope);
        return;
    }
    const xmlChar* colon = xmlStrchr(holder->name, ':');
    if (!colon) return;
    std::string prefix(reinterpret_cast<const char*>(holder->name), colon - holder->name);
    if (prefix == "xmlns") return;
    if (xmlNsPtr ns = searchNs(scope->doc, scope, xs(prefix))) {
        // Without allocating (the insertion is linked already and cannot fail halfway): the
        // factories put a prefixed name's local part in the dictionary beforehand.
        xmlDictPtr dict = holder->doc ? holder->doc->dict : nullptr;
        if (dict && xmlDictOwns(dict, holder->name)) {
            const xmlChar* local = xmlDictLookup(dict, colon + 1, -1);
            if (!local) return;
            holder->name = local;
        } else {
            auto* name = const_cast<xmlChar*>(holder->name);
            std::memmove(name, colon + 1, static_cast<std::size_t>(xmlStrlen(colon + 1)) + 1);
        }
        holder->ns = ns;
    }
}

}  // namespace

ActiveNsScope::ActiveNsScope(NsScope* scope) : previous_(activeScope) {
    if (scope) activeScope = scope;
}

ActiveNsScope::~ActiveNsScope() { activeScope = previous_; }

// The names of one element and of its attributes.
void fixNamesOf(xmlNodePtr e) {
    fixName(e, e);
    for (xmlAttrPtr a = e->properties; a; a = a->next) fixName(reinterpret_cast<xmlNodePtr>(a), e);
}

namespace {
// Whether a name is written with the prefix (nullptr: none): bound by its namespace's prefix,
// or unbound and spelled "prefix:local".
bool hasPrefix(xmlNodePtr holder, const xmlChar* prefix) {
    if (holder->ns) return xmlStrEqual(holder->ns->prefix, prefix) || (!holder->ns->prefix && !prefix);
    if (!prefix) return false;
    const xmlChar* colon = xmlStrchr(holder->name, ':');
    return colon && xmlStrncmp(holder->name, prefix, static_cast<int>(colon - holder->name)) == 0 &&
           xmlStrlen(prefix) == colon - holder->name;
}
}  // namespace

void fixNamespacesOfPrefix(xmlNodePtr root, const xmlChar* prefix) {
    forEachElement(root, [prefix](xmlNodePtr e) {
        if (hasPrefix(e, prefix)) fixName(e, e);
        for (xmlAttrPtr a = e->properties; a; a = a->next)
            if (hasPrefix(reinterpret_cast<xmlNodePtr>(a), prefix)) fixName(reinterpret_cast<xmlNodePtr>(a), e);
    });
}

void fixNamespaces(xmlNodePtr root) {
    if (root->type == XML_ELEMENT_NODE && !root->children && !root->properties) {
        fixName(root, root);  // a lone element, the usual case when building
        return;
    }
    forEachElement(root, fixNamesOf);
}

}  // namespace xmlservice::detail

#pragma once
// Private: walks of a tree: descendant text, the depth limit, the "//" selection and the
// elements of one name.

#include <libxml/tree.h>

#include <string>
#include <vector>

namespace xmlservice::detail {

// Calls f for every element of the subtree (iteratively).
template <typename F>
void forEachElement(xmlNodePtr root, F f) {
    xmlNodePtr n = root;
    while (n) {
        if (n->type == XML_ELEMENT_NODE) f(n);
        if (n->children &&
            (n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_FRAG_NODE || n->type == XML_DOCUMENT_NODE)) {
            n = n->children;
            continue;
        }
        while (n && n != root && !n->next) n = n->parent;
        if (!n || n == root) break;
        n = n->next;
    }
}

// The library's own: hidden, so that calls between its files are direct.
#pragma GCC visibility push(hidden)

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

#pragma GCC visibility pop

}  // namespace xmlservice::detail

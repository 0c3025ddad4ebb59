#pragma once
// Private: moving a subtree into another libxml2 document.

#include <libxml/tree.h>

namespace xmlservice::detail {

// The library's own: hidden, so that calls between its files are direct.
#pragma GCC visibility push(hidden)

// Moves a subtree into another libxml2 document (names re-interned, ids, entities, namespaces).
// With fixNames, the subtree is already linked in its new place and its names are fixed as
// fixNamespaces would, in the same walk.
void adoptSubtree(xmlNodePtr node, xmlDocPtr target, bool fixNames = false);

#pragma GCC visibility pop

}  // namespace xmlservice::detail

#pragma once
// Private: namespace repair after a subtree was linked in or a declaration changed.

#include <libxml/tree.h>

namespace xmlservice::detail {

// The library's own: hidden, so that calls between its files are direct.
#pragma GCC visibility push(hidden)

// Binds prefixed names written without a namespace, and repairs namespace references that
// point outside the subtree's scope, after the subtree was linked in.
void fixNamespaces(xmlNodePtr node);
// The same after a declaration of one prefix (nullptr: the default one) changed on node: only
// the names written with that prefix can change their meaning.
void fixNamespacesOfPrefix(xmlNodePtr node, const xmlChar* prefix);

#pragma GCC visibility pop

}  // namespace xmlservice::detail

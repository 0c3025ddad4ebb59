#pragma once
// Private: what the service keeps in the fields libxml2 leaves to its users (_private, and
// psvi, which no schema validation of ours uses).

#include <libxml/tree.h>

#include <cstdint>

namespace xmlservice::detail {

struct DocData;

// Marks a libxml2 node that a handle has been given for (node->_private); nodes never
// handed out can be freed at once when the service drops them.
inline void* const kExposed = reinterpret_cast<void*>(std::uintptr_t{1});

// Marks an attribute that stands in the tree by its DTD default, not written in the
// document or set by a caller (attribute->psvi).
inline void* const kDefaultedAttribute = reinterpret_cast<void*>(std::uintptr_t{1});

#pragma GCC visibility push(hidden)

// Inline: every call of the service finds its document's state.
inline DocData* docDataOf(xmlDocPtr doc) { return doc ? static_cast<DocData*>(doc->_private) : nullptr; }
inline xmlNsPtr proxyNs(const _xmlNode* node) { return static_cast<xmlNsPtr>(node->_private); }

#pragma GCC visibility pop

}  // namespace xmlservice::detail

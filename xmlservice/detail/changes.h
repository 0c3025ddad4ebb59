#pragma once
// Private: the change records a document keeps of its latest changes of structure, and the
// functions that every edit calls to count and record its change.

#include <libxml/tree.h>

#include <cstdint>
#include <string>

namespace xmlservice::detail {

// One change of a document's structure, as the live node lists read it to keep what they
// hold instead of collecting it again: a child put into or taken out of a child list, a
// change of attributes alone, a new content of one node without elements, or a change they
// cannot follow (anything else).
struct ChangeRecord {
    enum class Kind : std::uint8_t {
        unknown,
        inserted,
        removed,
        attributes,  // attributes or namespace declarations of an element: no child list changed
        content,     // the child list of parent changed, and no element came or went
    };
    // The elements in the subtree of the node put in or taken out.
    enum class Elements : std::uint8_t { none, one, many };
    std::uint64_t stamp = 0;  // the document's structure counter after the change
    Kind kind = Kind::unknown;
    Elements elements = Elements::many;
    xmlNodePtr parent = nullptr;  // whose child list changed
    xmlNodePtr node = nullptr;    // the child (compared, never read: it may be gone)
    xmlNodePtr ref = nullptr;     // inserted before this child; null at the end
    std::string name;             // the qualified name of the one element
};

#pragma GCC visibility push(hidden)

void touch(xmlNodePtr node);  // bump the mutation and structure counters of the node's document
// The same for a child put into parent's child list before ref (null: at the end), or taken
// out of it (called while it still stands there), recorded for the live lists.
void touchInserted(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr ref);
void touchRemoved(xmlNodePtr child);
// The same for a change of an element's attributes or declarations (node is the element, the
// attribute or a declaration), and for a new content without elements of an attribute.
void touchAttributes(xmlNodePtr node);
void touchContent(xmlNodePtr parent);
// Bump the mutation counter alone: the character data of a node changed, no child list did.
void touchData(xmlNodePtr node);

#pragma GCC visibility pop

}  // namespace xmlservice::detail

#pragma once
// Private: the data of node lists and named node maps, with the caches that let live lists
// follow the changes of their document.

#include <libxml/tree.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xmlservice/detail/list_items.h"

namespace xmlservice::detail {

struct TreeGroup;
struct DocData;

// A node list: a fixed sequence, the live children of a node, or the live list of the
// elements below a node that have one name.
struct ListData {
    std::shared_ptr<TreeGroup> tree;
    std::shared_ptr<const std::vector<xmlNodePtr>> nodes;  // fixed lists (shared with caches)
    xmlNodePtr parent = nullptr;                           // live child lists (a document's anchor stands for it)
    xmlNodePtr root = nullptr;                             // live element lists (a document's anchor stands for it)
    std::string name;                                      // of the elements, "*" for all
    // Cache of the live walk: valid at this structure stamp of this document, and brought up
    // to date from the document's change records where they allow.
    mutable const DocData* stampDoc = nullptr;
    mutable std::uint64_t stamp = ~std::uint64_t{0};
    mutable long cachedIndex = -1;
    mutable xmlNodePtr cachedNode = nullptr;
    mutable long cachedLength = -1;
    // The items in order, made when a read jumps far from the last one (and always for
    // element lists), so that any order of reading costs the same.
    mutable bool indexed = false;
    bool freeThreaded = false;  // of the tree's documents: read before anything of theirs
    mutable ListItems items;
    mutable long lastRead = 0;  // the index of the last item read from items, where a change is looked for first
};

// What a named node map shows: an element's attributes, a document type's entities or notations.
struct MapData {
    enum class Kind { attributes, entities, notations };
    std::shared_ptr<TreeGroup> tree;
    Kind kind = Kind::attributes;
    xmlNodePtr owner = nullptr;  // element or document type
    // Where the last attribute read stood, so that reading an element's attributes in order
    // walks each once: valid while no change went through the document.
    mutable std::uint64_t stamp = ~std::uint64_t{0};
    mutable long cachedIndex = -1;
    mutable xmlAttrPtr cachedAttribute = nullptr;
    // The items of an entity or notation map, at this structure stamp of this document.
    mutable const DocData* itemsDoc = nullptr;
    mutable std::uint64_t itemsStamp = ~std::uint64_t{0};
    mutable std::vector<xmlNodePtr> items;
};

}  // namespace xmlservice::detail

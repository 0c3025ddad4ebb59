#pragma once
// Private: the ID tables of documents, made at their size and kept up to date as subtrees
// enter and leave a document's tree.

#include <libxml/hash.h>
#include <libxml/tree.h>

#include <cstddef>

namespace xmlservice::detail {

// The size of the ID table the service made for a document. libxml2's own tables stop
// growing at 16,384 buckets, after which every new ID walks a chain that grows with the
// document; the service moves the IDs into a larger table instead (fitIdTable).
struct IdTableFit {
    void* table = nullptr;  // the table this size is of; another table is one libxml2 made
    std::size_t buckets = 0;
};

#pragma GCC visibility push(hidden)

// Makes the ID table of a document loaded without one from its tree, if not yet done;
// called before anything reads the table (nodeFromID, selections, copies).
void makeIdTable(xmlDocPtr doc);
// Moves the document's IDs into a larger table when they outgrow the one they are in.
void fitIdTable(xmlDocPtr doc, IdTableFit& fit);
void fitIdTable(xmlDocPtr doc);  // with the size kept in the document's state
// ID bookkeeping when a subtree enters or leaves its document's tree.
void registerIds(xmlNodePtr node);
void unregisterIds(xmlNodePtr node);
// The buckets of a table for entries: from smallest, grown by a factor until they are as many.
std::size_t bucketsFor(std::size_t entries, std::size_t smallest, std::size_t factor);
// A libxml2 hash table of that many buckets (its size is an int), keyed without a dictionary.
xmlHashTablePtr newTable(std::size_t buckets);

#pragma GCC visibility pop

}  // namespace xmlservice::detail

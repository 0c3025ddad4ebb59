#pragma once
// Private: the budget of what a document's entity references may expand to, and the reasons
// a load gives when a document passes it.

#include <libxml/tree.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace xmlservice::detail {

// The most text that all entity references of a document may stand for together: ten times
// the document's size, at least 16 MB.
std::size_t expansionBudget(std::size_t inputBytes);
// Why a parsed document is refused for what its entity references expand to (a loop, or more
// than the budget), or "" when it is not.
std::string expansionRefusal(xmlDocPtr doc, std::size_t inputBytes);
// The reason to give when libxml2 stops at an entity with message ("Detected an entity
// reference loop", which its expansion limit gives too): kept for a loop, else the nesting
// limit or the expansion limit that was passed. depth: the parser's entity nesting then.
std::string entityStopReason(xmlDocPtr doc, int depth, const std::string& message);
// How often the document refers to each entity (the entity's declaration node and the count).
using EntityUses = std::vector<std::pair<xmlNodePtr, std::size_t>>;
// True when the document's entity references (every one of them, in element content and in
// attribute values) stand for so little text, without a loop, that the document cannot be
// refused: its own text is at most a few times its size. The walk of the whole tree that
// expansionRefusal makes is then not needed.
// defaultedBytes: the text of the attributes taken from DTD defaults, which counts too.
bool expansionSurelyWithin(const EntityUses& uses, std::size_t inputBytes, std::size_t defaultedBytes = 0);
// Why a document is refused whose attributes taken from DTD defaults pass the budget of a
// document of inputBytes.
std::string defaultsRefusal(std::size_t inputBytes);

}  // namespace xmlservice::detail

#pragma once
// Text rules of the rendering that do not touch the document: names, escapes, colours.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace docforge {

// A style's element name: every space becomes "-"; nothing else changes.
std::string elementName(std::string_view styleName);
// True for list styles, whose runs are never merged: "Bullet" or "List" in the element name.
bool isListStyle(std::string_view elementName);
// The excluded style names that never become elements.
bool isExcludedStyle(std::string_view styleName);
// Escapes "&", "<", ">" and "'" so a name or value stands safely in a quoted meta attribute.
std::string escapeMetaText(std::string_view text);
// The 17 colour names by Word colour index.
void fillColorNames(std::map<std::int32_t, std::string>& names);
// The colour name of an index; empty for an index the map does not hold.
std::string colorName(const std::map<std::int32_t, std::string>& names, std::int32_t index);
// CR LF and lone CR become LF.
std::string toLfLineEnds(std::string_view text);

}  // namespace docforge

#pragma once
// Text rules of the rendering that do not touch the document: names, escapes, colours.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace docforge {

// A style's element name: every space becomes "-", then the name is made an XML name.
std::string elementName(std::string_view styleName);
// The name as an XML name: characters a name may not hold (a colon among them) become "_",
// and "_" goes before a name that cannot start one. A valid name comes back unchanged.
std::string xmlName(std::string_view name);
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
// Escapes "&", "<" and the double quote for a value in double quotes.
std::string escapeQuotedValue(std::string_view text);

// One change of the story: the characters [start, end) become text.
struct MarkupEdit {
    long start = 0, end = 0;
    std::string text;
};
// The changes that make a tagged story well-formed XML, in story order: breaks become empty
// elements, other control characters go, and tags typed by different passes are nested by
// closing and reopening the inner element where the outer one ends; a closing tag with no
// element open is dropped, and elements still open are closed at the end. Positions count
// characters of the story, where the end of a table cell reads as CR BEL. Throws
// std::length_error when the edits would add more than maxAdded characters in all.
std::vector<MarkupEdit> wellFormedEdits(std::string_view story, long maxAdded = -1);

// CR LF and lone CR become LF.
std::string toLfLineEnds(std::string_view text);
// The converted story as the rendering is written: LF line ends, and the end of a cell or row
// of a table the conversion left in place (CR BEL) a line end as well, so that no control
// character stays in the XML.
std::string renderingText(std::string_view story);

}  // namespace docforge

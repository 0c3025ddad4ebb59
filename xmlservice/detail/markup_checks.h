#pragma once
// Private: checks of a document's markup that the parser underneath does not make, on the
// raw text it has just read: start tags, attribute values before normalisation, character
// references, the byte order mark against the declared encoding.

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <string_view>

namespace xmlservice::detail {

// The start tag that ends at cur (from its "<"), or "" when base..cur holds none.
std::string_view startTagEndingAt(const xmlChar* base, const xmlChar* cur);

// The value of attribute qname in a start tag as written, between its quotes.
std::optional<std::string_view> writtenAttributeValue(std::string_view tag, std::string_view qname);

// True when the tag writes an attribute of that name (also one the parser drops, like xmlns:xml).
bool writesAttribute(std::string_view tag, std::string_view qname);

// A value as written, normalised as a CDATA attribute is: white space characters become
// spaces, character references their character, entity references their replacement text
// (the document's entities, depth bounded). Unknown references stay as written.
std::string cdataNormalised(std::string_view written, xmlDocPtr doc);

// True when tokenising normalisation (spaces trimmed, runs of spaces made one) changes value.
bool tokenNormalisationChanges(std::string_view value);

// True when the text just read, ending at cur, is a character reference (&#...;).
bool endsWithCharacterReference(const xmlChar* base, const xmlChar* cur);

// True when an entity's replacement text holds a character reference outside its markup.
bool holdsCharacterReference(const xmlChar* replacement);

// True when all len bytes are XML white space.
bool allBlank(const xmlChar* text, int len);

// The reason a byte order mark at the start of head contradicts the encoding the XML
// declaration names (declared may be null), or "" when they agree or either is absent.
std::string byteOrderMarkConflict(std::string_view head, const xmlChar* declared);

}  // namespace xmlservice::detail

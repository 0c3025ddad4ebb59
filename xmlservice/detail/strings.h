#pragma once
// Private: strings between libxml2 and the service, UTF-16 offsets over UTF-8 text, and what
// the parser would say of a name, a text or a declaration.

#include <libxml/xmlstring.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace xmlservice::detail {

// The library's own: hidden, so that calls between its files are direct.
#pragma GCC visibility push(hidden)

inline std::string str(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : std::string(); }
inline const xmlChar* xs(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }
// The byte offset of a UTF-16 offset into UTF-8 text; npos when past the end.
std::size_t utf8OffsetOfUtf16(const std::string& text, long offset16);
long utf16Length(const std::string& text);
bool isValidName(const std::string& name);
// What the parser would say of each text the DOM is given, or "" where it reads the text
// back: a name with more than one colon after its prefix; characters that XML does not
// allow (or bytes that are not UTF-8) in content of the libxml2 type (an attribute value for
// XML_ATTRIBUTE_NODE); a namespace declaration of prefix (null: the default one) for uri.
std::string qualifiedNameRefusal(const std::string& name);
std::string characterRefusal(std::string_view text, int libxmlType);
std::string declarationRefusal(const char* prefix, const std::string& uri);

#pragma GCC visibility pop

}  // namespace xmlservice::detail

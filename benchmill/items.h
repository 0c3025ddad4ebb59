#pragma once
// The items document of the building tests, as text and as nodes.

#include <cstdint>
#include <string>

#include "xmlservice/document.h"

namespace benchmill {

// The sample text every item holds (41 characters, four of them escaped in the text form).
inline constexpr const char* kSampleText = "This is some text with a \"quote\" and &'s ";

// Escapes the five XML special characters, the ampersand first.
std::string replaceSpecialChars(const std::string& sPassed);

// The text form of the items document, piece after piece; the item loop counts with lCounter.
std::string itemsString(std::int32_t& lCounter);

// The items document built node by node: root, declaration, ten items; the item loop counts
// with lCounter.
xmlservice::Document itemsDocument(std::int32_t& lCounter);

// The four techniques of the building tests: each builds from nothing and drops what it built.
void BuildItemsString(std::int32_t& lCounter);
void BuildItemsStringFromDom(std::int32_t& lCounter);
void BuildItemsDocumentFromString(std::int32_t& lCounter);
void BuildItemsDocument(std::int32_t& lCounter);

}  // namespace benchmill

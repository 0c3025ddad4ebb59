#pragma once
// Private: start tags of very many attributes. libxml2 checks the attributes of a start tag
// for duplicates, and links each into the tree, in time quadratic in their number (100,000
// attributes take seconds, a million minutes). So the document's bytes pass through a filter
// on their way to the parser that writes such a tag as a start tag with its first attributes
// followed by empty tags of the same name with the others, a bounded number each
// ("continuations"); the parser's start-element hook moves their attributes to the element,
// checks them for duplicates with a hash, and drops the continuations.

#include <libxml/parser.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace xmlservice::detail {

// The most attributes a start tag keeps as written, and each continuation holds.
inline constexpr std::size_t kAttributesPerTag = 128;

// What the filter split, for the hook, in the order of the document.
struct TagSplits {
    struct Split {
        std::uint64_t ordinal = 0;      // of the start tag among the document's start tags, from 1
        std::size_t continuations = 0;  // the empty tags that follow it
        std::string name;               // the element's name as written
    };
    std::deque<Split> pending;    // filled by the filter as it reads ahead of the parser
    std::uint64_t startTags = 0;  // the start tags the filter has met
};

// Puts the filter between the input and what it reads. utf8: the bytes are UTF-8 whatever
// they declare; otherwise the filter works only for encodings in which a byte below 0x80 is
// always that ASCII character (UTF-8, ISO-8859-*, windows-125*), and passes others unchanged.
void splitLongStartTags(xmlParserInputPtr input, TagSplits& splits, bool utf8);

}  // namespace xmlservice::detail

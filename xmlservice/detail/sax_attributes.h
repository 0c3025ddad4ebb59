#pragma once
// Private: a view of the attributes that libxml2's SAX2 start-element hook hands over, five
// pointers each in one array, so that no hook indexes that array by hand.

#include <libxml/xmlstring.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace xmlservice::detail {

// One attribute of a start tag as the parser reports it.
struct SaxAttribute {
    const xmlChar* local;
    const xmlChar* prefix;  // null without one
    const xmlChar* uri;     // the namespace name, null outside a namespace
    const xmlChar* valueBegin;
    const xmlChar* valueEnd;
    // The value as the parser made it (references replaced, not normalised).
    std::string_view value() const {
        return {reinterpret_cast<const char*>(valueBegin), static_cast<std::size_t>(valueEnd - valueBegin)};
    }
};

// The attributes of one start tag: those written first, then those taken from DTD defaults.
class SaxAttributes {
public:
    SaxAttributes(const xmlChar** values, int count) : values_(values), count_(count) {}
    int size() const { return count_; }
    SaxAttribute operator[](int i) const {
        const xmlChar** a = values_ + 5 * static_cast<std::ptrdiff_t>(i);
        return {a[0], a[1], a[2], a[3], a[4]};
    }

private:
    const xmlChar** values_;
    int count_;
};

}  // namespace xmlservice::detail

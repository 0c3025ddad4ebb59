#pragma once
// AttributeReferences: the text of an element written in a document that declares an
// encoding, turned into the text the same element writes in a document that declares none.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace arcweave::detail {

// Passes serialised element content on to a sink with every character past ASCII in the value
// of an ordinary attribute written as a hexadecimal character reference, as the service
// writes attributes of a document without a declared encoding; namespace declarations,
// names, text, comments, CDATA sections and processing instructions pass as they are. Takes
// the text in pieces as it is written; a character may be split between two pieces.
class AttributeReferences {
public:
    explicit AttributeReferences(const std::function<void(std::string_view)>& sink) : sink_(sink) {}
    void write(std::string_view piece);

private:
    enum class State { text, markup, bang, comment, cdata, instruction, endTag, tag, afterEquals, value };
    void escapeCharacter(const unsigned char* bytes, std::size_t length);

    const std::function<void(std::string_view)>& sink_;
    State state_ = State::text;
    std::size_t ends_ = 0;        // characters of the closing "-->", "]]>" or "?>" seen
    std::string name_;            // the attribute name being read (its first characters)
    bool declaration_ = false;    // the value is a namespace declaration's
    char quote_ = '"';            // the value's delimiter
    unsigned char pending_[4]{};  // a character that the last piece cut short
    std::size_t pendingLength_ = 0, pendingNeeded_ = 0;
};

}  // namespace arcweave::detail

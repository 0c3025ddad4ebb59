#pragma once
// Helpers shared by the service's tests.

#include <gtest/gtest.h>

#include <string>

#include "xmlservice/document.h"

namespace xmlservice::testing {

inline std::string fixture(const std::string& name) {
    return std::string(DOMKIT_SOURCE_DIR) + "/xmlservice/tests/fixtures/" + name;
}

// A document loaded from text, asserting that the load succeeds.
inline Document parsed(const std::string& text, bool preserveWhiteSpace = false) {
    Document doc = Document::create();
    doc.setAsync(false);
    doc.setPreserveWhiteSpace(preserveWhiteSpace);
    doc.setValidateOnParse(false);  // the small DTDs of the tests declare only what they need
    EXPECT_TRUE(doc.loadXML(text)) << doc.parseError().reason;
    return doc;
}

// The DOM code of the error a call throws, or -1 when it throws none.
template <typename F>
int domCodeThrown(F f) {
    try {
        f();
    } catch (const Error& e) {
        return domCodeOf(e);
    }
    return -1;
}

// A root with `depth` elements nested below it, built top down as a script would.
inline Document chain(long depth, Node* deepest = nullptr) {
    Document doc = Document::create();
    Node at = doc.appendChild(doc.createElement("r"));
    for (long i = 0; i < depth; ++i) at = at.appendChild(doc.createElement("e"));
    at.appendChild(doc.createTextNode("x"));
    if (deepest) *deepest = at;
    return doc;
}

}  // namespace xmlservice::testing

// The node factories, and copies of nodes.

#include <gtest/gtest.h>

#include "xmlservice/document.h"
#include "xmlservice/tests/support.h"

namespace xmlservice {
namespace {

using testing::domCodeThrown;
using testing::parsed;

TEST(Factories, CreateNodeMakesEveryKindItCanAndRefusesTheRest) {
    Document doc = Document::create();
    struct Row {
        int type;
        const char* name;
        int code;  // -1: created
    };
    const Row rows[] = {
        {node_type::element, "e", -1},
        {node_type::attribute, "a", -1},
        {node_type::text, "", -1},
        {node_type::cdataSection, "", -1},
        {node_type::entityReference, "amp", -1},
        {node_type::processingInstruction, "target", -1},
        {node_type::comment, "", -1},
        {node_type::documentFragment, "", -1},
        {node_type::documentType, "", dom_code::notSupported},
        {node_type::entity, "ent", dom_code::notSupported},
        {node_type::document, "", dom_code::notSupported},
        {node_type::notation, "n", dom_code::notSupported},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        Node made;
        int code = domCodeThrown([&] { made = doc.createNode(row.type, row.name, ""); });
        EXPECT_EQ(code, row.code);
        if (row.code == -1) {
            EXPECT_EQ(made.nodeType(), row.type);
            EXPECT_TRUE(made.parentNode().isNull());
            EXPECT_EQ(made.ownerDocument(), doc);
        }
    }
    EXPECT_THROW(doc.createNode(13, "x", ""), Error);
    // Names beyond ASCII follow XML's own rules.
    EXPECT_EQ(doc.createElement("\xC3\xA9t\xC3\xA9").nodeName(), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(domCodeThrown([&] { doc.createElement("\xC2\xB7x"); }),
              dom_code::invalidCharacter);  // U+00B7 cannot start
    EXPECT_EQ(domCodeThrown([&] { doc.createElement("a\xC3\xA9 b"); }), dom_code::invalidCharacter);
}

TEST(Clone, DeepAndShallowCopiesAreUnattached) {
    Document doc = parsed("<r a='1'><c>t</c></r>");
    Node deep = doc.documentElement().cloneNode(true);
    Node shallow = doc.documentElement().cloneNode(false);
    EXPECT_EQ(deep.xml(), "<r a=\"1\"><c>t</c></r>");
    EXPECT_EQ(shallow.xml(), "<r a=\"1\"/>");
    EXPECT_TRUE(deep.parentNode().isNull());
    EXPECT_EQ(deep.ownerDocument(), doc);
    doc.documentElement().appendChild(deep);
    EXPECT_EQ(doc.documentElement().childNodes().length(), 2);
}

TEST(Clone, ACopiedAttributeAndItsValueBelongToTheDocument) {
    Document doc = testing::parsed("<r a='v'/>");
    Node copy = doc.documentElement().getAttributeNode("a").cloneNode(true);
    Node text = copy.firstChild();
    ASSERT_FALSE(text.isNull());
    EXPECT_EQ(text.ownerDocument(), doc);
    EXPECT_EQ(copy.removeChild(text), text);
    EXPECT_EQ(copy.value(), "");
    Node element = doc.createElement("e");
    element.setAttributeNode(copy);
    copy.setValue("w");
    EXPECT_EQ(element.xml(), "<e a=\"w\"/>");
}

}  // namespace
}  // namespace xmlservice

// The document type: its name, entities, notations and implementation; typed values from the DTD.

#include <gtest/gtest.h>

#include <string>

#include "xmlservice/document.h"
#include "xmlservice/tests/support.h"

namespace xmlservice {
namespace {

using testing::domCodeThrown;
using testing::parsed;

TEST(DocumentType, NameEntitiesAndImplementation) {
    Document doc = parsed("<!DOCTYPE list [<!ENTITY one '1'><!ENTITY two '2'>]><list/>");
    Node type = doc.doctype();
    EXPECT_EQ(type.name(), "list");
    NamedNodeMap entities = type.entities();
    EXPECT_EQ(entities.length(), 2);
    EXPECT_EQ(entities.getNamedItem("two").nodeName(), "two");
    EXPECT_EQ(domCodeThrown([&] { entities.setNamedItem(doc.createElement("x")); }), dom_code::noModificationAllowed);
    EXPECT_TRUE(parsed("<a/>").doctype().isNull());
    EXPECT_TRUE(doc.implementation().hasFeature("XML", "1.0"));
    EXPECT_FALSE(doc.implementation().hasFeature("XML", "9.0"));
}

// A document type's maps read by index in either order, before and after a change of the
// tree, give the declarations in order, the first of a name only.
TEST(DocumentType, EntityAndNotationMapsReadInAnyOrder) {
    Document doc = parsed(
        "<!DOCTYPE r [<!ENTITY b '1'><!ENTITY a '2'><!ENTITY b '3'><!ENTITY c '4'>"
        "<!NOTATION y SYSTEM 'y'><!NOTATION x SYSTEM 'x'>]><r/>");
    const NamedNodeMap entities = doc.doctype().entities(), notations = doc.doctype().notations();
    auto read = [](const NamedNodeMap& map, bool backward) {
        std::string out;
        const long n = map.length();
        for (long i = 0; i < n; ++i) out += map.item(backward ? n - 1 - i : i).nodeName();
        return out;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(read(entities, false), "bac");
        EXPECT_EQ(read(entities, true), "cab");
        EXPECT_EQ(entities.getNamedItem("b"), entities.item(0));
        EXPECT_TRUE(entities.item(3).isNull());
        EXPECT_EQ(read(notations, true), "yx");
        doc.documentElement().appendChild(doc.createElement("e"));
    }
}

TEST(TypedValues, DataTypeComesFromTheDtdOnly) {
    Document doc = parsed(
        "<!DOCTYPE r [<!ATTLIST r id ID #IMPLIED n NMTOKEN #IMPLIED c CDATA #IMPLIED>]>"
        "<r id='x' n='tok' c='text'/>");
    Node r = doc.documentElement();
    EXPECT_EQ(r.getAttributeNode("id").dataType(), "id");
    EXPECT_EQ(r.getAttributeNode("n").dataType(), "nmtoken");
    EXPECT_FALSE(r.getAttributeNode("c").dataType().has_value());
    EXPECT_FALSE(r.dataType().has_value());
    EXPECT_TRUE(r.definition().isNull());
    EXPECT_EQ(r.getAttributeNode("c").nodeTypedValue(), "text");
}

TEST(DocumentType, NotationsAreNodesOfTheirOwnType) {
    Document doc = testing::parsed(
        "<!DOCTYPE r [<!NOTATION png SYSTEM 'viewer'><!NOTATION gif PUBLIC 'image/gif'>]><r/>");
    NamedNodeMap notations = doc.doctype().notations();
    ASSERT_EQ(notations.length(), 2);
    Node gif = notations.getNamedItem("gif");
    ASSERT_FALSE(gif.isNull());
    EXPECT_EQ(gif.nodeType(), node_type::notation);
    EXPECT_EQ(gif.nodeTypeString(), "notation");
    EXPECT_EQ(gif.baseName(), "gif");
    EXPECT_EQ(gif.xml(), "<!NOTATION gif PUBLIC \"image/gif\">");
    EXPECT_EQ(notations.item(1).xml(), "<!NOTATION png SYSTEM \"viewer\">");
    EXPECT_TRUE(gif.parentNode().isNull());
    EXPECT_EQ(gif, notations.item(0));
    EXPECT_EQ(testing::domCodeThrown([&] { doc.documentElement().appendChild(gif); }), dom_code::hierarchyRequest);
    EXPECT_EQ(testing::domCodeThrown([&] { gif.cloneNode(true); }), dom_code::notSupported);
    EXPECT_EQ(gif.selectNodes("//r").length(), 1);
    EXPECT_EQ(testing::parsed("<!DOCTYPE r [<!ELEMENT r EMPTY>]><r/>").doctype().notations().length(), 0);
}

}  // namespace
}  // namespace xmlservice

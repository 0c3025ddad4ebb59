// The live attribute map of an element, namespace declarations among its items.

#include <gtest/gtest.h>

#include <string>

#include "xmlservice/document.h"
#include "xmlservice/tests/support.h"

namespace xmlservice {
namespace {

using testing::domCodeThrown;
using testing::parsed;

TEST(Attributes, TheMapIsLiveAndShowsNamespaceDeclarations) {
    Document doc = parsed("<r xmlns='urn:d' xmlns:q='urn:q' a='1'/>");
    Node r = doc.documentElement();
    NamedNodeMap map = r.attributes();
    ASSERT_EQ(map.length(), 3);
    EXPECT_EQ(map.item(0).nodeName(), "xmlns");
    EXPECT_EQ(map.item(1).nodeName(), "xmlns:q");
    EXPECT_EQ(map.item(2).nodeName(), "a");
    EXPECT_EQ(map.getNamedItem("xmlns:q").nodeValue(), "urn:q");
    EXPECT_TRUE(map.getNamedItem("missing").isNull());
    r.setAttribute("b", "2");
    EXPECT_EQ(map.length(), 4);
    EXPECT_EQ(map.removeNamedItem("a").nodeName(), "a");
    EXPECT_EQ(domCodeThrown([&] { map.removeNamedItem("a"); }), dom_code::notFound);
    EXPECT_EQ(map.length(), 3);
    EXPECT_TRUE(doc.createTextNode("x").attributes().isNull());
}

TEST(Attributes, ItemsReadInAnyOrderFollowChangesOfTheMap) {
    Document doc = parsed("<r xmlns:p='urn:p' a='1' b='2' c='3' d='4'/>");
    Node r = doc.documentElement();
    NamedNodeMap map = r.attributes();
    auto names = [&](bool backward) {
        std::string out;
        const long n = map.length();
        for (long i = 0; i < n; ++i) out += map.item(backward ? n - 1 - i : i).nodeName() + " ";
        return out;
    };
    EXPECT_EQ(names(false), "xmlns:p a b c d ");
    EXPECT_EQ(names(true), "d c b a xmlns:p ");
    EXPECT_EQ(map.item(3).nodeName(), "c");  // the read position is at c
    r.removeAttribute("b");                  // an attribute before it goes
    EXPECT_EQ(map.item(3).nodeName(), "d");
    r.setAttribute("xmlns:q", "urn:q");  // a declaration comes before every attribute
    EXPECT_EQ(names(false), "xmlns:p xmlns:q a c d ");
    r.removeAttribute("d");  // the attribute last read goes
    EXPECT_TRUE(map.item(4).isNull());
    EXPECT_EQ(map.item(3).nodeName(), "c");
    EXPECT_TRUE(map.item(-1).isNull());
}

TEST(Attributes, SetNamedItemReplacesTheItemOfThatName) {
    Document doc = parsed("<r a='old'/>");
    NamedNodeMap map = doc.documentElement().attributes();
    Node fresh = doc.createAttribute("a");
    fresh.setValue("new");
    Node previous = map.getNamedItem("a");
    EXPECT_EQ(map.setNamedItem(fresh), previous);                      // the node it replaced
    EXPECT_EQ(map.setNamedItem(fresh), fresh);                         // itself: it replaced itself
    EXPECT_TRUE(map.setNamedItem(doc.createAttribute("b")).isNull());  // a new name replaces nothing
    map.removeNamedItem("b");
    EXPECT_EQ(map.length(), 1);
    EXPECT_EQ(doc.documentElement().getAttribute("a"), "new");
    EXPECT_EQ(previous.value(), "old");
    EXPECT_TRUE(previous.parentNode().isNull());
    // The attribute now belongs to an element: setting it on another one is refused.
    Node other = doc.createElement("o");
    EXPECT_EQ(domCodeThrown([&] { other.setAttributeNode(fresh); }), dom_code::inuseAttribute);
}

}  // namespace
}  // namespace xmlservice

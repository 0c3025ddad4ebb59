// Changes of the tree with the DOM's checks, and content that cannot change.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "xmlservice/document.h"
#include "xmlservice/tests/support.h"

namespace xmlservice {
namespace {

using testing::domCodeThrown;
using testing::parsed;

TEST(Changes, AppendInsertReplaceRemoveMoveNodesWithoutMergingText) {
    Document doc = parsed("<r><a/><b/></r>");
    Node r = doc.documentElement();
    Node a = r.firstChild(), b = r.lastChild();
    r.appendChild(doc.createTextNode("one"));
    r.appendChild(doc.createTextNode("two"));
    EXPECT_EQ(r.childNodes().length(), 4);  // two separate text nodes
    r.insertBefore(b, a);                   // an inserted node leaves its old place
    EXPECT_EQ(r.xml(), "<r><b/><a/>onetwo</r>");
    r.insertBefore(doc.createElement("end"), Node());
    EXPECT_EQ(r.lastChild().nodeName(), "end");
    Node old = r.replaceChild(doc.createElement("c"), a);
    EXPECT_EQ(old, a);
    EXPECT_TRUE(a.parentNode().isNull());
    EXPECT_EQ(r.removeChild(b), b);
    EXPECT_EQ(r.xml(), "<r><c/>onetwo<end/></r>");

    Node fragment = doc.createDocumentFragment();
    fragment.appendChild(doc.createElement("f1"));
    fragment.appendChild(doc.createElement("f2"));
    r.insertBefore(fragment, r.firstChild());
    EXPECT_EQ(r.xml(), "<r><f1/><f2/><c/>onetwo<end/></r>");
    EXPECT_FALSE(fragment.hasChildNodes());
}

TEST(Changes, DomChecksRefuseWhatCannotBe) {
    Document doc = parsed("<r><a><b/></a></r>");
    Node r = doc.documentElement();
    Node a = r.firstChild();
    Node b = a.firstChild();
    Node attr = doc.createAttribute("x");
    Node loose = doc.createElement("loose");
    struct Row {
        const char* what;
        std::function<void()> call;
        int code;
    };
    const std::vector<Row> rows = {
        {"ancestor under descendant", [&] { b.appendChild(a); }, dom_code::hierarchyRequest},
        {"node under itself", [&] { a.appendChild(a); }, dom_code::hierarchyRequest},
        {"second document element", [&] { doc.appendChild(doc.createElement("two")); }, dom_code::hierarchyRequest},
        {"text under the document", [&] { doc.appendChild(doc.createTextNode("t")); }, dom_code::hierarchyRequest},
        {"attribute as a child", [&] { r.appendChild(attr); }, dom_code::hierarchyRequest},
        {"child of a text node", [&] { doc.createTextNode("t").appendChild(loose); }, dom_code::hierarchyRequest},
        {"reference not a child", [&] { r.insertBefore(loose, b); }, dom_code::notFound},
        {"replace a non-child", [&] { r.replaceChild(loose, b); }, dom_code::notFound},
        {"remove a non-child", [&] { r.removeChild(b); }, dom_code::notFound},
        {"invalid element name", [&] { doc.createElement("1x"); }, dom_code::invalidCharacter},
        {"invalid attribute name", [&] { r.setAttribute("a b", "v"); }, dom_code::invalidCharacter},
        {"under an entity reference", [&] { doc.createEntityReference("e").appendChild(loose); },
         dom_code::noModificationAllowed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(domCodeThrown(row.call), row.code);
    }
    EXPECT_EQ(r.xml(), "<r><a><b/></a></r>");  // nothing changed on the way
}

TEST(Changes, ReplacingTheDocumentElementAndPiBeforeIt) {
    Document doc = Document::create();
    Node items = doc.createElement("items");
    doc.setDocumentElement(items);
    doc.insertBefore(doc.createProcessingInstruction("xml", "version=\"1.0\""), items);
    items.appendChild(doc.createElement("item")).setText("a & b");
    EXPECT_EQ(doc.xml(), "<?xml version=\"1.0\"?>\n<items><item>a &amp; b</item></items>\n");
    doc.setDocumentElement(doc.createElement("other"));
    EXPECT_EQ(doc.documentElement().nodeName(), "other");
    EXPECT_TRUE(items.parentNode().isNull());
}

TEST(ReadOnly, TheContentOfEntityReferencesCannotChange) {
    Document doc = testing::parsed("<!DOCTYPE r [<!ENTITY e '<i a=\"1\">foo</i>'>]><r>&e;</r>");
    Node ref = doc.documentElement().firstChild();
    Node element = ref.firstChild();
    Node text = element.firstChild();
    ASSERT_EQ(text.data(), "foo");
    const std::vector<std::pair<const char*, std::function<void()>>> rows = {
        {"setText", [&] { text.setText("zzz"); }},
        {"setNodeValue", [&] { text.setNodeValue("zzz"); }},
        {"setData", [&] { text.setData("zzz"); }},
        {"insertData", [&] { text.insertData(0, "z"); }},
        {"deleteData", [&] { text.deleteData(0, 1); }},
        {"replaceData", [&] { text.replaceData(0, 1, "z"); }},
        {"appendData", [&] { text.appendData("z"); }},
        {"splitText", [&] { text.splitText(1); }},
        {"setAttribute", [&] { element.setAttribute("a", "2"); }},
        {"attribute value", [&] { element.getAttributeNode("a").setValue("2"); }},
        {"appendChild", [&] { element.appendChild(doc.createElement("x")); }},
        {"removeChild", [&] { element.removeChild(text); }},
        {"move out", [&] { doc.documentElement().appendChild(text); }},
        {"reference text", [&] { ref.setText("x"); }},
    };
    for (const auto& [what, call] : rows) {
        SCOPED_TRACE(what);
        EXPECT_EQ(testing::domCodeThrown(call), dom_code::noModificationAllowed);
    }
    EXPECT_EQ(doc.documentElement().text(), "foo");
    EXPECT_EQ(element.getAttribute("a"), "1");
}

}  // namespace
}  // namespace xmlservice

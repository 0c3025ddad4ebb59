// Handles: null handles, equal handles, a document node as a document; lifetimes: what a
// handle keeps alive, and what goes when the last one goes.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "xmlservice/document.h"
#include "xmlservice/tests/support.h"

namespace xmlservice {
namespace {

using testing::parsed;

TEST(Handles, EveryMemberOfANullHandleThrowsError91) {
    Node node;
    NodeList list;
    NamedNodeMap map;
    Document doc;
    const std::vector<std::function<void()>> calls = {
        [&] { node.nodeName(); },
        [&] { node.nodeType(); },
        [&] { node.appendChild(Node()); },
        [&] { node.selectNodes("//"); },
        [&] { node.getAttribute("a"); },
        [&] { node.splitText(0); },
        [&] { list.length(); },
        [&] { list.item(0); },
        [&] { map.getNamedItem("a"); },
        [&] { doc.loadXML("<a/>"); },
        [&] { doc.createElement("a"); },
        [&] { doc.documentElement(); },
        [&] { Document::create().appendChild(Node()); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        try {
            calls[i]();
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.number, 91);
        }
    }
}

TEST(Handles, TwoHandlesOfOneNodeAreEqual) {
    Document doc = parsed("<a><b/></a>");
    EXPECT_TRUE(doc.documentElement().firstChild() == doc.selectSingleNode("//b"));
    EXPECT_TRUE(doc.documentElement().parentNode() == doc);
    EXPECT_TRUE(doc.documentElement().ownerDocument() == doc);
    EXPECT_EQ(doc.documentElement().identity(), doc.documentElement().identity());
}

TEST(Lifetime, RemovedNodesOutliveTheirDocumentAndReloads) {
    Node kept, replaced;
    {
        Document doc = parsed("<a><b x='1'>text</b><c/></a>");
        kept = doc.documentElement().removeChild(doc.documentElement().firstChild());
        Node c = doc.documentElement().firstChild();
        c.setText("new text");  // drops nothing a handle holds
        replaced = doc.documentElement();
        ASSERT_TRUE(doc.loadXML("<z/>"));
    }
    EXPECT_EQ(kept.xml(), "<b x=\"1\">text</b>");
    EXPECT_TRUE(kept.parentNode().isNull());
    EXPECT_EQ(replaced.xml(), "<a><c>new text</c></a>");
}

TEST(Lifetime, NodesAdoptedFromAnotherDocumentStayValid) {
    Document target = parsed("<target/>");
    {
        Document source = parsed("<src xmlns:p='urn:p'><p:item p:k='v'>&#233;t&#233;</p:item></src>");
        target.documentElement().appendChild(source.documentElement().firstChild());
        EXPECT_EQ(source.documentElement().childNodes().length(), 0);
    }
    Node item = target.documentElement().firstChild();
    EXPECT_EQ(item.ownerDocument(), target);
    EXPECT_EQ(item.namespaceURI(), "urn:p");
    EXPECT_EQ(target.documentElement().xml(),
              "<target><p:item xmlns:p=\"urn:p\" p:k=\"v\">\xC3\xA9t\xC3\xA9</p:item></target>");
}

TEST(Lifetime, ATreeMovedIntoANewDocumentOutlivesItsSource) {
    // The new document shares the names of the tree that came in: they must stay valid after
    // the source is reloaded and dropped, and mix with names made later or brought from a
    // third document.
    Document target = Document::create();
    {
        Document source = parsed("<r xmlns:p='urn:p'><p:e xml:id='i' p:k='v'>text</p:e><e/>\n</r>", true);
        target.setDocumentElement(source.documentElement());
        ASSERT_TRUE(source.loadXML("<other><e/></other>"));
        target.documentElement().appendChild(source.documentElement().firstChild());
    }
    Node root = target.documentElement();
    Node made = target.createElement("p:e");
    root.appendChild(made);
    made.setAttribute("p:k", "w");
    Document third = parsed("<t><p:e xmlns:p='urn:p'/></t>");
    third.documentElement().appendChild(root.firstChild().cloneNode(true));
    root.appendChild(third.documentElement().firstChild());
    EXPECT_EQ(target.nodeFromID("i"), root.firstChild());
    EXPECT_EQ(made.namespaceURI(), "urn:p");
    EXPECT_EQ(target.documentElement().xml(),
              "<r xmlns:p=\"urn:p\"><p:e xml:id=\"i\" p:k=\"v\">text</p:e><e/>\n<e/><p:e p:k=\"w\"/>"
              "<p:e xmlns:p=\"urn:p\"/></r>");
    EXPECT_EQ(third.documentElement().xml(), "<t><p:e xmlns:p=\"urn:p\" xml:id=\"i\" p:k=\"v\">text</p:e></t>");
}

TEST(Lifetime, BuildingAndDroppingDocumentsInALoopFreesThem) {
    // LeakSanitizer reports whatever this loop would leave behind.
    for (int i = 0; i < 200; ++i) {
        Document doc = parsed("<a><b/>text<!--c--></a>");
        Node e = doc.createElement("e");
        doc.documentElement().appendChild(e);
        e.setAttribute("k", "v");
        doc.documentElement().removeChild(doc.documentElement().firstChild());
        doc.selectNodes("//").length();
        Document other = Document::create();
        other.appendChild(doc.documentElement().cloneNode(true));
        ASSERT_TRUE(doc.loadXML("<again/>"));
        EXPECT_EQ(doc.documentElement().nodeName(), "again");
        EXPECT_EQ(other.documentElement().xml(), "<a>text<!--c--><e k=\"v\"/></a>");
    }
}

TEST(Handles, ADocumentNodeTurnsBackIntoADocument) {
    Document doc = testing::parsed("<a/>");
    doc.setProperty("SelectionLanguage", "XPath");
    Document again(doc.selectSingleNode("/"));
    EXPECT_EQ(again, doc);
    EXPECT_EQ(again.documentElement().nodeName(), "a");
    EXPECT_TRUE(Document(Node()).isNull());
    EXPECT_THROW(Document(doc.documentElement()), Error);
}

}  // namespace
}  // namespace xmlservice

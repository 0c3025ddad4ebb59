// Names and types of each kind of node; namespaces as written, bound where declared and
// repaired where a move or a declaration changes them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xmlservice/document.h"
#include "xmlservice/tests/support.h"

namespace xmlservice {
namespace {

using testing::parsed;

TEST(Names, EachNodeTypeReportsItsNamesTypeAndValue) {
    Document doc = parsed(
        "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY ent 'v'>]>"
        "<r xmlns:p='urn:p' p:at='1'><p:e>t</p:e><![CDATA[c]]><?pi data?><!--note-->&ent;</r>");
    struct Row {
        Node node;
        std::string name, typeString, base, prefix, uri;
        std::optional<std::string> value;
    };
    Node r = doc.documentElement();
    const std::vector<Row> rows = {
        {doc, "#document", "document", "", "", "", std::nullopt},
        {doc.doctype(), "r", "documenttype", "r", "", "", std::nullopt},
        {r, "r", "element", "r", "", "", std::nullopt},
        {r.getAttributeNode("p:at"), "p:at", "attribute", "at", "p", "urn:p", "1"},
        {r.getAttributeNode("xmlns:p"), "xmlns:p", "attribute", "p", "xmlns", "http://www.w3.org/2000/xmlns/", "urn:p"},
        {r.childNodes().item(0), "p:e", "element", "e", "p", "urn:p", std::nullopt},
        {r.childNodes().item(0).firstChild(), "#text", "text", "", "", "", "t"},
        {r.childNodes().item(1), "#cdata-section", "cdatasection", "", "", "", "c"},
        {r.childNodes().item(2), "pi", "processinginstruction", "pi", "", "", "data"},
        {r.childNodes().item(3), "#comment", "comment", "", "", "", "note"},
        {r.childNodes().item(4), "ent", "entityreference", "ent", "", "", std::nullopt},
        {doc.doctype().entities().item(0), "ent", "entity", "ent", "", "", std::nullopt},
        {doc.createDocumentFragment(), "#document-fragment", "documentfragment", "", "", "", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.node.isNull());
        EXPECT_EQ(row.node.nodeName(), row.name);
        EXPECT_EQ(row.node.nodeTypeString(), row.typeString);
        EXPECT_EQ(row.node.baseName(), row.base);
        EXPECT_EQ(row.node.prefix(), row.prefix);
        EXPECT_EQ(row.node.namespaceURI(), row.uri);
        EXPECT_EQ(row.node.nodeValue(), row.value);
    }
}

TEST(Namespaces, PrefixesAreWrittenAsGivenAndBoundWhereDeclared) {
    Document doc = parsed("<root/>");
    Node root = doc.documentElement();
    root.setAttribute("xmlns:p", "urn:p");
    EXPECT_EQ(root.getAttributeNode("xmlns:p").nodeValue(), "urn:p");
    EXPECT_EQ(root.getAttribute("xmlns:p"), "urn:p");
    root.setAttribute("p:x", "1");
    Node child = doc.createElement("p:n");
    root.appendChild(child);
    EXPECT_EQ(child.namespaceURI(), "urn:p");
    EXPECT_EQ(child.baseName(), "n");
    EXPECT_EQ(root.getAttributeNode("p:x").namespaceURI(), "urn:p");
    EXPECT_EQ(doc.xml(), "<root xmlns:p=\"urn:p\" p:x=\"1\"><p:n/></root>\n");
    root.removeAttribute("xmlns:p");
    EXPECT_FALSE(root.getAttribute("xmlns:p").has_value());

    Node made = doc.createNode(node_type::element, "q:m", "urn:q");
    root.appendChild(made);
    EXPECT_EQ(made.xml(), "<q:m xmlns:q=\"urn:q\"/>");
}

TEST(Namespaces, MovingASubtreeKeepsItsDeclarationsWhereTheyAre) {
    Document source = testing::parsed("<g><n/></g>");
    Node n = source.documentElement().firstChild();
    n.setAttribute("xml:id", "a");
    n.setAttribute("xmlns:sl", "urn:x");
    n.setAttribute("sl:id", "v");
    Document target = Document::create();
    target.setDocumentElement(source.documentElement());
    EXPECT_EQ(target.documentElement().xml(), "<g><n xmlns:sl=\"urn:x\" xml:id=\"a\" sl:id=\"v\"/></g>");
    EXPECT_EQ(target.nodeFromID("a"), n);
}

TEST(Namespaces, ADeclarationOrAMoveRepairsOnlyTheNamesItChanges) {
    // Names below bound to p = urn:p from above: redeclaring p between changes their meaning,
    // so they get a declaration of their own; a declaration of p to the same URI, or of
    // another prefix, changes nothing below.
    Document doc = testing::parsed(
        "<r xmlns:p='urn:p' xmlns:q='urn:q'><m><p:a p:x='1'><q:b><p:c/></q:b></p:a></m></r>");
    Node m = doc.documentElement().firstChild();
    m.setAttribute("xmlns:q", "urn:q");
    m.setAttribute("xmlns:p", "urn:p");
    EXPECT_EQ(m.xml(), "<m xmlns:q=\"urn:q\" xmlns:p=\"urn:p\"><p:a p:x=\"1\"><q:b><p:c/></q:b></p:a></m>");
    Node inner = m.firstChild().firstChild();  // q:b
    inner.setAttribute("xmlns:p", "urn:other");
    EXPECT_EQ(inner.firstChild().namespaceURI(), "urn:p");
    EXPECT_EQ(m.firstChild().namespaceURI(), "urn:p");
    EXPECT_EQ(m.firstChild().getAttributeNode("p:x").namespaceURI(), "urn:p");
    const std::string xml = inner.xml();
    EXPECT_NE(xml.find("xmlns:p=\"urn:other\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("=\"urn:p\""), std::string::npos) << xml;  // c declares its own binding

    // Moved whole into a new document, a deep subtree keeps every name's namespace: those
    // declared inside it stay, those declared above it are declared again where used.
    std::string deep = "<r xmlns:p='urn:p'><s xmlns:t='urn:t'>";
    for (int i = 0; i < 50; ++i) deep += "<p:e t:n='" + std::to_string(i) + "'>";
    for (int i = 0; i < 50; ++i) deep += "</p:e>";
    Document source = testing::parsed(deep + "</s></r>");
    Document target = Document::create();
    Node s = source.documentElement().firstChild();
    target.appendChild(s);
    Node e = s;
    for (int i = 0; i < 50; ++i) {
        e = e.firstChild();
        ASSERT_EQ(e.namespaceURI(), "urn:p");
        ASSERT_EQ(e.getAttributeNode("t:n").namespaceURI(), "urn:t");
    }
    Document reread = testing::parsed(target.xml());
    EXPECT_EQ(reread.documentElement().firstChild().namespaceURI(), "urn:p");
    EXPECT_EQ(reread.documentElement().firstChild().getAttributeNode("t:n").namespaceURI(), "urn:t");
}

}  // namespace
}  // namespace xmlservice

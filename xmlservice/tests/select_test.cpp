// Selections in both languages, getElementsByTagName, nodeFromID.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xmlservice/document.h"
#include "xmlservice/tests/support.h"

namespace xmlservice {
namespace {

using testing::fixture;
using testing::parsed;

// Runs selections against parsed documents and compares the node names or handles that come back,
// in order, with what is expected. Expressions go through selectNodes and selectSingleNode,
// element names through getElementsByTagName, and IDs through nodeFromID and id(). The selection
// language and the extra prefix bindings are properties stored on the document, so a test sets
// them before selecting and they stay set for later calls. Results of selectNodes are snapshots,
// while lists from getElementsByTagName follow the tree, and the tests hold both kinds across
// changes to pin the difference.
std::vector<std::string> names(const NodeList& list) {
    std::vector<std::string> out;
    for (Node n : list) out.push_back(n.nodeName());
    return out;
}

TEST(Select, AllNodesIsEveryDescendantOfTheDocumentInOrder) {
    Document doc = parsed(
        "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY e 'x'>]><?top?>"
        "<r a='1'><b>t<![CDATA[c]]></b><!--k-->&e;</r>");
    EXPECT_EQ(names(doc.selectNodes("//")),
              (std::vector<std::string>{"top", "r", "b", "#text", "#cdata-section", "#comment", "e"}));
    // From any node the selection is of the whole document.
    EXPECT_EQ(doc.documentElement().firstChild().selectNodes("//").length(), 7);
    EXPECT_EQ(doc.selectSingleNode("//").nodeName(), "top");
}

TEST(Select, AllNodesFollowsChanges) {
    Document doc = parsed("<r><a/></r>");
    NodeList before = doc.selectNodes("//");
    EXPECT_EQ(before.length(), 2);
    doc.documentElement().appendChild(doc.createComment("c"));
    EXPECT_EQ(doc.selectNodes("//").length(), 3);
    doc.documentElement().firstChild().setAttribute("x", "1");  // attributes are not nodes of "//"
    EXPECT_EQ(doc.selectNodes("//").length(), 3);
    // The text sits one level below the root and still counts: r, a, the text and the comment make
    // 4.
    doc.documentElement().firstChild().appendChild(doc.createTextNode("t"));
    EXPECT_EQ(doc.selectNodes("//").length(), 4);
    EXPECT_EQ(before.length(), 2);  // a list already handed out stays as it was
}

TEST(Select, LegacyPatternsCountPositionsFromZeroXPathFromOne) {
    Document doc = parsed("<r><i n='a'/><i n='b'/><i n='c'>MAC</i><j>MAC</j></r>");
    struct Row {
        const char* expression;
        bool xpath;
        std::vector<std::string> ns;  // the n attributes, or names
    };
    // Position 0 is the first i in the legacy language and position 1 is the first in XPath, so
    // both forms expect a. A row with an empty list expects no match, except the count row, which
    // expects an error.
    const std::vector<Row> rows = {
        {"/r/i[0]", false, {"a"}},
        {"/r/i[ 2 ]", false, {"c"}},
        {"/r/i[1]", true, {"a"}},
        {"//i[@n='b']", false, {"b"}},
        {"//*[@*]", false, {"a", "b", "c"}},
        {"//*[text()='MAC']", false, {"c", "j"}},
        {"/r/i[@n=\"[0]\"]", false, {}},  // brackets inside a literal stay as written
        {"count(//i) = 3 or //i[last()]", true, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expression);
        // The language stays on the document, so it is set for each row. Otherwise a row would run
        // in the language of the row before it.
        doc.setProperty("SelectionLanguage", row.xpath ? "XPath" : "XSLPattern");
        if (std::string(row.expression).rfind("count", 0) == 0) {
            EXPECT_THROW(doc.selectNodes(row.expression), Error);  // not a node set
            continue;
        }
        std::vector<std::string> got;
        // The j element has no n attribute and shows up under its node name, which is why the MAC
        // row expects c and then j.
        for (Node n : doc.selectNodes(row.expression)) got.push_back(n.getAttribute("n").value_or(n.nodeName()));
        EXPECT_EQ(got, row.ns);
    }
    EXPECT_THROW(doc.selectNodes("//["), Error);
    doc.setProperty("SelectionLanguage", "XSLPattern");
    // A refused value must leave the property as it was, so the next line still reads XSLPattern.
    EXPECT_THROW(doc.setProperty("SelectionLanguage", "Other"), Error);
    EXPECT_EQ(doc.getProperty("SelectionLanguage"), "XSLPattern");
}

TEST(Select, XPathResolvesPrefixesInScopeOfTheContextNode) {
    Document doc = parsed("<r xmlns:x='urn:x'><x:a><in xmlns:y='urn:y'><y:b/></in></x:a><x:a/></r>");
    doc.setProperty("SelectionLanguage", "XPath");
    EXPECT_EQ(doc.documentElement().selectNodes("x:a").length(), 2);
    Node in = doc.selectSingleNode("//in");
    // The prefix y is declared on the context node itself, which is enough for the expression to
    // use it.
    EXPECT_EQ(in.selectNodes("y:b").length(), 1);
    EXPECT_THROW(doc.documentElement().selectNodes("//y:b"), Error);  // y is not bound at r
    // Comparing local name and namespace needs no prefix, so this works from the document, where y
    // has no binding.
    EXPECT_EQ(doc.selectNodes("//*[local-name()='b' and namespace-uri()='urn:y']").length(), 1);
    // The document never uses z. Matching goes by namespace URI, so z:b finds the element written
    // as y:b.
    doc.setProperty("SelectionNamespaces", "xmlns:z='urn:y'");
    EXPECT_EQ(doc.documentElement().selectNodes("//z:b").length(), 1);
}

TEST(Select, XPathFollowsBindingsThatChangeBetweenSelections) {
    // Both children are written without a prefix and differ only in their default namespace, so
    // the name found tells which URI x stood for.
    Document doc = parsed("<r xmlns:x='urn:x'><a xmlns='urn:x'/><b xmlns='urn:y'/></r>");
    doc.setProperty("SelectionLanguage", "XPath");
    Node r = doc.documentElement();
    EXPECT_EQ(names(r.selectNodes("x:*")), (std::vector<std::string>{"a"}));
    // A binding remembered from the selection above would return a again.
    r.setAttribute("xmlns:x", "urn:y");  // same scope, same prefix, another namespace
    EXPECT_EQ(names(r.selectNodes("x:*")), (std::vector<std::string>{"b"}));
    r.removeAttribute("xmlns:x");
    EXPECT_THROW(r.selectNodes("x:*"), Error);
    doc.setProperty("SelectionNamespaces", "xmlns:x='urn:x'");
    EXPECT_EQ(names(r.selectNodes("x:*")), (std::vector<std::string>{"a"}));
    // Setting the property again replaces the earlier binding of x, so the match moves from a to
    // b.
    doc.setProperty("SelectionNamespaces", "xmlns:x='urn:y'");
    EXPECT_EQ(names(r.selectNodes("x:*")), (std::vector<std::string>{"b"}));
}

TEST(Select, IdOfOneNameSelectsAsTheGeneralExpressionDoes) {
    Document doc = parsed("<r><a xml:id='k'/><b xml:id='m'/><c xml:id='k2'/></r>");
    doc.setProperty("SelectionLanguage", "XPath");
    doc.documentElement().removeChild(doc.documentElement().lastChild());
    // concat() makes the same argument through the general evaluation.
    for (const char* name : {"k", "m", "k2", "none", " k", "k m", "k\tm"}) {
        SCOPED_TRACE(name);
        const std::string literal = std::string("'") + name + "'";
        EXPECT_EQ(names(doc.selectNodes("id(" + literal + ")")),
                  names(doc.selectNodes("id(concat(" + literal + ", ''))")));
    }
    EXPECT_EQ(names(doc.selectNodes("id('m')")), (std::vector<std::string>{"b"}));
    EXPECT_TRUE(doc.selectSingleNode("id('k2')").isNull());  // taken out of the tree
}

TEST(Select, GetElementsByTagNameInDocumentOrder) {
    Document doc = parsed("<a><b><c/></b><c/><p:c xmlns:p='u'/></a>");
    // The name is compared as written: "*" includes p:c, but "c" on the next lines finds only the
    // two without a prefix.
    EXPECT_EQ(names(doc.getElementsByTagName("*")), (std::vector<std::string>{"a", "b", "c", "c", "p:c"}));
    EXPECT_EQ(doc.getElementsByTagName("c").length(), 2);
    // A search from an element leaves out the element itself, so b yields only its child c, while
    // the document's search above includes the root a.
    EXPECT_EQ(doc.documentElement().firstChild().getElementsByTagName("*").length(), 1);
}

TEST(Select, GetElementsByTagNameIsLive) {
    Document doc = parsed("<a><b/><c><b/></c></a>");
    const NodeList bs = doc.getElementsByTagName("b");
    const NodeList inC = doc.documentElement().lastChild().getElementsByTagName("*");
    ASSERT_EQ(bs.length(), 2);
    Node added = doc.documentElement().firstChild().appendChild(doc.createElement("b"));
    EXPECT_EQ(bs.length(), 3);
    EXPECT_EQ(bs.item(1), added);  // inside the first b, so before the b inside c
    doc.documentElement().lastChild().appendChild(doc.createElement("d"));
    EXPECT_EQ(names(inC), (std::vector<std::string>{"b", "d"}));
    // The first b leaves together with the one appended inside it, so the count falls from 3 to 1
    // and only the b inside c remains.
    doc.documentElement().removeChild(doc.documentElement().firstChild());
    EXPECT_EQ(bs.length(), 1);
    ASSERT_TRUE(doc.loadXML("<x><b/><b/><b/><b/></x>"));  // the document's list follows a new load
    EXPECT_EQ(bs.length(), 4);
}

TEST(Select, GetElementsByTagNameFindsElementsInsideEntityReferences) {
    Document doc = parsed(
        "<!DOCTYPE r [<!ENTITY e1 '<b>t</b>'><!ENTITY e2 '<c>&e1;</c><b/>'>]>"
        "<r><a/>&e1;<d>&e2;</d><b/></r>");
    // The second b comes from &e1; at the root. Inside d, &e2; gives c, then the b of the nested
    // &e1;, then its own b. The last b is the root's own child.
    EXPECT_EQ(names(doc.getElementsByTagName("*")), (std::vector<std::string>{"r", "a", "b", "d", "c", "b", "b", "b"}));
    EXPECT_EQ(doc.getElementsByTagName("b").length(), 4);
    // The sibling before the last b is d, whose two b elements both come from entity content.
    EXPECT_EQ(doc.documentElement().lastChild().previousSibling().getElementsByTagName("b").length(), 2);
    EXPECT_EQ(doc.getElementsByTagName("b").item(0).text(), "t");
}

TEST(Ids, NodeFromIdFindsDtdIdsAndXmlIdAndForgetsRemovedNodes) {
    Document doc = Document::create();
    // The lookups follow directly after load, so the document must be complete when load returns.
    doc.setAsync(false);
    ASSERT_TRUE(doc.load(fixture("persons.xml"))) << doc.parseError().reason;
    Node p2 = doc.nodeFromID("p2");
    ASSERT_FALSE(p2.isNull());
    EXPECT_EQ(p2.text(), "Bo");
    EXPECT_TRUE(doc.nodeFromID("p9").isNull());
    doc.setProperty("SelectionLanguage", "XPath");
    EXPECT_EQ(doc.selectSingleNode("id('p2')"), p2);

    doc.documentElement().removeChild(p2);  // libxml2's table would still hand it out
    EXPECT_TRUE(doc.nodeFromID("p2").isNull());
    EXPECT_TRUE(doc.selectSingleNode("id('p2')").isNull());
    // Putting the same node back makes its ID findable again, with no need to set the attribute
    // anew.
    doc.documentElement().appendChild(p2);
    EXPECT_EQ(doc.nodeFromID("p2"), p2);
    p2.setAttribute("pid", "p3");
    EXPECT_TRUE(doc.nodeFromID("p2").isNull());
    EXPECT_EQ(doc.nodeFromID("p3"), p2);

    // Without a DTD no attribute is declared as an ID, yet xml:id still counts as one.
    Document plain = parsed("<r><a xml:id='one'/></r>");
    EXPECT_EQ(plain.nodeFromID("one").nodeName(), "a");
}

// Both ways of finding an element by ID, on the document's current state.
std::string byId(Document& doc, const std::string& id) {
    Node found = doc.nodeFromID(id);
    doc.setProperty("SelectionLanguage", "XPath");
    Node selected = doc.selectSingleNode("id('" + id + "')");
    // The language is a property of the document, so the caller gets it back as XSLPattern
    // whatever it was before.
    doc.setProperty("SelectionLanguage", "XSLPattern");
    EXPECT_EQ(found, selected) << id;
    // The answer is the node name followed by the n attribute if there is one: e with n='1' gives
    // e1, f without n gives f, and no match gives a dash.
    return found.isNull() ? "-" : found.nodeName() + (found.getAttribute("n") ? *found.getAttribute("n") : "");
}

TEST(Ids, DtdIdsAndXmlIdsAreFoundAfterLoadsCopiesAndChanges) {
    Document doc = parsed(
        "<!DOCTYPE r [<!ATTLIST e k ID #IMPLIED><!ENTITY v 'x'>]>"
        "<r><e n='1' k='a'/><e n='2' k='b'/><f xml:id='c'/><g xml:id='d'><e n='3' k='&v;1'/></g></r>");
    struct Row {
        const char* id;
        const char* element;
    };
    auto check = [&](Document& d, std::initializer_list<Row> rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.id);
            EXPECT_EQ(byId(d, row.id), row.element);
        }
    };
    // The entity in k='&v;1' is expanded before the value counts as an ID, giving x1. The
    // attribute n is not an ID, and an empty ID finds nothing.
    check(doc, {{"a", "e1"}, {"b", "e2"}, {"c", "f"}, {"d", "g"}, {"x1", "e3"}, {"n", "-"}, {"", "-"}});
    Document copy(doc.cloneNode(true));
    check(copy, {{"a", "e1"}, {"c", "f"}, {"d", "g"}});

    Node r = doc.documentElement();
    // Removing g also takes out the e inside it, so d and x1 are both lost and both return when g
    // is appended again.
    Node g = r.removeChild(r.lastChild());
    r.firstChild().setAttribute("k", "z");
    r.childNodes().item(2).setAttribute("xml:id", "c2");
    // h is attached before it gets its ID, so setting the attribute has to register it. The g
    // appended later arrives with its IDs already set.
    Node h = r.appendChild(doc.createElement("h"));
    h.setAttribute("xml:id", "n");
    check(doc, {{"a", "-"}, {"z", "e1"}, {"c", "-"}, {"c2", "f"}, {"d", "-"}, {"x1", "-"}, {"n", "h"}});
    check(copy, {{"a", "e1"}, {"d", "g"}});  // the copy keeps its own
    r.appendChild(g);
    check(doc, {{"d", "g"}, {"x1", "e3"}});

    // Many IDs, loaded and added: the table is made larger as they come.
    std::string text = "<!DOCTYPE r [<!ATTLIST e k ID #IMPLIED>]><r>";
    for (int i = 0; i < 3000; ++i) text += "<e n='" + std::to_string(i) + "' k='k" + std::to_string(i) + "'/>";
    ASSERT_TRUE(doc.loadXML(text + "</r>"));
    // The reload drops the IDs of the old content, so c2 is gone.
    check(doc, {{"k0", "e0"}, {"k2999", "e2999"}, {"c2", "-"}});
    for (int i = 0; i < 3000; ++i) {
        Node e = doc.documentElement().appendChild(doc.createElement("f"));
        e.setAttribute("xml:id", "f" + std::to_string(i));
    }
    check(doc, {{"f0", "f"}, {"f2999", "f"}, {"k1500", "e1500"}});
}

TEST(Ids, ValidationChecksIdsAndIdrefs) {
    const std::string dtd =
        "<!DOCTYPE r [<!ELEMENT r (e*)><!ELEMENT e EMPTY>"
        "<!ATTLIST e k ID #REQUIRED ref IDREF #IMPLIED refs IDREFS #IMPLIED>]>";
    std::string many;
    for (int i = 0; i < 2000; ++i) many += "<e k='k" + std::to_string(i) + "'/>";
    struct Row {
        std::string body;
        bool valid;
    };
    const Row rows[] = {
        {"<r><e k='a'/><e k='b' ref='a' refs='a b'/></r>", true},
        {"<r><e k='a'/><e k='a'/></r>", false},  // an ID twice
        {"<r><e k='a' ref='zz'/></r>", false},   // a reference to no ID
        {"<r><e k='a' refs='a zz'/></r>", false},
        {"<r>" + many + "<e k='z' ref='k1999' refs='k0 k1000'/></r>", true},
        {"<r>" + many + "<e k='k1999'/></r>", false},
        {"<r>" + many + "<e k='z' ref='k2000'/></r>", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body.substr(0, 60));
        Document doc = Document::create();
        doc.setAsync(false);
        EXPECT_EQ(doc.loadXML(dtd + row.body), row.valid) << doc.parseError().reason;
        if (row.valid) {
            EXPECT_EQ(doc.nodeFromID("a").isNull() && doc.nodeFromID("z").isNull(), false);
        }
    }
}

// Whether an element of a node's document may carry an attribute in given namespaces:
// false only when a selection of such attributes is sure to find nothing.
TEST(Selections, MayHoldAttributeInTellsWhenASelectionWouldFindNothing) {
    const std::vector<std::string> xlink = {"urn:one", "urn:two"};
    struct Row {
        std::string text;
        bool may;
    };
    const Row rows[] = {
        {"<r><a x='1'/><b xmlns:o='urn:other' o:type='simple'/></r>", false},
        {"<r><a><b xmlns:l='urn:two' l:type='simple'/></a></r>", true},
        {"<r xmlns:l='urn:one'><a/></r>", false},                      // declared, used by no attribute
        {"<r xmlns='urn:one'><a type='simple'/></r>", false},          // unprefixed attributes have no namespace
        {"<!DOCTYPE r [<!ATTLIST a t CDATA 'x'>]><r><a/></r>", true},  // defaults may add one
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Document doc = parsed(row.text);
        EXPECT_EQ(doc.mayHoldAttributeIn(xlink), row.may);
        EXPECT_EQ(doc.documentElement().firstChild().mayHoldAttributeIn(xlink), row.may);
    }
    // A node outside its document's tree cannot be told without a selection.
    Document doc = parsed("<r/>");
    EXPECT_TRUE(doc.createElement("loose").mayHoldAttributeIn(xlink));
    EXPECT_FALSE(doc.mayHoldAttributeIn(xlink));
}

// A selection libxml2 refuses with a message of its own on its generic channel (an unknown
// function) is the caller's error alone: nothing reaches standard error.
TEST(Selections, AnUnknownFunctionIsAnErrorAndPrintsNothing) {
    Document doc = parsed("<r/>");
    doc.setProperty("SelectionLanguage", "XPath");
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(doc.selectNodes("ie()"), Error);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace xmlservice

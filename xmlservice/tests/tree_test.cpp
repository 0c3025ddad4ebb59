// Handles and lifetime, names and types, namespaces as written, changes with the DOM's checks,
// character data in UTF-16 offsets.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "xmlservice/document.h"
#include "xmlservice/tests/support.h"

namespace xmlservice {
namespace {

using testing::domCodeThrown;
using testing::parsed;

// Exercises the node tree through its handles: null handles, lifetime past the document, names and
// namespaces, refused changes, character data, and the lists, maps and cursors that walk nodes. A
// typical test parses markup, keeps handles or lists, changes the tree and compares xml(), names
// or identity() with the expected state. Refusals go through domCodeThrown, which gives the DOM
// code of the error or -1 when none is thrown. In the list, map and cursor tests the order of
// steps matters: a read comes before a change so that a position or index is already held when the
// tree moves under it.
TEST(Handles, EveryMemberOfANullHandleThrowsError91) {
    Node node;
    NodeList list;
    NamedNodeMap map;
    Document doc;
    // Each call is wrapped so that it throws inside the loop below, one at a time. The last entry
    // uses a real document with a null argument, which must give the same error number.
    const std::vector<std::function<void()>> calls = {
        [&] { node.nodeName(); },          [&] { node.nodeType(); },
        [&] { node.appendChild(Node()); }, [&] { node.selectNodes("//"); },
        [&] { node.getAttribute("a"); },   [&] { node.splitText(0); },
        [&] { list.length(); },            [&] { list.item(0); },
        [&] { map.getNamedItem("a"); },    [&] { doc.loadXML("<a/>"); },
        [&] { doc.createElement("a"); },   [&] { doc.documentElement(); },
        [&] { Document::create().appendChild(Node()); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        try {
            calls[i]();
            // Reached only when the call returned without throwing. The failure is recorded and
            // the loop goes on to the next call.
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
    // Two separately obtained handles give the same identity, which the list tests below rely on
    // to compare nodes.
    EXPECT_EQ(doc.documentElement().identity(), doc.documentElement().identity());
}

TEST(Lifetime, RemovedNodesOutliveTheirDocumentAndReloads) {
    // Declared outside the block so that these handles are still held after the document handle
    // has gone out of scope.
    Node kept, replaced;
    {
        Document doc = parsed("<a><b x='1'>text</b><c/></a>");
        kept = doc.documentElement().removeChild(doc.documentElement().firstChild());
        Node c = doc.documentElement().firstChild();
        c.setText("new text");  // drops nothing a handle holds
        // This handle keeps the old root across the load on the next line, which gives the
        // document a new one.
        replaced = doc.documentElement();
        ASSERT_TRUE(doc.loadXML("<z/>"));
    }
    EXPECT_EQ(kept.xml(), "<b x=\"1\">text</b>");
    EXPECT_TRUE(kept.parentNode().isNull());
    // The old root still shows both earlier changes: b is gone and c has its new text.
    EXPECT_EQ(replaced.xml(), "<a><c>new text</c></a>");
}

TEST(Lifetime, NodesAdoptedFromAnotherDocumentStayValid) {
    Document target = parsed("<target/>");
    {
        Document source = parsed("<src xmlns:p='urn:p'><p:item p:k='v'>&#233;t&#233;</p:item></src>");
        // The node goes straight into the other document, with no import step. It leaves the
        // source, whose root then has no children.
        target.documentElement().appendChild(source.documentElement().firstChild());
        EXPECT_EQ(source.documentElement().childNodes().length(), 0);
    }
    Node item = target.documentElement().firstChild();
    EXPECT_EQ(item.ownerDocument(), target);
    EXPECT_EQ(item.namespaceURI(), "urn:p");
    // The declaration of p stood on src, which stayed behind, so the moved item must carry its
    // own. The character references come out as UTF-8 bytes.
    EXPECT_EQ(target.documentElement().xml(),
              "<target><p:item xmlns:p=\"urn:p\" p:k=\"v\">\xC3\xA9t\xC3\xA9</p:item></target>");
}

TEST(Lifetime, ATreeMovedIntoANewDocumentOutlivesItsSource) {
    // The new document shares the names of the tree that came in: they must stay valid after
    // the source is reloaded and dropped, and mix with names made later or brought from a
    // third document.
    Document target = Document::create();
    {
        // White space is preserved so that the newline before the closing tag becomes a text node.
        // It shows up again in the expected output.
        Document source = parsed("<r xmlns:p='urn:p'><p:e xml:id='i' p:k='v'>text</p:e><e/>\n</r>", true);
        target.setDocumentElement(source.documentElement());
        // The source has just given its root away, and loading new content into it must not
        // disturb the tree now in the target.
        ASSERT_TRUE(source.loadXML("<other><e/></other>"));
        target.documentElement().appendChild(source.documentElement().firstChild());
    }
    Node root = target.documentElement();
    // Nothing binds p while the element is loose. Once it is under root it takes the binding
    // declared there, which the namespaceURI check below confirms.
    Node made = target.createElement("p:e");
    root.appendChild(made);
    made.setAttribute("p:k", "w");
    Document third = parsed("<t><p:e xmlns:p='urn:p'/></t>");
    // A clone goes to the third document, so the original stays as root's first child. The third
    // document does not bind p at its root, so the clone is written with its own declaration.
    third.documentElement().appendChild(root.firstChild().cloneNode(true));
    // The first child here is the third document's own p:e, not the clone appended after it. It
    // keeps the declaration it came with.
    root.appendChild(third.documentElement().firstChild());
    EXPECT_EQ(target.nodeFromID("i"), root.firstChild());
    EXPECT_EQ(made.namespaceURI(), "urn:p");
    EXPECT_EQ(target.documentElement().xml(),
              "<r xmlns:p=\"urn:p\"><p:e xml:id=\"i\" p:k=\"v\">text</p:e><e/>\n<e/><p:e p:k=\"w\"/>"
              "<p:e xmlns:p=\"urn:p\"/></r>");
    EXPECT_EQ(third.documentElement().xml(),
              "<t><p:e xmlns:p=\"urn:p\" xml:id=\"i\" p:k=\"v\">text</p:e></t>");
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

TEST(Names, EachNodeTypeReportsItsNamesTypeAndValue) {
    Document doc = parsed(
        "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY ent 'v'>]>"
        "<r xmlns:p='urn:p' p:at='1'><p:e>t</p:e><![CDATA[c]]><?pi data?><!--note-->&ent;</r>");
    struct Row {
        Node node;
        std::string name, typeString, base, prefix, uri;
        // An absent value is kept apart from an empty one: elements, documents and entity
        // references report no value at all.
        std::optional<std::string> value;
    };
    Node r = doc.documentElement();
    // A namespace declaration is reported as an ordinary attribute: xmlns:p has prefix xmlns, base
    // name p and the declared URI as its value. Text, CDATA and comments have an empty base name,
    // while a processing instruction has its target.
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
        // The checks after this would throw on a null handle, so a missing node ends the test here
        // with its row named.
        ASSERT_FALSE(row.node.isNull());
        EXPECT_EQ(row.node.nodeName(), row.name);
        EXPECT_EQ(row.node.nodeTypeString(), row.typeString);
        EXPECT_EQ(row.node.baseName(), row.base);
        EXPECT_EQ(row.node.prefix(), row.prefix);
        EXPECT_EQ(row.node.namespaceURI(), row.uri);
        EXPECT_EQ(row.node.nodeValue(), row.value);
    }
}

TEST(Attributes, TheMapIsLiveAndShowsNamespaceDeclarations) {
    Document doc = parsed("<r xmlns='urn:d' xmlns:q='urn:q' a='1'/>");
    Node r = doc.documentElement();
    // The map is fetched once and read again after each change, which is what shows that it is
    // live.
    NamedNodeMap map = r.attributes();
    ASSERT_EQ(map.length(), 3);
    // Declarations come first, then the attributes, so a is at index 2.
    EXPECT_EQ(map.item(0).nodeName(), "xmlns");
    EXPECT_EQ(map.item(1).nodeName(), "xmlns:q");
    EXPECT_EQ(map.item(2).nodeName(), "a");
    EXPECT_EQ(map.getNamedItem("xmlns:q").nodeValue(), "urn:q");
    EXPECT_TRUE(map.getNamedItem("missing").isNull());
    r.setAttribute("b", "2");
    EXPECT_EQ(map.length(), 4);
    EXPECT_EQ(map.removeNamedItem("a").nodeName(), "a");
    // Removing an absent name is an error, whereas looking one up with getNamedItem above only
    // returns a null node.
    EXPECT_EQ(domCodeThrown([&] { map.removeNamedItem("a"); }), dom_code::notFound);
    EXPECT_EQ(map.length(), 3);
    // A text node has no map at all, which is different from an element with an empty one.
    EXPECT_TRUE(doc.createTextNode("x").attributes().isNull());
}

TEST(Attributes, ItemsReadInAnyOrderFollowChangesOfTheMap) {
    Document doc = parsed("<r xmlns:p='urn:p' a='1' b='2' c='3' d='4'/>");
    Node r = doc.documentElement();
    NamedNodeMap map = r.attributes();
    auto names = [&](bool backward) {
        std::string out;
        // The length is read once, which is fine because nothing changes the map during a pass.
        const long n = map.length();
        for (long i = 0; i < n; ++i) out += map.item(backward ? n - 1 - i : i).nodeName() + " ";
        return out;
    };
    EXPECT_EQ(names(false), "xmlns:p a b c d ");
    EXPECT_EQ(names(true), "d c b a xmlns:p ");
    EXPECT_EQ(map.item(3).nodeName(), "c");  // the read position is at c
    // The order was xmlns:p, a, b, c, d with c at index 3. Without b everything behind it moves up
    // by one, so index 3 must give d and not the c last read.
    r.removeAttribute("b");                   // an attribute before it goes
    EXPECT_EQ(map.item(3).nodeName(), "d");
    r.setAttribute("xmlns:q", "urn:q");       // a declaration comes before every attribute
    EXPECT_EQ(names(false), "xmlns:p xmlns:q a c d ");
    r.removeAttribute("d");                   // the attribute last read goes
    EXPECT_TRUE(map.item(4).isNull());
    EXPECT_EQ(map.item(3).nodeName(), "c");
    // An index below zero gives a null node, just as one past the end does.
    EXPECT_TRUE(map.item(-1).isNull());
}

TEST(Attributes, SetNamedItemReplacesTheItemOfThatName) {
    Document doc = parsed("<r a='old'/>");
    NamedNodeMap map = doc.documentElement().attributes();
    Node fresh = doc.createAttribute("a");
    fresh.setValue("new");
    // The old attribute is held before it is replaced, so that the returned node can be compared
    // with it and its value read afterwards.
    Node previous = map.getNamedItem("a");
    EXPECT_EQ(map.setNamedItem(fresh), previous);  // the node it replaced
    EXPECT_EQ(map.setNamedItem(fresh), fresh);     // itself: it replaced itself
    EXPECT_TRUE(map.setNamedItem(doc.createAttribute("b")).isNull());  // a new name replaces nothing
    map.removeNamedItem("b");
    EXPECT_EQ(map.length(), 1);
    EXPECT_EQ(doc.documentElement().getAttribute("a"), "new");
    // The replaced attribute keeps its own value and has no parent. Replacing did not overwrite it
    // in place.
    EXPECT_EQ(previous.value(), "old");
    EXPECT_TRUE(previous.parentNode().isNull());
    // The attribute now belongs to an element: setting it on another one is refused.
    Node other = doc.createElement("o");
    EXPECT_EQ(domCodeThrown([&] { other.setAttributeNode(fresh); }), dom_code::inuseAttribute);
}

TEST(Namespaces, PrefixesAreWrittenAsGivenAndBoundWhereDeclared) {
    Document doc = parsed("<root/>");
    Node root = doc.documentElement();
    // The declaration has to be there before p:x is set, so that the prefix resolves to urn:p.
    root.setAttribute("xmlns:p", "urn:p");
    EXPECT_EQ(root.getAttributeNode("xmlns:p").nodeValue(), "urn:p");
    EXPECT_EQ(root.getAttribute("xmlns:p"), "urn:p");
    root.setAttribute("p:x", "1");
    Node child = doc.createElement("p:n");
    // Appending is what binds p on the child: it was created loose, and the declaration is found
    // on its new parent.
    root.appendChild(child);
    EXPECT_EQ(child.namespaceURI(), "urn:p");
    EXPECT_EQ(child.baseName(), "n");
    EXPECT_EQ(root.getAttributeNode("p:x").namespaceURI(), "urn:p");
    // The xml() of a document ends in a newline, while that of a single element does not.
    EXPECT_EQ(doc.xml(), "<root xmlns:p=\"urn:p\" p:x=\"1\"><p:n/></root>\n");
    root.removeAttribute("xmlns:p");
    EXPECT_FALSE(root.getAttribute("xmlns:p").has_value());

    // The URI is given here instead of through a declaration. No xmlns:q attribute is set, yet the
    // output contains one, so the element reads back in the same namespace.
    Node made = doc.createNode(node_type::element, "q:m", "urn:q");
    root.appendChild(made);
    EXPECT_EQ(made.xml(), "<q:m xmlns:q=\"urn:q\"/>");
}

TEST(Changes, AppendInsertReplaceRemoveMoveNodesWithoutMergingText) {
    Document doc = parsed("<r><a/><b/></r>");
    Node r = doc.documentElement();
    Node a = r.firstChild(), b = r.lastChild();
    // Two texts in a row must stay two nodes. libxml2's own xmlAddChild would merge the second
    // into the first, and the handle for it would have nothing to stand for.
    r.appendChild(doc.createTextNode("one"));
    r.appendChild(doc.createTextNode("two"));
    EXPECT_EQ(r.childNodes().length(), 4);  // two separate text nodes
    r.insertBefore(b, a);                   // an inserted node leaves its old place
    EXPECT_EQ(r.xml(), "<r><b/><a/>onetwo</r>");
    // A null reference node means insertion at the end.
    r.insertBefore(doc.createElement("end"), Node());
    EXPECT_EQ(r.lastChild().nodeName(), "end");
    // The result is the node taken out, not the one put in.
    Node old = r.replaceChild(doc.createElement("c"), a);
    EXPECT_EQ(old, a);
    EXPECT_TRUE(a.parentNode().isNull());
    EXPECT_EQ(r.removeChild(b), b);
    EXPECT_EQ(r.xml(), "<r><c/>onetwo<end/></r>");

    Node fragment = doc.createDocumentFragment();
    fragment.appendChild(doc.createElement("f1"));
    fragment.appendChild(doc.createElement("f2"));
    // Inserting a fragment moves its children in, in their order, and leaves the fragment itself
    // empty and unattached.
    r.insertBefore(fragment, r.firstChild());
    EXPECT_EQ(r.xml(), "<r><f1/><f2/><c/>onetwo<end/></r>");
    EXPECT_FALSE(fragment.hasChildNodes());
}

TEST(Changes, DomChecksRefuseWhatCannotBe) {
    Document doc = parsed("<r><a><b/></a></r>");
    Node r = doc.documentElement();
    Node a = r.firstChild();
    // b is a grandchild of r. The rows that pass it to r as a reference or as a child to remove
    // therefore expect notFound.
    Node b = a.firstChild();
    Node attr = doc.createAttribute("x");
    // Several rows share this element. That works because each of those calls is refused, so it
    // never gets a parent.
    Node loose = doc.createElement("loose");
    struct Row {
        const char* what;
        std::function<void()> call;
        int code;
    };
    // The expected codes fall into four groups: hierarchyRequest for a place a node cannot take,
    // notFound for a node that is no child of r, invalidCharacter for bad names, and
    // noModificationAllowed below an entity reference.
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
    // A processing instruction named xml stands in for the XML declaration, and the output puts it
    // on a line of its own before the root.
    doc.insertBefore(doc.createProcessingInstruction("xml", "version=\"1.0\""), items);
    items.appendChild(doc.createElement("item")).setText("a & b");
    EXPECT_EQ(doc.xml(), "<?xml version=\"1.0\"?>\n<items><item>a &amp; b</item></items>\n");
    // Setting the document element replaces the existing one, while appending a second element is
    // refused. The old root ends up without a parent.
    doc.setDocumentElement(doc.createElement("other"));
    EXPECT_EQ(doc.documentElement().nodeName(), "other");
    EXPECT_TRUE(items.parentNode().isNull());
}

TEST(Text, SettingTextReplacesTheContentByOneTextNode) {
    Document doc = parsed("<r>a<b>b</b><![CDATA[c]]><!--no-->d</r>");
    Node r = doc.documentElement();
    // Text and CDATA are joined in order and the comment is left out: a, b, c and d.
    EXPECT_EQ(r.text(), "abcd");
    // The argument is plain text, not markup, so the less-than sign is escaped on output.
    r.setText("x < y");
    EXPECT_EQ(r.childNodes().length(), 1);
    EXPECT_EQ(r.xml(), "<r>x &lt; y</r>");
    // An empty string leaves no child at all, not an empty text node.
    r.setText("");
    EXPECT_FALSE(r.hasChildNodes());
}

// The text joins the descendants' text in document order, into entity references (whose
// content hangs off the declaration, not off the reference) and back out to what follows them.
TEST(Text, JoinsTheTextThroughEntityReferencesInDocumentOrder) {
    // &in; reads as ij and &out; as o, ij, p. The root therefore gives a, bc, oijp, ij, d and e,
    // which makes abcoijpijde.
    Document doc = parsed("<!DOCTYPE r [<!ENTITY in 'i<b>j</b>'><!ENTITY out 'o&in;p'>]>"
                          "<r>a<x>b<y>c</y></x>&out;<z>&in;</z>d<!--no--><?pi no?><![CDATA[e]]></r>");
    Node r = doc.documentElement();
    const NodeList children = r.childNodes();
    // The rows depend on the reference being kept as a node. If the parser had expanded it, the
    // indexes below would point elsewhere.
    ASSERT_EQ(children.item(2).nodeType(), node_type::entityReference);
    const struct {
        const char* what;
        Node node;
        const char* text;
    } rows[] = {
        {"root", r, "abcoijpijde"},
        {"document", doc, "abcoijpijde"},
        {"nested elements", children.item(1), "bc"},
        {"a reference holding a reference", children.item(2), "oijp"},
        {"an element ending in a reference", children.item(3), "ij"},
        {"an element inside entity content", children.item(2).childNodes().item(1).childNodes().item(1), "j"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.node.text(), row.text);
    }
}

// A held child list walks from where it last stood; every change to a child list anywhere in
// the document must put it right, and changes of character data must not.
TEST(Lists, AHeldChildListFollowsEveryChangeOfTheChildren) {
    Document doc = parsed("<r><a>1</a><b>2</b><c>3</c></r>");
    Node r = doc.documentElement();
    // This one list is held through the whole test, so each step checks it against the tree of
    // that moment.
    const NodeList children = r.childNodes();
    auto names = [&] {
        std::string out;
        for (long i = 0; i < children.length(); ++i) out += children.item(i).nodeName() + " ";
        return out;
    };
    // Reading the last item first leaves the list standing at c when the changes begin.
    ASSERT_EQ(children.item(2).nodeName(), "c");
    r.firstChild().firstChild().setData("one");  // data only
    EXPECT_EQ(names(), "a b c ");
    r.insertBefore(doc.createElement("z"), r.firstChild());
    EXPECT_EQ(names(), "z a b c ");
    r.lastChild().firstChild().splitText(0);  // below a child: the list is unchanged
    EXPECT_EQ(names(), "z a b c ");
    r.removeChild(r.firstChild());
    EXPECT_EQ(names(), "a b c ");
    // The list now stands at b, one of the nodes the next line takes out.
    ASSERT_EQ(children.item(1).nodeName(), "b");
    r.setText("t");  // one text node in place of the elements
    EXPECT_EQ(names(), "#text ");
    // This split adds a sibling in the held list itself, so it grows to two texts. The earlier
    // split was one level deeper and left it alone.
    children.item(0).splitText(0);
    EXPECT_EQ(names(), "#text #text ");
    ASSERT_TRUE(doc.loadXML("<r><p/><q/></r>"));
    EXPECT_EQ(children.length(), 2);  // the old root, which kept its two text nodes
    EXPECT_EQ(doc.documentElement().childNodes().item(1).nodeName(), "q");
}

// Lists long enough that reads far apart take the indexed path: every order of reading must
// give what reading forward gives, before and after changes of the document.
TEST(Lists, ReadingBackwardOrAtRandomGivesWhatReadingForwardGives) {
    std::string text = "<r>";
    // Each third element holds an f and the others a text: 300 children of r and 100 f elements.
    for (int i = 0; i < 300; ++i) text += "<e n='" + std::to_string(i) + "'>" + (i % 3 ? "t" : "<f/>") + "</e>";
    text += "</r>";
    Document doc = parsed(text);
    Node r = doc.documentElement();
    auto id = [](const Node& n) { return n.identity(); };
    auto check = [&](const NodeList& list, const char* what) {
        SCOPED_TRACE(what);
        const long length = list.length();
        std::vector<std::uintptr_t> forward;
        for (long i = 0; i < length; ++i) forward.push_back(id(list.item(i)));
        // The index just past the end gives a null node instead of an error.
        EXPECT_TRUE(list.item(length).isNull());
        // A failed ASSERT leaves only this lambda, so the remaining lists are still checked.
        for (long i = length - 1; i >= 0; --i) ASSERT_EQ(id(list.item(i)), forward[i]) << i;
        unsigned seed = 7;
        for (int k = 0; k < 500; ++k) {
            // The unsigned product wraps around by rule. The fixed seed gives the same positions
            // on each run, so a failure can be repeated.
            seed = seed * 1103515245u + 12345u;
            // The low bits of such a generator repeat after short cycles, so they are shifted
            // away. The length must not be zero here, and the lists passed in have items.
            long i = static_cast<long>((seed >> 8) % static_cast<unsigned>(length));
            ASSERT_EQ(id(list.item(i)), forward[i]) << i;
        }
    };
    // These three lists are taken once and kept across the changes. The two selections inside the
    // lambda below are made anew each time because they do not follow the tree.
    const NodeList children = r.childNodes();
    const NodeList elements = doc.getElementsByTagName("*");
    const NodeList named = r.getElementsByTagName("f");
    auto all = [&] {
        check(children, "childNodes");
        check(elements, "getElementsByTagName(*)");
        check(named, "getElementsByTagName(f)");
        check(doc.selectNodes("//"), "//");
        check(r.selectNodes("e[@n > 100]"), "selection");
    };
    all();
    EXPECT_EQ(children.length(), 300);
    EXPECT_EQ(named.length(), 100);
    children.item(250);  // a position held from before the changes
    r.insertBefore(doc.createElement("first"), r.firstChild());
    // With the new first element in front, index 151 holds the e with n='150'. Since 150 divides
    // by 3 it contains an f.
    r.removeChild(children.item(151));  // an item with an f
    r.appendChild(doc.createElement("e")).appendChild(doc.createElement("f"));
    all();
    // One element was inserted, one removed and one appended, so 300 becomes 301.
    EXPECT_EQ(children.length(), 301);
    EXPECT_EQ(children.item(0).nodeName(), "first");
    EXPECT_EQ(children.item(300).firstChild().nodeName(), "f");
    EXPECT_EQ(named.length(), 100);  // one f left with the removed item, one came
    // These are the root, 300 e elements (299 kept and one new), 100 f elements and the one named
    // first.
    EXPECT_EQ(elements.length(), 1 + 300 + 100 + 1);
}

// The identities of a list's items in order, read from the last item to the first when
// backward (which indexes the list) or from the first.
std::vector<std::uintptr_t> listIds(const NodeList& list, bool backward) {
    std::vector<std::uintptr_t> out;
    const long n = list.length();
    for (long i = 0; i < n; ++i) out.push_back(list.item(backward ? n - 1 - i : i).identity());
    // Turned round so that a backward reading can be compared directly with a forward one.
    if (backward) std::reverse(out.begin(), out.end());
    return out;
}

// Live lists follow each change of the document in what they hold (a child put in or
// taken out, elements of another name, an element of the list's name put in its place or
// taken out) instead of collecting it again: after every kind of change, and after more
// changes than the document records, each reads as a fresh list.
TEST(Lists, ListsThatFollowChangesReadAsFreshLists) {
    // The entity holds an f and an x, so the lists by name must also count nodes that hang inside
    // a reference under k.
    std::string text = "<!DOCTYPE r [<!ENTITY ent '<f/><x/>'>]><r a='v'><k><f/>&ent;</k>";
    // Each fourth e holds an f. With k in front, r starts with 61 children.
    for (int i = 0; i < 60; ++i) text += "<e>" + std::string(i % 4 ? "t" : "<f/>") + "</e>";
    Document doc = parsed(text + "</r>");
    Node r = doc.documentElement();
    Node k = r.firstChild();
    // The child list of an attribute is held as well. Edits of the tree must not disturb it, and
    // setting the attribute's value must show in it.
    const NodeList children = r.childNodes(), inK = k.childNodes(), inA = r.getAttributeNode("a").childNodes();
    const NodeList fs = doc.getElementsByTagName("f"), xs = doc.getElementsByTagName("x"),
                   all = doc.getElementsByTagName("*"), fsInK = k.getElementsByTagName("f");
    auto bigSubtree = [&] {
        Node e = doc.createElement("e");
        // The f comes after 80 texts, so a list of f elements has to find it deep inside what
        // arrives as a single appended child.
        for (int i = 0; i < 80; ++i) e.appendChild(doc.createTextNode("t"));
        e.appendChild(doc.createElement("f"));
        return e;
    };
    struct Edit {
        const char* what;
        std::function<void()> apply;
    };
    // The edits run in this order on one document and build on each other. "Move it back" needs
    // the child put at the end just before it, "remove it" needs the f just appended, and "remove
    // an attribute" needs b to have been set.
    const std::vector<Edit> edits = {
        {"append an element of another name", [&] { r.appendChild(doc.createElement("x")); }},
        {"append a text", [&] { r.appendChild(doc.createTextNode("t")); }},
        {"insert in the middle", [&] { r.insertBefore(doc.createElement("x"), children.item(30)); }},
        {"insert first", [&] { r.insertBefore(doc.createComment("c"), r.firstChild()); }},
        {"remove from the middle", [&] { r.removeChild(children.item(20)); }},
        {"remove the last", [&] { r.removeChild(r.lastChild()); }},
        {"replace a child", [&] { r.replaceChild(doc.createElement("x"), children.item(10)); }},
        {"replace a child by another of the list", [&] { r.replaceChild(children.item(12), children.item(11)); }},
        {"set attributes", [&] {
             r.setAttribute("b", "1");
             children.item(2).setAttribute("n", "1");
             k.setAttribute("xmlns:p", "u");
         }},
        {"remove an attribute", [&] { r.removeAttribute("b"); }},
        {"set an attribute's value", [&] { r.setAttribute("a", "w"); }},
        {"move a child within the list", [&] { r.insertBefore(children.item(40), children.item(5)); }},
        {"move a child out of a nested list", [&] { r.appendChild(k.firstChild()); }},
        {"move it back", [&] { k.appendChild(r.lastChild()); }},
        {"insert a fragment", [&] {
             Node fragment = doc.createDocumentFragment();
             fragment.appendChild(doc.createElement("x"));
             fragment.appendChild(doc.createElement("f"));
             fragment.appendChild(doc.createTextNode("t"));
             r.insertBefore(fragment, children.item(3));
         }},
        {"append an element of the list's name", [&] { r.appendChild(doc.createElement("f")); }},
        {"insert one first", [&] { r.insertBefore(doc.createElement("f"), r.firstChild()); }},
        {"insert one inside a child in the middle", [&] { children.item(25).appendChild(doc.createElement("f")); }},
        {"remove it", [&] { children.item(25).removeChild(children.item(25).lastChild()); }},
        {"put one in and take it out again", [&] { r.removeChild(r.appendChild(doc.createElement("f"))); }},
        {"insert one before entity content that holds the list's name",
         [&] { k.insertBefore(doc.createElement("f"), k.lastChild()); }},
        {"append a large subtree", [&] { r.appendChild(bigSubtree()); }},
        {"set the text of a child", [&] { children.item(7).setText("t"); }},
        {"more changes than are recorded", [&] {
             // These 40 pairs make 80 child changes that cancel out. Only the x appended after
             // them remains in the tree, and the held lists must still find it.
             for (int i = 0; i < 40; ++i) r.removeChild(r.appendChild(doc.createElement("x")));
             r.appendChild(doc.createElement("x"));
         }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        for (const NodeList* list : {&children, &inK, &inA, &fs, &xs, &all, &fsInK}) listIds(*list, true);  // every list indexed
        edit.apply();
        // The held list on the left is compared with one fetched anew. Some held lists are read
        // backward and others forward, so that both ways of reading are tried after each edit.
        EXPECT_EQ(listIds(children, true), listIds(r.childNodes(), false));
        EXPECT_EQ(listIds(inK, false), listIds(k.childNodes(), false));
        EXPECT_EQ(listIds(inA, false), listIds(r.getAttributeNode("a").childNodes(), false));
        EXPECT_EQ(listIds(fs, true), listIds(doc.getElementsByTagName("f"), false));
        EXPECT_EQ(listIds(xs, false), listIds(doc.getElementsByTagName("x"), false));
        EXPECT_EQ(listIds(all, true), listIds(doc.getElementsByTagName("*"), false));
        // Only the part of the tree under k counts here, so edits elsewhere in the document must
        // leave this list as it was.
        EXPECT_EQ(listIds(fsInK, false), listIds(k.getElementsByTagName("f"), false));
    }
}

// An indexed child list moves its free slots to each change: children put in and taken out
// at its front, along the way forward and in the middle leave it reading as a fresh list at
// every step.
TEST(Lists, AnIndexedListChangedAtItsFrontAndOnTheWayReadsAsAFreshList) {
    std::string text = "<r>";
    for (int i = 0; i < 40; ++i) text += "<c/>";
    Document doc = parsed(text + "</r>");
    Node r = doc.documentElement();
    const NodeList held = r.childNodes();
    ASSERT_EQ(listIds(held, true).size(), 40u);  // indexed by reading from the end
    // The step that uses this raises it after each removal. The list closes up behind the removed
    // item, so the next index skips one child and every other child goes.
    long along = 0;
    // The counts leave children at the end: 40 + 60 + 10 - 20 - 30 + 10 - 60 = 10, as the last
    // check expects.
    const struct {
        const char* what;
        int times;
        std::function<void()> apply;
    } steps[] = {
        {"insert before the first", 60, [&] { r.insertBefore(doc.createElement("d"), held.item(0)); }},
        {"insert second", 10, [&] { r.insertBefore(doc.createElement("e"), held.item(1)); }},
        {"remove the second", 20, [&] { r.removeChild(held.item(1)); }},
        {"remove every other on the way forward", 30, [&] { r.removeChild(held.item(along++)); }},
        {"insert in the middle", 10, [&] { r.insertBefore(doc.createElement("m"), held.item(held.length() / 2)); }},
        {"remove the first", 60, [&] { r.removeChild(held.item(0)); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        for (int i = 0; i < step.times; ++i) {
            step.apply();
            // Comparing after each single change, not after the whole step, shows the first change
            // that goes wrong. The backward reading also indexes the list again before the next
            // one.
            ASSERT_EQ(listIds(held, true), listIds(r.childNodes(), false)) << "after " << i + 1;
        }
    }
    EXPECT_EQ(held.length(), 10);
}

// The cheap walk members answer what their plain counterparts answer.
TEST(Lists, BorrowedDataChildCountsAndSiblingStepsMatchThePlainMembers) {
    Document doc = parsed("<!DOCTYPE r [<!ENTITY e '<b/>x'>]><r>t<![CDATA[c]]><?p d?><!--m-->&e;<s/></r>");
    Node r = doc.documentElement();
    std::vector<std::uintptr_t> plain, stepped;
    for (Node c = r.firstChild(); c; c = c.nextSibling()) plain.push_back(c.identity());
    // This step changes the handle itself instead of returning a new one, and the loop ends when
    // the handle becomes null.
    for (Node c = r.firstChild(); c; c.moveToNextSibling()) {
        stepped.push_back(c.identity());
        EXPECT_EQ(c.childCount(), c.childNodes().length()) << c.nodeName();
        const int type = c.nodeType();
        // Only these four types have character data. On an element dataView throws, as checked
        // below.
        if (type == node_type::text || type == node_type::cdataSection || type == node_type::comment ||
            type == node_type::processingInstruction) {
            EXPECT_EQ(std::string(c.dataView()), c.data());
            // The character just past the view is a null, so data() can be used as a C string.
            EXPECT_EQ(c.dataView().data()[c.dataView().size()], '\0');
        }
    }
    EXPECT_EQ(stepped, plain);
    EXPECT_EQ(r.childCount(), 6);
    EXPECT_EQ(doc.childCount(), doc.childNodes().length());
    Node attribute = doc.createAttribute("a");
    // An attribute has no siblings, so the step gives a null handle and does not throw.
    attribute.moveToNextSibling();
    EXPECT_TRUE(attribute.isNull());
    EXPECT_THROW((void)r.dataView(), Error);
    Node text = r.firstChild();
    // The view is borrowed from the node, so it is compared before the text changes. After setData
    // a new view is taken.
    std::string_view before = text.dataView();
    EXPECT_EQ(before, "t");
    text.setData("longer text");
    EXPECT_EQ(text.dataView(), "longer text");
}

// A cursor walks as handles do, without being one.
TEST(Cursors, WalkTheNodesTheHandlesWalk) {
    Document doc = parsed("<!DOCTYPE r [<!ENTITY e '<b/>x'>]><r>t<![CDATA[c]]><?p d?><!--m-->&e;<s><u/><v/></s></r>");
    Node r = doc.documentElement();
    std::vector<std::uintptr_t> plain, walked;
    for (Node c = r.firstChild(); c; c.moveToNextSibling()) plain.push_back(c.identity());
    // Starts as true so that the call has to write false: r has six children, well under the limit
    // of 100.
    bool more = true;
    for (NodeCursor c = NodeCursor(r).firstChild(100, more); !c.isNull(); c.moveToNextSibling()) {
        Node handle = c.node();
        walked.push_back(handle.identity());
        EXPECT_EQ(c.nodeType(), handle.nodeType());
        // The entity reference and s each have two children, so they are over limits 0 and 1 but
        // not over 2. The text, CDATA, processing instruction and comment have none and are never
        // over.
        for (long limit : {0L, 1L, 2L}) {
            bool over = false;
            const NodeCursor first = c.firstChild(limit, over);
            EXPECT_EQ(first.isNull(), handle.firstChild().isNull()) << handle.nodeName();
            EXPECT_EQ(over, handle.childCount() > limit) << handle.nodeName() << " " << limit;
        }
        if (handle.nodeType() != node_type::element && handle.nodeType() != node_type::entityReference) {
            EXPECT_EQ(std::string(c.dataView()), handle.data());
        }
    }
    EXPECT_FALSE(more);
    EXPECT_EQ(walked, plain);
    NodeCursor attribute(doc.createAttribute("a"));
    attribute.moveToNextSibling();
    EXPECT_TRUE(attribute.isNull());
    EXPECT_THROW((void)NodeCursor(r).dataView(), Error);
    // The braces matter: with parentheses this line would declare a function instead of a cursor.
    NodeCursor none{Node()};
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { (void)none.nodeType(); }, [&] { none.moveToNextSibling(); }, [&] { (void)none.dataView(); },
             [&] { none.firstChild(1, more); }, [&] { none.setText("x"); }}) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.number, 91);
        }
    }
    // Asking a null cursor for its node gives a null handle, while the members called above throw
    // error 91.
    EXPECT_TRUE(none.node().isNull());
}

// Nodes a cursor passed are kept as those a handle passed: a walk goes on, or ends, where a
// walk of handles would after a node is removed in the middle of it.
TEST(Cursors, SeeNodesRemovedInTheMiddleOfAWalk) {
    Document doc = parsed("<r><a/><b/><c/>text</r>");
    Node r = doc.documentElement();
    bool more = false;
    NodeCursor c = NodeCursor(r).firstChild(10, more);
    // The cursor still stands on a, so the removal happens in front of it and the step must land
    // on c.
    r.removeChild(r.childNodes().item(1));  // b, ahead of the cursor
    c.moveToNextSibling();
    EXPECT_EQ(c.node().nodeName(), "c");
    r.removeChild(c.node());  // the node the cursor stands on
    // Once out of the tree c has no next sibling, so the walk ends here and does not reach the
    // text that followed it.
    c.moveToNextSibling();
    EXPECT_TRUE(c.isNull());

    // The text is reached by the cursor alone; replacing the content of its parent keeps it.
    NodeCursor text = NodeCursor(r).firstChild(10, more);
    text.moveToNextSibling();
    ASSERT_EQ(text.nodeType(), node_type::text);
    r.setText("new");
    EXPECT_EQ(text.dataView(), "text");
    // The cursor still writes to the node it holds, which is now outside the tree, so r keeps its
    // new text.
    text.setText("changed");
    EXPECT_EQ(text.node().parentNode().isNull(), true);
    EXPECT_EQ(r.xml(), "<r>new</r>");
    text.moveToNextSibling();
    EXPECT_TRUE(text.isNull());
}

// Whether a node has more children than a limit stays exact when the answer comes from what
// the document knows of its largest child count: after changes, outside the tree, and in
// entity content.
TEST(Cursors, TellMoreChildrenThanALimitAfterTheTreeChanges) {
    Document doc = parsed("<!DOCTYPE r [<!ENTITY e '<b/><b/><b/><b/><b/>'>]><r>&e;<x/><y/></r>");
    Node r = doc.documentElement();
    // Starts as true, so the first ASSERT passes only if the call writes false.
    bool more = true;
    // Enough counting of the root's three children for the document to count its tree once.
    for (int i = 0; i < 2000; ++i) {
        (void)NodeCursor(r).firstChild(3, more);
        ASSERT_FALSE(more);
    }
    (void)NodeCursor(r).firstChild(2, more);
    // Three children are more than two: the same node gives the other answer when only the limit
    // changes.
    EXPECT_TRUE(more);

    NodeCursor reference = NodeCursor(r).firstChild(3, more);
    ASSERT_EQ(reference.nodeType(), node_type::entityReference);
    (void)reference.firstChild(3, more);
    EXPECT_TRUE(more);  // the entity's five

    Node fragment = doc.createDocumentFragment();
    // The fragment is outside the tree and its four children are more than the root's three, so a
    // largest count taken from the tree alone would give the wrong answer.
    for (int i = 0; i < 4; ++i) fragment.appendChild(doc.createElement("f"));
    (void)NodeCursor(fragment).firstChild(3, more);
    EXPECT_TRUE(more);

    Node x = r.childNodes().item(1);
    // With four children x now exceeds the root's three. A count taken before this change would
    // deny that there are more than three.
    for (int i = 0; i < 4; ++i) x.appendChild(doc.createElement("g"));
    NodeCursor child = NodeCursor(r).firstChild(3, more);
    child.moveToNextSibling();
    (void)child.firstChild(3, more);
    EXPECT_TRUE(more);
    // Back to three children, so the same cursor must now answer that the limit is not exceeded.
    x.removeChild(x.firstChild());
    (void)child.firstChild(3, more);
    EXPECT_FALSE(more);
}

TEST(CharacterData, OffsetsCountUtf16CodeUnits) {
    // "a", U+00E9 (one unit), U+1F600 (two units), "z": five units in all.
    Document doc = parsed("<r>a\xC3\xA9\xF0\x9F\x98\x80z</r>");
    Node t = doc.documentElement().firstChild();
    EXPECT_EQ(t.length(), 5);
    // Three units from offset 1 cover U+00E9 as one and U+1F600 as two.
    EXPECT_EQ(t.substringData(1, 3), "\xC3\xA9\xF0\x9F\x98\x80");
    // A count that runs past the end is cut off there and is no error.
    EXPECT_EQ(t.substringData(4, 100), "z");
    t.insertData(4, "-");
    EXPECT_EQ(t.data(), "a\xC3\xA9\xF0\x9F\x98\x80-z");
    t.replaceData(0, 2, "AB");
    // Offsets 2 and 3 are the two units of U+1F600, so the character goes as a whole and leaves
    // AB-z.
    t.deleteData(2, 2);
    EXPECT_EQ(t.data(), "AB-z");
    t.appendData("!");
    EXPECT_EQ(t.data(), "AB-z!");
    // The data now has five units. Offset 5 would be its end, and 6 is the first one beyond it.
    EXPECT_EQ(domCodeThrown([&] { t.insertData(6, "x"); }), dom_code::indexSize);
    EXPECT_EQ(domCodeThrown([&] { t.deleteData(-1, 1); }), dom_code::indexSize);
}

TEST(CharacterData, AnOffsetInsideASurrogatePairNamesTheCause) {
    Document doc = parsed("<r>a\xF0\x9F\x98\x80z</r>");
    // The units are a at 0, the pair at 1 and 2, and z at 3, so offset 2 falls between the two
    // halves.
    Node t = doc.documentElement().firstChild();
    for (auto call : std::vector<std::function<void()>>{[&] { t.splitText(2); }, [&] { t.insertData(2, "x"); },
                                                        [&] { t.deleteData(2, 1); }}) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(domCodeOf(e), dom_code::indexSize);
            // An offset out of range gives the same code, so the description is what tells the two
            // cases apart.
            EXPECT_NE(std::string(e.description).find("surrogate pair"), std::string::npos) << e.description;
        }
    }
    EXPECT_EQ(t.data(), "a\xF0\x9F\x98\x80z");
}

TEST(CharacterData, SplitTextKeepsTheHeadAndInsertsTheTailAfter) {
    struct Row {
        long offset;
        const char* head;
        const char* tail;
    };
    // Both ends are legal split points. Offset 0 leaves an empty head and offset 5 an empty tail.
    const Row rows[] = {{0, "", "hello"}, {2, "he", "llo"}, {5, "hello", ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.offset);
        Document doc = parsed("<r>hello<e/></r>");
        Node text = doc.documentElement().firstChild();
        Node tail = text.splitText(row.offset);
        EXPECT_EQ(text.data(), row.head);
        EXPECT_EQ(tail.data(), row.tail);
        EXPECT_EQ(text.nextSibling(), tail);  // not merged back into one node
        EXPECT_EQ(tail.nextSibling().nodeName(), "e");
        // Head, tail and e make three even when one half is empty, so an empty text node is kept.
        EXPECT_EQ(doc.documentElement().childNodes().length(), 3);
    }
    Document doc = parsed("<r>hello</r>");
    EXPECT_EQ(domCodeThrown([&] { doc.documentElement().firstChild().splitText(6); }), dom_code::indexSize);
    EXPECT_EQ(domCodeThrown([&] { doc.documentElement().firstChild().splitText(-1); }), dom_code::indexSize);
}

TEST(Factories, CreateNodeMakesEveryKindItCanAndRefusesTheRest) {
    Document doc = Document::create();
    struct Row {
        int type;
        const char* name;
        int code;  // -1: created
    };
    // The first eight types can be created. The last four are refused with notSupported, whether
    // or not a name is given.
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
        // Stays null when the call throws, so it is read only in rows that expect a node.
        Node made;
        int code = domCodeThrown([&] { made = doc.createNode(row.type, row.name, ""); });
        EXPECT_EQ(code, row.code);
        if (row.code == -1) {
            EXPECT_EQ(made.nodeType(), row.type);
            EXPECT_TRUE(made.parentNode().isNull());
            EXPECT_EQ(made.ownerDocument(), doc);
        }
    }
    // 13 is beyond the twelve node types listed above. Only the kind of exception is checked, not
    // its code.
    EXPECT_THROW(doc.createNode(13, "x", ""), Error);
    // Names beyond ASCII follow XML's own rules.
    EXPECT_EQ(doc.createElement("\xC3\xA9t\xC3\xA9").nodeName(), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(domCodeThrown([&] { doc.createElement("\xC2\xB7x"); }), dom_code::invalidCharacter);  // U+00B7 cannot start
    EXPECT_EQ(domCodeThrown([&] { doc.createElement("a\xC3\xA9 b"); }), dom_code::invalidCharacter);
}

TEST(Clone, DeepAndShallowCopiesAreUnattached) {
    Document doc = parsed("<r a='1'><c>t</c></r>");
    Node deep = doc.documentElement().cloneNode(true);
    // A shallow copy drops the children but keeps the attributes.
    Node shallow = doc.documentElement().cloneNode(false);
    EXPECT_EQ(deep.xml(), "<r a=\"1\"><c>t</c></r>");
    EXPECT_EQ(shallow.xml(), "<r a=\"1\"/>");
    EXPECT_TRUE(deep.parentNode().isNull());
    EXPECT_EQ(deep.ownerDocument(), doc);
    // The copy joins the root it was made from, which then has two children: c and the copy.
    doc.documentElement().appendChild(deep);
    EXPECT_EQ(doc.documentElement().childNodes().length(), 2);
}

TEST(DocumentType, NameEntitiesAndImplementation) {
    Document doc = parsed("<!DOCTYPE list [<!ENTITY one '1'><!ENTITY two '2'>]><list/>");
    Node type = doc.doctype();
    EXPECT_EQ(type.name(), "list");
    NamedNodeMap entities = type.entities();
    EXPECT_EQ(entities.length(), 2);
    EXPECT_EQ(entities.getNamedItem("two").nodeName(), "two");
    // The map can be read but not changed, so adding to it is refused.
    EXPECT_EQ(domCodeThrown([&] { entities.setNamedItem(doc.createElement("x")); }),
              dom_code::noModificationAllowed);
    // Without a DOCTYPE there is no type node, only a null handle.
    EXPECT_TRUE(parsed("<a/>").doctype().isNull());
    EXPECT_TRUE(doc.implementation().hasFeature("XML", "1.0"));
    EXPECT_FALSE(doc.implementation().hasFeature("XML", "9.0"));
}

// A document type's maps read by index in either order, before and after a change of the
// tree, give the declarations in order, the first of a name only.
TEST(DocumentType, EntityAndNotationMapsReadInAnyOrder) {
    // b is declared twice and the first declaration counts, so four declarations make three
    // entities.
    Document doc = parsed("<!DOCTYPE r [<!ENTITY b '1'><!ENTITY a '2'><!ENTITY b '3'><!ENTITY c '4'>"
                          "<!NOTATION y SYSTEM 'y'><!NOTATION x SYSTEM 'x'>]><r/>");
    const NamedNodeMap entities = doc.doctype().entities(), notations = doc.doctype().notations();
    auto read = [](const NamedNodeMap& map, bool backward) {
        std::string out;
        const long n = map.length();
        for (long i = 0; i < n; ++i) out += map.item(backward ? n - 1 - i : i).nodeName();
        return out;
    };
    // The second round reads the same maps again after an element was appended at the end of the
    // first.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(read(entities, false), "bac");
        EXPECT_EQ(read(entities, true), "cab");
        EXPECT_EQ(entities.getNamedItem("b"), entities.item(0));
        EXPECT_TRUE(entities.item(3).isNull());
        // Read backward, y comes first: index 0 is x, although y is declared before it. Entities,
        // in contrast, follow the order of declaration.
        EXPECT_EQ(read(notations, true), "yx");
        doc.documentElement().appendChild(doc.createElement("e"));
    }
}

TEST(TypedValues, DataTypeComesFromTheDtdOnly) {
    Document doc = parsed("<!DOCTYPE r [<!ATTLIST r id ID #IMPLIED n NMTOKEN #IMPLIED c CDATA #IMPLIED>]>"
                          "<r id='x' n='tok' c='text'/>");
    Node r = doc.documentElement();
    // The type declared in the DTD comes back in lower case. CDATA counts as no type, so c below
    // has none, and its typed value is the plain text.
    EXPECT_EQ(r.getAttributeNode("id").dataType(), "id");
    EXPECT_EQ(r.getAttributeNode("n").dataType(), "nmtoken");
    EXPECT_FALSE(r.getAttributeNode("c").dataType().has_value());
    EXPECT_FALSE(r.dataType().has_value());
    EXPECT_TRUE(r.definition().isNull());
    EXPECT_EQ(r.getAttributeNode("c").nodeTypedValue(), "text");
}

}  // namespace
}  // namespace xmlservice

namespace xmlservice {
namespace {

TEST(Namespaces, MovingASubtreeKeepsItsDeclarationsWhereTheyAre) {
    Document source = testing::parsed("<g><n/></g>");
    // The handle is held over the move, and the last check compares it with what the target finds
    // by ID.
    Node n = source.documentElement().firstChild();
    n.setAttribute("xml:id", "a");
    n.setAttribute("xmlns:sl", "urn:x");
    n.setAttribute("sl:id", "v");
    Document target = Document::create();
    target.setDocumentElement(source.documentElement());
    // The declaration is written first, although xml:id was set before it. It stays on n and is
    // not lifted to the new root.
    EXPECT_EQ(target.documentElement().xml(), "<g><n xmlns:sl=\"urn:x\" xml:id=\"a\" sl:id=\"v\"/></g>");
    // The target returns the very node taken from the source, so the move made no copy and took
    // the ID along.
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

TEST(Handles, ADocumentNodeTurnsBackIntoADocument) {
    Document doc = testing::parsed("<a/>");
    doc.setProperty("SelectionLanguage", "XPath");
    Document again(doc.selectSingleNode("/"));
    EXPECT_EQ(again, doc);
    EXPECT_EQ(again.documentElement().nodeName(), "a");
    // A null node turns into a null document without an error, whereas a node of another type
    // throws, as the next line shows.
    EXPECT_TRUE(Document(Node()).isNull());
    EXPECT_THROW(Document(doc.documentElement()), Error);
}

}  // namespace
}  // namespace xmlservice

namespace xmlservice {
namespace {

TEST(ReadOnly, TheContentOfEntityReferencesCannotChange) {
    Document doc = testing::parsed("<!DOCTYPE r [<!ENTITY e '<i a=\"1\">foo</i>'>]><r>&e;</r>");
    Node ref = doc.documentElement().firstChild();
    // This element is part of the entity's content, reached through the reference, and the calls
    // below must not be able to change it from there.
    Node element = ref.firstChild();
    Node text = element.firstChild();
    ASSERT_EQ(text.data(), "foo");
    // The rows cover character data, attributes, child changes, moving a node out, and setting the
    // text of the reference itself.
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
    // Checked at the end, because a call could report the error and still have changed something
    // on the way.
    EXPECT_EQ(doc.documentElement().text(), "foo");
    EXPECT_EQ(element.getAttribute("a"), "1");
}

TEST(CharacterData, DataThatWouldNotReadBackIsRefused) {
    Document doc = Document::create();
    // In XML a comment may not contain two hyphens in a row or end in one. CDATA would end at ]]>
    // and a processing instruction at ?>, so such data would read back differently.
    EXPECT_EQ(testing::domCodeThrown([&] { doc.createComment("a--b"); }), dom_code::invalidCharacter);
    EXPECT_EQ(testing::domCodeThrown([&] { doc.createComment("ends-"); }), dom_code::invalidCharacter);
    EXPECT_EQ(testing::domCodeThrown([&] { doc.createCDATASection("a]]>b"); }), dom_code::invalidCharacter);
    EXPECT_EQ(testing::domCodeThrown([&] { doc.createProcessingInstruction("t", "a?>b"); }),
              dom_code::invalidCharacter);
    Node comment = doc.createComment("a-b");
    // The check looks at the result, not just the added piece: a-b is fine, but appending a hyphen
    // would make it end in one.
    EXPECT_EQ(testing::domCodeThrown([&] { comment.appendData("-"); }), dom_code::invalidCharacter);
    EXPECT_EQ(testing::domCodeThrown([&] { comment.setText("x--"); }), dom_code::invalidCharacter);
    EXPECT_EQ(comment.data(), "a-b");
}

}  // namespace
}  // namespace xmlservice

namespace xmlservice {
namespace {

TEST(Clone, ACopiedAttributeAndItsValueBelongToTheDocument) {
    Document doc = testing::parsed("<r a='v'/>");
    // Copying an attribute brings its value along as a text child, and that child must report the
    // same owner document.
    Node copy = doc.documentElement().getAttributeNode("a").cloneNode(true);
    Node text = copy.firstChild();
    ASSERT_FALSE(text.isNull());
    EXPECT_EQ(text.ownerDocument(), doc);
    EXPECT_EQ(copy.removeChild(text), text);
    // The value is read from the children, so removing the only text leaves an empty string.
    EXPECT_EQ(copy.value(), "");
    Node element = doc.createElement("e");
    // The copy belongs to no element yet, so it can be attached. A value set afterwards shows in
    // the element's output.
    element.setAttributeNode(copy);
    copy.setValue("w");
    EXPECT_EQ(element.xml(), "<e a=\"w\"/>");
}

}  // namespace
}  // namespace xmlservice

namespace xmlservice {
namespace {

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
    // png is declared first but stands at index 1, so callers should look a notation up by name
    // and not count on its place.
    EXPECT_EQ(notations.item(1).xml(), "<!NOTATION png SYSTEM \"viewer\">");
    EXPECT_TRUE(gif.parentNode().isNull());
    EXPECT_EQ(gif, notations.item(0));
    EXPECT_EQ(testing::domCodeThrown([&] { doc.documentElement().appendChild(gif); }), dom_code::hierarchyRequest);
    // A notation cannot be copied, as it cannot be created through createNode either.
    EXPECT_EQ(testing::domCodeThrown([&] { gif.cloneNode(true); }), dom_code::notSupported);
    // The notation has no parent, yet a path from the root still reaches the document's tree.
    EXPECT_EQ(gif.selectNodes("//r").length(), 1);
    // A DOCTYPE without notations gives an empty map, not a null one, on which length() would
    // throw.
    EXPECT_EQ(testing::parsed("<!DOCTYPE r [<!ELEMENT r EMPTY>]><r/>").doctype().notations().length(), 0);
}

}  // namespace
}  // namespace xmlservice

// Live node lists and cursors: what they hold after every kind of change, read in any order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "xmlservice/document.h"
#include "xmlservice/tests/support.h"

namespace xmlservice {
namespace {

using testing::parsed;

// A held child list walks from where it last stood; every change to a child list anywhere in
// the document must put it right, and changes of character data must not.
TEST(Lists, AHeldChildListFollowsEveryChangeOfTheChildren) {
    Document doc = parsed("<r><a>1</a><b>2</b><c>3</c></r>");
    Node r = doc.documentElement();
    const NodeList children = r.childNodes();
    auto names = [&] {
        std::string out;
        for (long i = 0; i < children.length(); ++i) out += children.item(i).nodeName() + " ";
        return out;
    };
    ASSERT_EQ(children.item(2).nodeName(), "c");
    r.firstChild().firstChild().setData("one");  // data only
    EXPECT_EQ(names(), "a b c ");
    r.insertBefore(doc.createElement("z"), r.firstChild());
    EXPECT_EQ(names(), "z a b c ");
    r.lastChild().firstChild().splitText(0);  // below a child: the list is unchanged
    EXPECT_EQ(names(), "z a b c ");
    r.removeChild(r.firstChild());
    EXPECT_EQ(names(), "a b c ");
    ASSERT_EQ(children.item(1).nodeName(), "b");
    r.setText("t");  // one text node in place of the elements
    EXPECT_EQ(names(), "#text ");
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
        EXPECT_TRUE(list.item(length).isNull());
        for (long i = length - 1; i >= 0; --i) ASSERT_EQ(id(list.item(i)), forward[i]) << i;
        unsigned seed = 7;
        for (int k = 0; k < 500; ++k) {
            seed = seed * 1103515245u + 12345u;
            long i = static_cast<long>((seed >> 8) % static_cast<unsigned>(length));
            ASSERT_EQ(id(list.item(i)), forward[i]) << i;
        }
    };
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
    r.removeChild(children.item(151));  // an item with an f
    r.appendChild(doc.createElement("e")).appendChild(doc.createElement("f"));
    all();
    EXPECT_EQ(children.length(), 301);
    EXPECT_EQ(children.item(0).nodeName(), "first");
    EXPECT_EQ(children.item(300).firstChild().nodeName(), "f");
    EXPECT_EQ(named.length(), 100);  // one f left with the removed item, one came
    EXPECT_EQ(elements.length(), 1 + 300 + 100 + 1);
}

// The identities of a list's items in order, read from the last item to the first when
// backward (which indexes the list) or from the first.
std::vector<std::uintptr_t> listIds(const NodeList& list, bool backward) {
    std::vector<std::uintptr_t> out;
    const long n = list.length();
    for (long i = 0; i < n; ++i) out.push_back(list.item(backward ? n - 1 - i : i).identity());
    if (backward) std::reverse(out.begin(), out.end());
    return out;
}

// Live lists follow each change of the document in what they hold (a child put in or
// taken out, elements of another name, an element of the list's name put in its place or
// taken out) instead of collecting it again: after every kind of change, and after more
// changes than the document records, each reads as a fresh list.
TEST(Lists, ListsThatFollowChangesReadAsFreshLists) {
    std::string text = "<!DOCTYPE r [<!ENTITY ent '<f/><x/>'>]><r a='v'><k><f/>&ent;</k>";
    for (int i = 0; i < 60; ++i) text += "<e>" + std::string(i % 4 ? "t" : "<f/>") + "</e>";
    Document doc = parsed(text + "</r>");
    Node r = doc.documentElement();
    Node k = r.firstChild();
    const NodeList children = r.childNodes(), inK = k.childNodes(), inA = r.getAttributeNode("a").childNodes();
    const NodeList fs = doc.getElementsByTagName("f"), xs = doc.getElementsByTagName("x"),
                   all = doc.getElementsByTagName("*"), fsInK = k.getElementsByTagName("f");
    auto bigSubtree = [&] {
        Node e = doc.createElement("e");
        for (int i = 0; i < 80; ++i) e.appendChild(doc.createTextNode("t"));
        e.appendChild(doc.createElement("f"));
        return e;
    };
    struct Edit {
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<Edit> edits = {
        {"append an element of another name", [&] { r.appendChild(doc.createElement("x")); }},
        {"append a text", [&] { r.appendChild(doc.createTextNode("t")); }},
        {"insert in the middle", [&] { r.insertBefore(doc.createElement("x"), children.item(30)); }},
        {"insert first", [&] { r.insertBefore(doc.createComment("c"), r.firstChild()); }},
        {"remove from the middle", [&] { r.removeChild(children.item(20)); }},
        {"remove the last", [&] { r.removeChild(r.lastChild()); }},
        {"replace a child", [&] { r.replaceChild(doc.createElement("x"), children.item(10)); }},
        {"replace a child by another of the list", [&] { r.replaceChild(children.item(12), children.item(11)); }},
        {"set attributes",
         [&] {
             r.setAttribute("b", "1");
             children.item(2).setAttribute("n", "1");
             k.setAttribute("xmlns:p", "u");
         }},
        {"remove an attribute", [&] { r.removeAttribute("b"); }},
        {"set an attribute's value", [&] { r.setAttribute("a", "w"); }},
        {"move a child within the list", [&] { r.insertBefore(children.item(40), children.item(5)); }},
        {"move a child out of a nested list", [&] { r.appendChild(k.firstChild()); }},
        {"move it back", [&] { k.appendChild(r.lastChild()); }},
        {"insert a fragment",
         [&] {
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
        {"more changes than are recorded",
         [&] {
             for (int i = 0; i < 40; ++i) r.removeChild(r.appendChild(doc.createElement("x")));
             r.appendChild(doc.createElement("x"));
         }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        for (const NodeList* list : {&children, &inK, &inA, &fs, &xs, &all, &fsInK})
            listIds(*list, true);  // every list indexed
        edit.apply();
        EXPECT_EQ(listIds(children, true), listIds(r.childNodes(), false));
        EXPECT_EQ(listIds(inK, false), listIds(k.childNodes(), false));
        EXPECT_EQ(listIds(inA, false), listIds(r.getAttributeNode("a").childNodes(), false));
        EXPECT_EQ(listIds(fs, true), listIds(doc.getElementsByTagName("f"), false));
        EXPECT_EQ(listIds(xs, false), listIds(doc.getElementsByTagName("x"), false));
        EXPECT_EQ(listIds(all, true), listIds(doc.getElementsByTagName("*"), false));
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
    long along = 0;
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
    for (Node c = r.firstChild(); c; c.moveToNextSibling()) {
        stepped.push_back(c.identity());
        EXPECT_EQ(c.childCount(), c.childNodes().length()) << c.nodeName();
        const int type = c.nodeType();
        if (type == node_type::text || type == node_type::cdataSection || type == node_type::comment ||
            type == node_type::processingInstruction) {
            EXPECT_EQ(std::string(c.dataView()), c.data());
            EXPECT_EQ(c.dataView().data()[c.dataView().size()], '\0');
        }
    }
    EXPECT_EQ(stepped, plain);
    EXPECT_EQ(r.childCount(), 6);
    EXPECT_EQ(doc.childCount(), doc.childNodes().length());
    Node attribute = doc.createAttribute("a");
    attribute.moveToNextSibling();
    EXPECT_TRUE(attribute.isNull());
    EXPECT_THROW((void)r.dataView(), Error);
    Node text = r.firstChild();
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
    bool more = true;
    for (NodeCursor c = NodeCursor(r).firstChild(100, more); !c.isNull(); c.moveToNextSibling()) {
        Node handle = c.node();
        walked.push_back(handle.identity());
        EXPECT_EQ(c.nodeType(), handle.nodeType());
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
    EXPECT_TRUE(none.node().isNull());
}

// Nodes a cursor passed are kept as those a handle passed: a walk goes on, or ends, where a
// walk of handles would after a node is removed in the middle of it.
TEST(Cursors, SeeNodesRemovedInTheMiddleOfAWalk) {
    Document doc = parsed("<r><a/><b/><c/>text</r>");
    Node r = doc.documentElement();
    bool more = false;
    NodeCursor c = NodeCursor(r).firstChild(10, more);
    r.removeChild(r.childNodes().item(1));  // b, ahead of the cursor
    c.moveToNextSibling();
    EXPECT_EQ(c.node().nodeName(), "c");
    r.removeChild(c.node());  // the node the cursor stands on
    c.moveToNextSibling();
    EXPECT_TRUE(c.isNull());

    // The text is reached by the cursor alone; replacing the content of its parent keeps it.
    NodeCursor text = NodeCursor(r).firstChild(10, more);
    text.moveToNextSibling();
    ASSERT_EQ(text.nodeType(), node_type::text);
    r.setText("new");
    EXPECT_EQ(text.dataView(), "text");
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
    bool more = true;
    // Enough counting of the root's three children for the document to count its tree once.
    for (int i = 0; i < 2000; ++i) {
        (void)NodeCursor(r).firstChild(3, more);
        ASSERT_FALSE(more);
    }
    (void)NodeCursor(r).firstChild(2, more);
    EXPECT_TRUE(more);

    NodeCursor reference = NodeCursor(r).firstChild(3, more);
    ASSERT_EQ(reference.nodeType(), node_type::entityReference);
    (void)reference.firstChild(3, more);
    EXPECT_TRUE(more);  // the entity's five

    Node fragment = doc.createDocumentFragment();
    for (int i = 0; i < 4; ++i) fragment.appendChild(doc.createElement("f"));
    (void)NodeCursor(fragment).firstChild(3, more);
    EXPECT_TRUE(more);

    Node x = r.childNodes().item(1);
    for (int i = 0; i < 4; ++i) x.appendChild(doc.createElement("g"));
    NodeCursor child = NodeCursor(r).firstChild(3, more);
    child.moveToNextSibling();
    (void)child.firstChild(3, more);
    EXPECT_TRUE(more);
    x.removeChild(x.firstChild());
    (void)child.firstChild(3, more);
    EXPECT_FALSE(more);
}

}  // namespace
}  // namespace xmlservice

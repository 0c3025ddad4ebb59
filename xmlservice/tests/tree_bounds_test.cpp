// Trees and edits at the sizes that once blew up: deep chains built and copied, long runs of
// edits on one node (the service keeps counts and indexes across them, which must stay
// right), what the DOM may create (only what a load reads back), normalised attributes, and
// the limits of a selection.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "xmlservice/document.h"
#include "xmlservice/tests/support.h"

namespace xmlservice {
namespace {

using testing::chain;
using testing::domCodeThrown;
using testing::parsed;

const std::string kDepthReason = "nests elements deeper than the limit of 10000 levels.";

std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& e) {
        return e.description;
    }
    return "";
}

TEST(DeepTrees, EveryWalkEndsOnATreeFarDeeperThanALoadAccepts) {
    Node deepest;
    Document doc = chain(300000, &deepest);
    Node root = doc.documentElement();
    EXPECT_EQ(root.text(), "x");
    EXPECT_EQ(doc.xml().size(), std::size_t{7} * 300000 + 7 + 1 + 1);  // "<e></e>" a level, r's tags, x, a newline
    root.normalize();
    // Copies and saves refuse it with the limit a load would name.
    EXPECT_EQ(errorOf([&] { root.cloneNode(true); }), "The node " + kDepthReason);
    EXPECT_EQ(errorOf([&] { doc.cloneNode(true); }), "The document " + kDepthReason);
    EXPECT_EQ(root.cloneNode(false).xml(), "<r/>");
    const std::string path = ::testing::TempDir() + "deep_chain.xml";
    std::remove(path.c_str());
    EXPECT_EQ(errorOf([&] { doc.save(path); }),
              "The document could not be saved to " + path + ": The document " + kDepthReason);
    EXPECT_FALSE(std::filesystem::exists(path));
    // A move into another document and back, a cycle refused at the bottom, and the frees.
    Document other = Document::create();
    other.appendChild(root);
    EXPECT_EQ(domCodeThrown([&] { deepest.appendChild(root); }), dom_code::hierarchyRequest);
    doc.appendChild(root);
    EXPECT_EQ(deepest.ownerDocument(), doc);
}

TEST(DeepTrees, ATreeAtTheLimitIsCopiedAndSavedAndReadBack) {
    Document doc = chain(9999);  // 10,000 levels with the root
    Node copy = doc.documentElement().cloneNode(true);
    EXPECT_EQ(copy.text(), "x");
    const std::string path = ::testing::TempDir() + "deep_limit.xml";
    doc.save(path);
    Document back = Document::create();
    back.setAsync(false);
    EXPECT_TRUE(back.load(path)) << back.parseError().reason;
    EXPECT_EQ(back.selectNodes("//e").length(), 9999);
    // One level more is refused again, and taking it away lets the save through.
    back.setProperty("SelectionLanguage", "XPath");
    Node bottom = back.selectSingleNode("//e[not(*)]");
    Node extra = bottom.appendChild(back.createElement("f"));
    EXPECT_EQ(errorOf([&] { back.save(path); }).find(kDepthReason) != std::string::npos, true);
    bottom.removeChild(extra);
    back.save(path);
    std::remove(path.c_str());
}

TEST(DeepTrees, AncestorChecksStayRightWhereTheyNoLongerWalkToTheRoot) {
    Document doc = parsed("<r><a><b><c/></b></a><d/></r>");
    Node r = doc.documentElement();
    Node a = r.firstChild(), b = a.firstChild(), c = b.firstChild(), d = r.lastChild();
    Node attr = doc.createAttribute("t");
    c.setAttributeNode(attr);
    struct Row {
        const char* what;
        std::function<void()> call;
        int code;
    };
    const std::vector<Row> rows = {
        {"an ancestor under its grandchild", [&] { c.appendChild(a); }, dom_code::hierarchyRequest},
        {"the root under the deepest", [&] { c.appendChild(r); }, dom_code::hierarchyRequest},
        {"an element under an attribute below it", [&] { attr.appendChild(a); }, dom_code::hierarchyRequest},
        {"a sibling's subtree", [&] { d.appendChild(a); }, -1},
        {"and back under the root", [&] { r.insertBefore(a, d); }, -1},
        {"a leaf under a leaf", [&] { c.appendChild(doc.createElement("n")); }, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(domCodeThrown(row.call), row.code);
    }
    EXPECT_EQ(r.xml(), "<r><a><b><c t=\"\"><n/></c></b></a><d/></r>");
}

TEST(DeepTrees, IdsOfAChainBuiltDownwardAreFoundWhereverItStands) {
    Document doc = parsed("<r/>");
    Node detached = doc.createElement("top");  // a chain outside the tree first, then put in it
    Node at = detached;
    for (int i = 0; i < 2000; ++i) {
        Node e = doc.createElement("e");
        e.setAttribute("xml:id", "n" + std::to_string(i));
        at = at.appendChild(e);
    }
    EXPECT_TRUE(doc.nodeFromID("n1999").isNull());
    doc.documentElement().appendChild(detached);
    EXPECT_EQ(doc.nodeFromID("n1999"), at);
    Node below = at.appendChild(doc.createElement("e"));
    below.setAttribute("xml:id", "last");
    EXPECT_EQ(doc.nodeFromID("last"), below);
    doc.documentElement().removeChild(detached);
    EXPECT_TRUE(doc.nodeFromID("n5").isNull());
    EXPECT_TRUE(doc.nodeFromID("last").isNull());
}

// Deep nodes remember that they stand in the tree; each way of taking their ancestors out of it
// must make that answer fresh, or an ID added below them would be found though detached.
TEST(DeepTrees, ANodeWhoseAncestorLeftTheTreeNoLongerCountsAsInIt) {
    struct Row {
        const char* what;
        std::function<void(Node middle)> detach;
    };
    const std::vector<Row> rows = {
        {"removed", [](Node middle) { middle.parentNode().removeChild(middle); }},
        {"replaced",
         [](Node middle) { middle.parentNode().replaceChild(middle.ownerDocument().createElement("n"), middle); }},
        {"its parent's text set", [](Node middle) { middle.parentNode().setText("gone"); }},
        {"removed, then many edits elsewhere",
         [](Node middle) {
             Node root = middle.ownerDocument().documentElement();
             middle.parentNode().removeChild(middle);
             for (int i = 0; i < 40; ++i) root.appendChild(middle.ownerDocument().createTextNode("t"));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Node deepest;
        Document doc = chain(200, &deepest);
        Node middle = deepest;
        for (int i = 0; i < 100; ++i) middle = middle.parentNode();
        deepest.setAttribute("seen", "1");  // walks to the root once
        Node inside = doc.createElement("e");
        inside.setAttribute("xml:id", "in");
        deepest.appendChild(inside);
        ASSERT_EQ(doc.nodeFromID("in"), inside);
        row.detach(middle);
        Node outside = doc.createElement("e");
        outside.setAttribute("xml:id", "out");
        deepest.appendChild(outside);
        EXPECT_TRUE(doc.nodeFromID("in").isNull());
        EXPECT_TRUE(doc.nodeFromID("out").isNull());
        deepest.setAttribute("seen", "2");  // still writable where it stands
        EXPECT_EQ(deepest.getAttribute("seen"), "2");
    }
}

// The same through a run of random edits on a deep tree: after each, an ID is found exactly
// when its element reaches the document through its parents.
TEST(DeepTrees, IdsFollowWhereNodesStandThroughRandomEdits) {
    std::mt19937 random(12345);
    auto reachesDocument = [](Node n) {
        for (; !n.isNull(); n = n.parentNode())
            if (n.nodeType() == node_type::document) return true;
        return false;
    };
    for (int round = 0; round < 4; ++round) {
        Document doc = parsed("<r/>");
        std::vector<Node> elements{doc.documentElement()};
        int ids = 0;
        auto fresh = [&](const char* name) {
            Node e = doc.createElement(name);
            e.setAttribute("xml:id", "i" + std::to_string(ids++));
            elements.push_back(e);
            return e;
        };
        for (int i = 0; i < 60; ++i) {
            Node deepest = elements.back();
            deepest.appendChild(fresh("e"));
        }
        for (int step = 0; step < 400; ++step) {
            Node a = elements[random() % elements.size()];
            Node b = elements[random() % elements.size()];
            const bool hasParentElement = !a.parentNode().isNull() && a.parentNode().nodeType() == node_type::element;
            try {
                switch (random() % 8) {
                case 0:
                case 1: {
                    Node parent = random() % 3 ? a : elements.back();
                    parent.appendChild(fresh("e"));
                    break;
                }
                case 2:
                    if (hasParentElement) a.parentNode().removeChild(a);
                    break;
                case 3: b.appendChild(a); break;  // a move, refused when a holds b
                case 4:
                    if (hasParentElement) a.parentNode().replaceChild(fresh("f"), a);
                    break;
                case 5: a.setAttribute("t", std::to_string(step)); break;  // a walk that may leave notes
                case 6:
                    if (random() % 10 == 0 && a != doc.documentElement()) a.setText("x");
                    break;
                default: a.appendChild(doc.createTextNode("t")); break;
                }
            } catch (const Error&) {
            }
            for (const Node& e : elements) {
                const std::optional<std::string> id = e.getAttribute("xml:id");
                if (!id) continue;
                ASSERT_EQ(doc.nodeFromID(*id) == e, reachesDocument(e))
                    << "round " << round << ", step " << step << ", " << *id;
            }
        }
    }
}

TEST(Edits, CountsKeptAcrossEditsMatchAFreshCount) {
    Document doc = parsed("<r><a/>t<b/></r>");
    Node r = doc.documentElement();
    auto fresh = [&] {
        long n = 0;
        for (Node c = r.firstChild(); c; c = c.nextSibling()) ++n;
        return n;
    };
    Node fragment = doc.createDocumentFragment();
    fragment.appendChild(doc.createElement("f1"));
    fragment.appendChild(doc.createElement("f2"));
    Node moved = doc.createElement("m");
    const std::vector<std::pair<const char*, std::function<void()>>> edits = {
        {"append", [&] { r.appendChild(moved); }},
        {"insert before the first", [&] { r.insertBefore(doc.createElement("i"), r.firstChild()); }},
        {"remove", [&] { r.removeChild(r.firstChild()); }},
        {"replace", [&] { r.replaceChild(doc.createElement("x"), r.firstChild()); }},
        {"a fragment of two", [&] { r.appendChild(fragment); }},
        {"move a child under its sibling", [&] { r.firstChild().appendChild(moved); }},
        {"split a text", [&] { r.childNodes().item(1).splitText(0); }},
        {"normalise", [&] { r.normalize(); }},
        {"set the text", [&] { r.setText("only"); }},
        {"a reload",
         [&] {
             ASSERT_TRUE(doc.loadXML("<r><a/><b/><c/></r>"));
             r = doc.documentElement();
         }},
    };
    for (const auto& [what, edit] : edits) {
        SCOPED_TRACE(what);
        ASSERT_EQ(r.childNodes().length(), fresh());  // counted before the edit, kept across it
        edit();
        EXPECT_EQ(r.childNodes().length(), fresh());
        EXPECT_EQ(r.childCount(), fresh());
    }
}

TEST(Edits, AnElementWithManyAttributesFindsEachAfterEveryKindOfChange) {
    Document doc = parsed("<r xmlns:p='urn:p'><e/></r>");
    Node e = doc.documentElement().firstChild();
    for (int i = 0; i < 100; ++i) e.setAttribute("a" + std::to_string(i), std::to_string(i));
    e.setAttribute("p:q", "namespaced");
    e.setAttribute("a50", "changed");
    EXPECT_EQ(e.getAttribute("a50"), "changed");
    EXPECT_EQ(e.getAttributeNode("p:q").namespaceURI(), "urn:p");
    e.removeAttribute("a99");
    EXPECT_EQ(e.getAttribute("a99"), std::nullopt);
    e.setAttribute("a99", "back");
    Node replaced = e.setAttributeNode(doc.createAttribute("a0"));
    EXPECT_EQ(replaced.value(), "0");
    EXPECT_EQ(e.getAttribute("a0"), "");
    e.removeAttributeNode(e.getAttributeNode("a1"));
    e.attributes().removeNamedItem("a2");
    e.setAttribute("new", "n");
    EXPECT_EQ(e.getAttribute("a1"), std::nullopt);
    EXPECT_EQ(e.getAttribute("a2"), std::nullopt);
    EXPECT_EQ(e.attributes().length(), 100);
    e.removeAttribute("new");  // the last one: the next comes after the one before it
    e.setAttribute("new", "n");
    EXPECT_EQ(e.attributes().item(99).nodeName(), "new");
    EXPECT_EQ(e.attributes().item(98).nodeName(), "a99");
    // Copied, moved into another document and renamed by a new binding, as any attribute is.
    Node copy = e.cloneNode(true);
    Document other = parsed("<o/>");
    other.documentElement().appendChild(e.cloneNode(true));
    EXPECT_EQ(copy.getAttribute("a98"), "98");
    EXPECT_EQ(other.documentElement().firstChild().getAttribute("p:q"), "namespaced");
    e.setAttribute("z:w", "1");
    e.setAttribute("xmlns:z", "urn:z");
    EXPECT_EQ(e.getAttributeNode("z:w").namespaceURI(), "urn:z");
    e.removeAttribute("z:w");
    // Written in the order set, a new attribute last, and read back as set.
    Document back = parsed(doc.xml());
    Node read = back.documentElement().firstChild();
    EXPECT_EQ(read.attributes().item(read.attributes().length() - 1).nodeName(), "new");
    EXPECT_EQ(read.getAttribute("a99"), "back");
    EXPECT_EQ(read.getAttribute("p:q"), "namespaced");
}

TEST(Edits, AppendedDataJoinsAsOneStringAfterEveryOtherChange) {
    Document doc = parsed("<r>parsed<!--c--><![CDATA[d]]></r>");
    Node text = doc.documentElement().firstChild();
    for (int i = 0; i < 1000; ++i) text.appendData("+");
    EXPECT_EQ(text.length(), 1006);
    text.insertData(0, "<");
    text.appendData(">");
    text.deleteData(1, 6);
    text.appendData("!");
    EXPECT_EQ(text.data(), "<" + std::string(1000, '+') + ">!");
    text.setData("s");
    text.appendData("t");
    EXPECT_EQ(text.data(), "st");
    // The checks see what the appended data joins.
    Node comment = text.nextSibling();
    Node cdata = comment.nextSibling();
    cdata.appendData("]]");
    EXPECT_EQ(domCodeThrown([&] { cdata.appendData(">"); }), dom_code::invalidCharacter);
    comment.appendData("-x");
    EXPECT_EQ(domCodeThrown([&] { comment.appendData("-"); }), dom_code::invalidCharacter);
    EXPECT_EQ(domCodeThrown([&] { text.appendData("\x01"); }), dom_code::invalidCharacter);
    EXPECT_EQ(doc.documentElement().xml(), "<r>st<!--c-x--><![CDATA[d]]]]></r>");
}

TEST(Creation, WhatAParserWouldRefuseIsRefusedWithItsReason) {
    Document doc = Document::create();
    Node e = doc.appendChild(doc.createElement("e"));
    Node text = e.appendChild(doc.createTextNode("t"));
    Node declaration = doc.createAttribute("xmlns:p");
    struct Row {
        const char* what;
        std::function<void()> call;
        std::string reason;
    };
    const std::vector<Row> rows = {
        {"element a:b:c", [&] { doc.createElement("a:b:c"); },
         "The name a:b:c holds more than one colon, which namespaces do not allow"},
        {"namespaced element", [&] { doc.createNode(1, "p:b:c", "urn:p"); },
         "The name p:b:c holds more than one colon"},
        {"attribute name", [&] { e.setAttribute("x:y:z", "1"); }, "The name x:y:z holds more than one colon"},
        {"created attribute", [&] { doc.createAttribute("x:y:z"); }, "The name x:y:z holds more than one colon"},
        {"empty prefix binding", [&] { e.setAttribute("xmlns:p", ""); }, "xmlns:p: Empty XML namespace is not allowed"},
        {"empty declaration set", [&] { e.setAttributeNode(declaration); },
         "xmlns:p: Empty XML namespace is not allowed"},
        {"xml prefix elsewhere", [&] { e.setAttribute("xmlns:xml", "urn:x"); },
         "xml namespace prefix mapped to wrong URI"},
        {"xmlns prefix", [&] { e.setAttribute("xmlns:xmlns", "urn:x"); },
         "redefinition of the xmlns prefix is forbidden"},
        {"control in a text", [&] { doc.createTextNode("a\x01"); }, "PCDATA invalid Char value 1"},
        {"control set as data", [&] { text.setData("\x1f"); }, "PCDATA invalid Char value 31"},
        {"control in element text", [&] { e.setText("\x08"); }, "PCDATA invalid Char value 8"},
        {"control in a value", [&] { e.setAttribute("a", "\x02"); }, "invalid character in attribute value"},
        {"control in a comment", [&] { doc.createComment("\x03"); }, "xmlParseComment: invalid xmlChar value 3"},
        {"NUL in a CDATA section", [&] { doc.createCDATASection(std::string("a\0b", 3)); },
         "CData section invalid Char value 0"},
        {"U+FFFE", [&] { doc.createTextNode("\xEF\xBF\xBE"); }, "Char 0xFFFE out of allowed range"},
        {"a surrogate in UTF-8", [&] { doc.createTextNode("\xED\xA0\x80"); }, "Char 0xD800 out of allowed range"},
        {"a cut sequence", [&] { doc.createProcessingInstruction("p", "ok \xC3"); },
         "Input is not proper UTF-8: byte 0xC3 at offset 3"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        try {
            row.call();
            ADD_FAILURE() << "not refused";
        } catch (const Error& error) {
            EXPECT_EQ(domCodeOf(error), dom_code::invalidCharacter);
            EXPECT_EQ(error.description.substr(0, row.reason.size()), row.reason);
        }
    }
    // What XML 1.0 allows stays allowed, and everything made reads back.
    e.setAttribute("xmlns:q", "urn:q");
    e.appendChild(doc.createElement(":lead"));
    e.appendChild(doc.createElement("trail:"));
    e.appendChild(doc.createElement("a::b"));
    e.appendChild(doc.createTextNode("tab\tline\r\n \xF0\x9F\x98\x80"));
    e.setAttribute("xmlns", "");
    Document back = Document::create();
    back.setAsync(false);
    EXPECT_TRUE(back.loadXML(doc.xml())) << back.parseError().reason;
    EXPECT_EQ(domCodeThrown([&] { doc.createElement("1x"); }), dom_code::invalidCharacter);  // as it always was
}

TEST(Normalize, JoinsTheTextsOfAttributesAndDropsEmptyOnes) {
    Document doc = parsed("<r><e a='x'/><f><g b='y'/></f></r>");
    Node e = doc.documentElement().firstChild();
    Node a = e.getAttributeNode("a");
    a.firstChild().setData("Yes");
    a.appendChild(doc.createTextNode("terday"));
    a.appendChild(doc.createTextNode(""));
    Node b = doc.selectSingleNode("//g").getAttributeNode("b");
    b.firstChild().setData("");
    EXPECT_EQ(a.childNodes().length(), 3);
    doc.documentElement().normalize();
    ASSERT_EQ(a.childNodes().length(), 1);
    EXPECT_EQ(a.firstChild().nodeValue(), "Yesterday");
    EXPECT_EQ(a.value(), "Yesterday");
    EXPECT_EQ(b.childNodes().length(), 0);  // in an attribute of a descendant too
    EXPECT_EQ(b.value(), "");
    EXPECT_EQ(doc.documentElement().xml(), "<r><e a=\"Yesterday\"/><f><g b=\"\"/></f></r>");
}

TEST(SelectionLimits, SelectionsPastTheirStepsOrTimeFailSayingWhich) {
    std::string deep;
    for (int i = 0; i < 3000; ++i) deep += "<e>";
    for (int i = 0; i < 3000; ++i) deep += "</e>";
    Document doc = parsed(deep);
    EXPECT_EQ(doc.getProperty("SelectionStepLimit"), "100000000");
    EXPECT_EQ(doc.getProperty("SelectionTimeLimit"), "10000");
    doc.setProperty("SelectionStepLimit", "100000");
    EXPECT_EQ(errorOf([&] { doc.selectNodes("//*[count(//*) > 0]"); }),
              "The selection '//*[count(//*) > 0]' needs more work than the limit of 100000 steps");
    EXPECT_EQ(doc.selectNodes("//e").length(), 3000);  // within the limit
    // Merging the sets of nested contexts is work libxml2 does not count: the time bounds it.
    doc.setProperty("SelectionStepLimit", "1000000000");
    doc.setProperty("SelectionTimeLimit", "200");
    doc.setProperty("SelectionLanguage", "XPath");
    EXPECT_EQ(errorOf([&] { doc.selectSingleNode("//*//*//*//*//*//*"); }),
              "The selection '//*//*//*//*//*//*' needs more time than the limit of 200 ms");
    EXPECT_EQ(doc.selectNodes("//e[@a]").length(), 0);
    // A copy keeps the limits; a bad value is refused and changes nothing.
    Document copy(doc.cloneNode(false));
    EXPECT_EQ(copy.getProperty("SelectionTimeLimit"), "200");
    for (const char* bad : {"0", "-5", "12x", "", "99999999999999999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(errorOf([&] { doc.setProperty("SelectionStepLimit", bad); }).empty());
    }
    EXPECT_EQ(doc.getProperty("SelectionStepLimit"), "1000000000");
}

TEST(SelectionLimits, ASelectionStoppedForItsTimeStopsNoOtherThreadsSelections) {
    std::string deep;
    for (int i = 0; i < 3000; ++i) deep += "<e>";
    for (int i = 0; i < 3000; ++i) deep += "</e>";
    Document slow = parsed(deep);
    slow.setProperty("SelectionTimeLimit", "300");
    Document quick = parsed("<r><c a='1'/><c/></r>");
    quick.setProperty("SelectionTimeLimit", "100");  // each selection of its many is far quicker
    std::string stopped;
    long found = 0;
    std::thread slowThread([&] { stopped = errorOf([&] { slow.selectNodes("//*//*//*//*"); }); });
    std::thread quickThread([&] {
        for (int i = 0; i < 3000; ++i) found += quick.selectNodes("//c[@a]").length();
    });
    slowThread.join();
    quickThread.join();
    EXPECT_EQ(stopped, "The selection '//*//*//*//*' needs more time than the limit of 300 ms");
    EXPECT_EQ(found, 3000);
}

TEST(SelectionLimits, AChildOfForkStopsItsSelectionsForTheirTimeToo) {
    std::string deep;
    for (int i = 0; i < 3000; ++i) deep += "<e>";
    for (int i = 0; i < 3000; ++i) deep += "</e>";
    Document doc = parsed(deep);
    doc.setProperty("SelectionTimeLimit", "200");
    EXPECT_EQ(doc.selectNodes("//e").length(), 3000);  // the parent's watch runs
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(30);  // unwatched, the selection would run for minutes
        const std::string error = errorOf([&] { doc.selectNodes("//*//*//*//*"); });
        ::_exit(error == "The selection '//*//*//*//*' needs more time than the limit of 200 ms" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace xmlservice

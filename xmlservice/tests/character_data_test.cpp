// Text joined and set; character data edited at offsets in UTF-16 code units.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "xmlservice/document.h"
#include "xmlservice/tests/support.h"

namespace xmlservice {
namespace {

using testing::domCodeThrown;
using testing::parsed;

TEST(Text, SettingTextReplacesTheContentByOneTextNode) {
    Document doc = parsed("<r>a<b>b</b><![CDATA[c]]><!--no-->d</r>");
    Node r = doc.documentElement();
    EXPECT_EQ(r.text(), "abcd");
    r.setText("x < y");
    EXPECT_EQ(r.childNodes().length(), 1);
    EXPECT_EQ(r.xml(), "<r>x &lt; y</r>");
    r.setText("");
    EXPECT_FALSE(r.hasChildNodes());
}

// The text joins the descendants' text in document order, into entity references (whose
// content hangs off the declaration, not off the reference) and back out to what follows them.
TEST(Text, JoinsTheTextThroughEntityReferencesInDocumentOrder) {
    Document doc = parsed(
        "<!DOCTYPE r [<!ENTITY in 'i<b>j</b>'><!ENTITY out 'o&in;p'>]>"
        "<r>a<x>b<y>c</y></x>&out;<z>&in;</z>d<!--no--><?pi no?><![CDATA[e]]></r>");
    Node r = doc.documentElement();
    const NodeList children = r.childNodes();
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

TEST(CharacterData, OffsetsCountUtf16CodeUnits) {
    // "a", U+00E9 (one unit), U+1F600 (two units), "z": five units in all.
    Document doc = parsed("<r>a\xC3\xA9\xF0\x9F\x98\x80z</r>");
    Node t = doc.documentElement().firstChild();
    EXPECT_EQ(t.length(), 5);
    EXPECT_EQ(t.substringData(1, 3), "\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(t.substringData(4, 100), "z");
    t.insertData(4, "-");
    EXPECT_EQ(t.data(), "a\xC3\xA9\xF0\x9F\x98\x80-z");
    t.replaceData(0, 2, "AB");
    t.deleteData(2, 2);
    EXPECT_EQ(t.data(), "AB-z");
    t.appendData("!");
    EXPECT_EQ(t.data(), "AB-z!");
    EXPECT_EQ(domCodeThrown([&] { t.insertData(6, "x"); }), dom_code::indexSize);
    EXPECT_EQ(domCodeThrown([&] { t.deleteData(-1, 1); }), dom_code::indexSize);
}

TEST(CharacterData, AnOffsetInsideASurrogatePairNamesTheCause) {
    Document doc = parsed("<r>a\xF0\x9F\x98\x80z</r>");
    Node t = doc.documentElement().firstChild();
    for (auto call : std::vector<std::function<void()>>{[&] { t.splitText(2); }, [&] { t.insertData(2, "x"); },
                                                        [&] { t.deleteData(2, 1); }}) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(domCodeOf(e), dom_code::indexSize);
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
        EXPECT_EQ(doc.documentElement().childNodes().length(), 3);
    }
    Document doc = parsed("<r>hello</r>");
    EXPECT_EQ(domCodeThrown([&] { doc.documentElement().firstChild().splitText(6); }), dom_code::indexSize);
    EXPECT_EQ(domCodeThrown([&] { doc.documentElement().firstChild().splitText(-1); }), dom_code::indexSize);
}

TEST(CharacterData, DataThatWouldNotReadBackIsRefused) {
    Document doc = Document::create();
    EXPECT_EQ(testing::domCodeThrown([&] { doc.createComment("a--b"); }), dom_code::invalidCharacter);
    EXPECT_EQ(testing::domCodeThrown([&] { doc.createComment("ends-"); }), dom_code::invalidCharacter);
    EXPECT_EQ(testing::domCodeThrown([&] { doc.createCDATASection("a]]>b"); }), dom_code::invalidCharacter);
    EXPECT_EQ(testing::domCodeThrown([&] { doc.createProcessingInstruction("t", "a?>b"); }),
              dom_code::invalidCharacter);
    Node comment = doc.createComment("a-b");
    EXPECT_EQ(testing::domCodeThrown([&] { comment.appendData("-"); }), dom_code::invalidCharacter);
    EXPECT_EQ(testing::domCodeThrown([&] { comment.setText("x--"); }), dom_code::invalidCharacter);
    EXPECT_EQ(comment.data(), "a-b");
}

}  // namespace
}  // namespace xmlservice

// The guarded character-data and attribute-map wrappers.
#include "nodesmith/tests/fixture.h"

namespace nodesmith::testing {
namespace {

// Selects the wrapper a row calls, so that one table can set the four offset rules side by side.
enum class Op { split, insert, remove, replace };

// The result is also joined to "CDomFunctions." to form the expected error source, so each name
// must match the method's recorded name exactly.
const char* nameOf(Op op) {
    switch (op) {
    case Op::split: return "SplitTextNode";
    case Op::insert: return "TextInsertData";
    case Op::remove: return "TextDeleteData";
    case Op::replace: return "TextReplaceData";
    }
    return "";
}

// In the last rows the text is four UTF-16 units (one, two for the clef, one for x) but seven
// bytes. A split at 4 is therefore at the very end, and an insertion at 3 lands just before x.
TEST_F(NodesmithTest, OffsetChecksOfTheTextMethods) {
    const struct {
        Op op;
        const char* text;
        std::int16_t offset;
        // Null and "" differ: splitting "hello" at 0 succeeds and leaves "" in the node, with the
        // whole word in the new one.
        const char* after;  // the node's data afterwards; null when the offset is refused
    } rows[] = {
        // A split may happen at the very end; the data operations may not.
        {Op::split, "hello", 0, ""},
        {Op::split, "hello", 5, "hello"},
        {Op::split, "hello", 6, nullptr},
        {Op::split, "hello", -1, nullptr},
        {Op::split, "", 0, ""},
        {Op::split, "", 1, nullptr},
        {Op::insert, "hello", 0, "XYhello"},
        {Op::insert, "hello", 4, "hellXYo"},
        {Op::insert, "hello", 5, nullptr},
        {Op::insert, "hello", -1, nullptr},
        {Op::insert, "", 0, nullptr},
        {Op::remove, "hello", 4, "hell"},
        {Op::remove, "hello", 5, nullptr},
        {Op::remove, "hello", -1, nullptr},
        {Op::remove, "", 0, nullptr},
        {Op::replace, "hello", 1, "hXYlo"},
        {Op::replace, "hello", 5, nullptr},
        {Op::replace, "", 0, nullptr},
        // Offsets count UTF-16 code units: the clef is two of them.
        {Op::split, "\xC3\xA9\xF0\x9D\x84\x9Ex", 4, "\xC3\xA9\xF0\x9D\x84\x9Ex"},
        {Op::split, "\xC3\xA9\xF0\x9D\x84\x9Ex", 5, nullptr},
        {Op::insert, "\xC3\xA9\xF0\x9D\x84\x9Ex", 3, "\xC3\xA9\xF0\x9D\x84\x9EXYx"},
        {Op::insert, "\xC3\xA9\xF0\x9D\x84\x9Ex", 4, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(nameOf(row.op)) + " '" + row.text + "' at " + std::to_string(row.offset));
        Document document = loadDocument("<r/>");
        // The node is created rather than parsed because the rows with empty text need a text node
        // that holds nothing, which parsing would not produce.
        Node text = document.documentElement().appendChild(document.createTextNode(row.text));
        bool done = false;
        Node tail;
        // The split reports refusal by a null node and the others by False; both are reduced to
        // done, so the checks below serve every operation.
        switch (row.op) {
        case Op::split:
            tail = functions->SplitTextNode(text, row.offset);
            done = !tail.isNull();
            break;
        case Op::insert: done = functions->TextInsertData(text, row.offset, "XY") == VTrue; break;
        case Op::remove: done = functions->TextDeleteData(text, row.offset, 1) == VTrue; break;
        // Two units are replaced: "hello" at 1 keeps "h", swaps "el" for "XY" and keeps "lo".
        case Op::replace: done = functions->TextReplaceData(text, row.offset, 2, "XY") == VTrue; break;
        }
        EXPECT_EQ(done, row.after != nullptr);
        if (row.after) {
            EXPECT_EQ(record(), kCleared);
            EXPECT_EQ(text.data(), row.after);
            if (row.op == Op::split) {
                // The original node keeps the part before the offset and the returned node takes
                // the rest, so together they must give the input back.
                EXPECT_EQ(text.data() + tail.data(), row.text);
            }
        } else {
            EXPECT_EQ(record(), detected("Offset out-of-bounds", std::string("CDomFunctions.") + nameOf(row.op), 1));
            // A refused offset must leave the data untouched.
            EXPECT_EQ(text.data(), row.text);
        }
        functions = createFunctions();  // a cleared record for the next row
    }
}

TEST_F(NodesmithTest, TextMethodsLeaveTheRecordAndLetServiceErrorsPass) {
    Document document = loadDocument("<r>hello</r>");
    ASSERT_EQ(functions->AddComment(document, Node(), "x"), VFalse);
    // A failure is recorded first, so that a method which cleared or overwrote the record would be
    // noticed.
    const Record before = record();
    Node text = document.documentElement().firstChild();
    EXPECT_EQ(functions->TextDeleteData(text, 0, 1), VTrue);
    // Success does not clear an earlier failure here, so callers must judge these methods by what
    // they return, not by the record.
    EXPECT_EQ(record(), before);
    // A count beyond the end is the service's business.
    EXPECT_EQ(functions->TextDeleteData(text, 1, 100), VTrue);
    // The first deletion left "ello"; deleting from 1 with a count of 100 stops at the end of the
    // data and leaves "e".
    EXPECT_EQ(text.data(), "e");

    EXPECT_THROW(functions->TextInsertData(Node(), 0, "x"), component::Error);
    EXPECT_THROW(functions->SplitTextNode(Node(), 0), component::Error);
    // An element is not character data, so the error is raised even though the handle is not null.
    EXPECT_THROW(functions->TextReplaceData(document.documentElement(), 0, 1, "x"), component::Error);
    EXPECT_EQ(record(), before);
}

TEST_F(NodesmithTest, AttributeLookupsAnswerNullWhenAbsent) {
    Document document = loadDocument("<r a='1'/>");
    ASSERT_EQ(functions->AddComment(document, Node(), "x"), VFalse);
    const Record before = record();
    Node root = document.documentElement();
    // Absence is an ordinary answer, a null node with the record unchanged, whereas a null element
    // raises, as the last check shows.
    EXPECT_TRUE(functions->GetAttributeNode(root, "missing").isNull());
    Node a = functions->GetAttributeNode(root, "a");
    ASSERT_FALSE(a.isNull());
    EXPECT_EQ(a.value(), "1");

    // An attribute node of another element, by a name this one lacks.
    Document other = loadDocument("<o b='2'/>");
    EXPECT_TRUE(functions->RemoveAttributeNode(root, other.documentElement().getAttributeNode("b")).isNull());
    // The node handed back is the removed attribute itself, equal to the handle passed in.
    EXPECT_EQ(functions->RemoveAttributeNode(root, a), a);
    EXPECT_FALSE(root.getAttribute("a").has_value());
    EXPECT_EQ(record(), before);
    EXPECT_THROW(functions->GetAttributeNode(Node(), "a"), component::Error);
}

TEST_F(NodesmithTest, NamedItemsByTheNodesBaseName) {
    Document document = loadDocument("<r a='1' b='2'/>");
    Node root = document.documentElement();
    // The map is live: it is fetched once, and the changes made through it below show on the
    // element at once.
    xmlservice::NamedNodeMap map = root.attributes();

    Node fresh = document.createAttribute("c");
    fresh.setValue("3");
    // Null here means that no attribute of that name was displaced, not that the call failed.
    EXPECT_TRUE(functions->SetNamedItem(fresh, map).isNull());
    EXPECT_EQ(root.getAttribute("c"), "3");

    Node replacement = document.createAttribute("a");
    replacement.setValue("new");
    // When the name is taken, the displaced node comes back with its old value, and the map then
    // holds the very node passed in.
    Node replaced = functions->SetNamedItem(replacement, map);
    ASSERT_FALSE(replaced.isNull());
    EXPECT_EQ(replaced.value(), "1");
    EXPECT_EQ(map.getNamedItem("a"), replacement);
    EXPECT_EQ(root.getAttribute("a"), "new");

    const long length = map.length();
    EXPECT_TRUE(functions->RemoveNamedItem(document.createAttribute("zz"), map).isNull());
    EXPECT_EQ(map.length(), length);
    // The argument only supplies a name: this new, valueless b is not in the map, yet the
    // element's own b is removed and returned with its value "2".
    Node removed = functions->RemoveNamedItem(document.createAttribute("b"), map);
    ASSERT_FALSE(removed.isNull());
    EXPECT_EQ(removed.value(), "2");
    EXPECT_FALSE(root.getAttribute("b").has_value());
    EXPECT_EQ(record(), kCleared);
}

}  // namespace
}  // namespace nodesmith::testing

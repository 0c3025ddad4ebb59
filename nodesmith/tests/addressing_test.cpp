// Addressing by index in the "//" selection: the index check, AddNode's dispatch on the node
// type, and the direct text of an element.
#include "nodesmith/tests/fixture.h"

namespace nodesmith::testing {
namespace {

namespace nt = xmlservice::node_type;

// Positions run from 0 to length - 1: with four nodes selected, 3 is the last accepted index and 4
// the first refused. The rows sit on both sides of each bound and at the ends of the 16-bit range.
TEST_F(NodesmithTest, IsNodeIndexOKAcceptsExactlyTheSelectionsPositions) {
    Document document = loadDocument("<r a='1'><c>t</c><!--x--></r>");
    const long length = document.selectNodes("//").length();
    ASSERT_EQ(length, 4);  // r, c, t, the comment: attributes are not selected
    const struct {
        std::int16_t index;
        VBool expected;
    } rows[] = {
        {INT16_MIN, VFalse}, {-1, VFalse}, {0, VTrue}, {3, VTrue}, {4, VFalse}, {INT16_MAX, VFalse},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(functions->IsNodeIndexOK(document, row.index), row.expected);
    }
    // A refused index is only an answer: the check returns False and records nothing.
    EXPECT_EQ(record(), kCleared);
    // A negative index answers before the document is looked at; a null document raises.
    EXPECT_EQ(functions->IsNodeIndexOK(Document(), -1), VFalse);
    // Index 0 gets past the check for negatives, so the null document is reached and its error
    // goes to the caller untrapped.
    EXPECT_THROW(functions->IsNodeIndexOK(Document(), 0), component::Error);
}

// The answer must come from the document as it is now. The lone root leaves index 1 out of range;
// appending c puts a node there, and the same call then succeeds.
TEST_F(NodesmithTest, IsNodeIndexOKFollowsChangesToTheDocument) {
    Document document = loadDocument("<r/>");
    EXPECT_EQ(functions->IsNodeIndexOK(document, 1), VFalse);
    document.documentElement().appendChild(document.createElement("c"));
    EXPECT_EQ(functions->IsNodeIndexOK(document, 1), VTrue);
}

TEST_F(NodesmithTest, AddNodeDispatchesOnTheNodeType) {
    // Both refusals carry the same source and DOM code 9, so only the description tells a known
    // but refused type from an unknown one.
    const Record notImplemented = detected("Not implememented", "CDomFucntions.AddNode", 9);
    const Record unknown = detected("Unknown parent node type", "CDomFucntions.AddNode", 9);
    const struct {
        // A plain int, so that 13 and -1 can stand in the table; the call casts it to NodeType.
        int type;
        VBool result;
        Record record;
        const char* rootAfter;  // the parent's serialisation afterwards
    } rows[] = {
        {nt::element, VTrue, kCleared, "<r><c/><name>content</name></r>"},
        {nt::attribute, VTrue, kCleared, "<r name=\"content\"><c/></r>"},
        {nt::text, VTrue, kCleared, "<r><c/>content</r>"},
        {nt::cdataSection, VTrue, kCleared, "<r><c/><![CDATA[content]]></r>"},
        {nt::processingInstruction, VTrue, kCleared, "<r><c/><?name content?></r>"},
        {nt::comment, VTrue, kCleared, "<r><c/><!--content--></r>"},
        {nt::entity, VFalse, notImplemented, "<r><c/></r>"},
        {nt::document, VFalse, notImplemented, "<r><c/></r>"},
        {nt::documentType, VFalse, notImplemented, "<r><c/></r>"},
        {nt::documentFragment, VFalse, notImplemented, "<r><c/></r>"},
        {nt::notation, VFalse, notImplemented, "<r><c/></r>"},
        {nt::invalid, VFalse, unknown, "<r><c/></r>"},
        {13, VFalse, unknown, "<r><c/></r>"},
        {-1, VFalse, unknown, "<r><c/></r>"},
    };
    // Each row loads its own document, so additions do not pile up. The functions object is
    // shared, which means a record left by one row is still there when the next begins.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        Document document = loadDocument("<r><c/></r>");
        EXPECT_EQ(functions->AddNode(document, 0, static_cast<NodeType>(row.type), "name", "content"), row.result);
        EXPECT_EQ(record(), row.record);
        EXPECT_EQ(document.documentElement().xml(), row.rootAfter);
    }
}

// Kept out of the table because the document must declare the entity that the reference names.
TEST_F(NodesmithTest, AddNodeAddsAnEntityReferenceByItsName) {
    Document document = loadDocument("<!DOCTYPE r [<!ENTITY e 'x'>]><r/>");
    EXPECT_EQ(functions->AddNode(document, 0, NODE_ENTITY_REFERENCE, "e", "ignored"), VTrue);
    Node added = document.documentElement().lastChild();
    EXPECT_EQ(added.nodeType(), nt::entityReference);
    EXPECT_EQ(added.nodeName(), "e");
}

// Indexes follow document order: r is 0, a is 1 and b is 2, so index 2 puts x inside b.
TEST_F(NodesmithTest, AddNodeAddressesTheParentByIndex) {
    Document document = loadDocument("<r><a/><b/></r>");
    EXPECT_EQ(functions->AddNode(document, 2, NODE_ELEMENT, "x", ""), VTrue);  // under b
    EXPECT_EQ(document.documentElement().xml(), "<r><a/><b><x/></b></r>");

    // With x added, the selection holds r, a, b and x at 0 to 3, so 4 is exactly one past the end.
    for (std::int16_t index : {std::int16_t{-1}, std::int16_t{4}}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(functions->AddNode(document, index, NODE_ELEMENT, "y", ""), VFalse);
        EXPECT_EQ(record(), detected("Parent node index out-of-bounds.", "CDomFunctions.AddNode", 1));
        EXPECT_EQ(functions->DOMErrorToString(functions->domError()), "INDEX_SIZE_ERR");
    }
    EXPECT_EQ(document.documentElement().xml(), "<r><a/><b><x/></b></r>");
}

TEST_F(NodesmithTest, AddNodeHandsOverTheDelegatesRecord) {
    Document document = loadDocument("<r a='1'>t</r>");
    // An attribute that is already there: False with a cleared record.
    EXPECT_EQ(functions->AddNode(document, 0, NODE_ATTRIBUTE, "a", "2"), VFalse);
    // The record alone cannot show this refusal; a caller has to look at the returned value.
    EXPECT_EQ(record(), kCleared);
    EXPECT_EQ(document.documentElement().getAttribute("a"), "1");
    // A text node cannot hold an element.
    EXPECT_EQ(functions->AddNode(document, 1, NODE_ELEMENT, "x", ""), VFalse);
    // Attributes take no index, so 1 is the text node. The source names AddElement, not AddNode:
    // the record is passed on as the delegate wrote it.
    EXPECT_EQ(record(), detected("Invalid parent node type.", "CDomFunctions.AddElement", 3));
}

// Unlike the element case, this failure leaves AddNode as an exception, so callers need a handler
// of their own.
TEST_F(NodesmithTest, AddNodeOfAnAttributeUnderANonElementRaises) {
    Document document = loadDocument("<r>t</r>");
    try {
        functions->AddNode(document, 1, NODE_ATTRIBUTE, "a", "1");
        // Without this line the test would pass when nothing is thrown, as the checks below sit in
        // the handler.
        ADD_FAILURE() << "no error raised";
    } catch (const component::Error& error) {
        EXPECT_EQ(error.number, 13);
        EXPECT_EQ(error.description, "Type mismatch");
    }
    EXPECT_EQ(document.documentElement().xml(), "<r>t</r>");
}

// The pieces are joined without a separator: "one" and "two" give "onetwo", while the text inside
// c and the CDATA section are passed over.
TEST_F(NodesmithTest, GetElementTextJoinsOnlyDirectTextChildren) {
    Document document = loadDocument("<!DOCTYPE r [<!ENTITY e 'ent'>]><r>one<c>inner</c><![CDATA[cd]]>two</r>");
    ASSERT_EQ(functions->AddComment(document, Node(), "x"), VFalse);  // the call clears this
    EXPECT_EQ(functions->GetElementText(document.documentElement()), "onetwo");
    EXPECT_EQ(record(), kCleared);
    EXPECT_EQ(functions->GetElementText(document.documentElement().childNodes().item(1)), "inner");
}

// A trapped failure returns the empty string, which an element without text could give too, so the
// record is what tells them apart.
TEST_F(NodesmithTest, GetElementTextTrapsWithItsOwnSource) {
    EXPECT_EQ(functions->GetElementText(Node()), "");
    const component::Error error91 = nullHandleError();
    EXPECT_EQ(record(), (Record{91, error91.description, "CDomFunctions.GetElementText", 99}));

    // More children than a 16-bit count holds.
    std::string xml = "<r>";
    // 32,768 is one more than a signed 16-bit count can hold. The children are empty elements, so
    // the result would be empty anyway and only the record proves the overflow.
    for (int i = 0; i < 32768; ++i) xml += "<e/>";
    xml += "</r>";
    Document big = loadDocument(xml);
    EXPECT_EQ(functions->GetElementText(big.documentElement()), "");
    EXPECT_EQ(record(), (Record{6, "Overflow", "CDomFunctions.GetElementText", 99}));
}

}  // namespace
}  // namespace nodesmith::testing

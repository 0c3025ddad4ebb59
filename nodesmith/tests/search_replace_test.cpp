// Text search and replace within one node type.
#include "nodesmith/tests/fixture.h"

namespace nodesmith::testing {
namespace {

namespace nt = xmlservice::node_type;

constexpr const char* kSample =
    "<r a='foo'><x b='foo' c='foofoo'>foo text<![CDATA[foo cdata]]><!--foo comment-->"
    "<?pi foo data?><y>more foo</y></x></r>";

const Record kNotFound = detected("Text not found", "CDomFunctions.SearchAndReplace", 8);

TEST_F(NodesmithTest, SearchAndReplaceChangesOnlyTheTargetType) {
    const struct {
        int target;
        bool fromDocument;  // else from the root element
        const char* oldText;
        const char* newText;
        VBool result;
        const char* after;
    } rows[] = {
        {nt::text, true, "foo", "bar", VTrue,
         "<r a=\"foo\"><x b=\"foo\" c=\"foofoo\">bar text<![CDATA[foo cdata]]><!--foo comment-->"
         "<?pi foo data?><y>more bar</y></x></r>"},
        {nt::element, false, "foo", "bar", VTrue,
         "<r a=\"foo\"><x b=\"foo\" c=\"foofoo\">bar text<![CDATA[foo cdata]]><!--foo comment-->"
         "<?pi foo data?><y>more bar</y></x></r>"},
        {nt::cdataSection, false, "foo", "bar", VTrue,
         "<r a=\"foo\"><x b=\"foo\" c=\"foofoo\">foo text<![CDATA[bar cdata]]><!--foo comment-->"
         "<?pi foo data?><y>more foo</y></x></r>"},
        {nt::comment, true, "foo", "bar", VTrue,
         "<r a=\"foo\"><x b=\"foo\" c=\"foofoo\">foo text<![CDATA[foo cdata]]><!--bar comment-->"
         "<?pi foo data?><y>more foo</y></x></r>"},
        {nt::processingInstruction, false, "foo", "bar", VTrue,
         "<r a=\"foo\"><x b=\"foo\" c=\"foofoo\">foo text<![CDATA[foo cdata]]><!--foo comment-->"
         "<?pi bar data?><y>more foo</y></x></r>"},
        // Each attribute is tested once, so a new text holding the old one goes in once each.
        {nt::attribute, false, "foo", "foofoo", VTrue,
         "<r a=\"foofoo\"><x b=\"foofoo\" c=\"foofoofoofoo\">foo text<![CDATA[foo cdata]]><!--foo comment-->"
         "<?pi foo data?><y>more foo</y></x></r>"},
        // Case-sensitive, and an empty old text matches nothing.
        {nt::text, true, "FOO", "bar", VFalse, nullptr},
        {nt::text, true, "", "bar", VFalse, nullptr},
        {nt::comment, true, "text", "bar", VFalse, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.target) + " " + row.oldText);
        Document document = loadDocument(kSample);
        const std::string before = document.documentElement().xml();
        Node start = row.fromDocument ? Node(document) : document.documentElement();
        EXPECT_EQ(functions->SearchAndReplace(start, static_cast<NodeType>(row.target), row.oldText, row.newText),
                  row.result);
        EXPECT_EQ(record(), row.result == VTrue ? kCleared : kNotFound);
        EXPECT_EQ(document.documentElement().xml(), row.after ? row.after : before);
    }
}

TEST_F(NodesmithTest, SearchAndReplaceReplacesEveryOccurrenceWithoutOverlap) {
    Document document = loadDocument("<r>aaa-aa</r>");
    EXPECT_EQ(functions->SearchAndReplace(document, NODE_TEXT, "aa", "b"), VTrue);
    EXPECT_EQ(document.documentElement().text(), "ba-b");
}

TEST_F(NodesmithTest, SearchAndReplaceUnderAFragmentChangesItsOwnTextOnly) {
    Document document = loadDocument("<r/>");
    Node fragment = document.createDocumentFragment();
    fragment.appendChild(document.createTextNode("foo"));
    Node inner = fragment.appendChild(document.createElement("e"));
    inner.appendChild(document.createTextNode("foo"));
    EXPECT_EQ(functions->SearchAndReplace(fragment, NODE_DOCUMENT_FRAGMENT, "foo", "bar"), VTrue);
    EXPECT_EQ(fragment.firstChild().text(), "bar");
    EXPECT_EQ(inner.text(), "foo");
}

TEST_F(NodesmithTest, SearchAndReplaceRefusesReadOnlyTargetsAndTypesWithoutText) {
    const Record readOnly = detected("Node and children are read-only", "CDomFunctions.SearchAndReplace", 7);
    const Record unexpected = detected("Unexpected node type", "CDomFucntions.SearchAndReplace", 99);
    Document document = loadDocument("<r a='foo'>foo</r>");
    Node root = document.documentElement();
    const struct {
        Node start;
        int target;
        Record record;
    } rows[] = {
        {root, nt::entityReference, readOnly},
        {root, nt::entity, readOnly},
        {root, nt::documentType, readOnly},
        {root, nt::notation, readOnly},
        {root.getAttributeNode("a"), nt::attribute, unexpected},
        {document, nt::document, unexpected},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.target);
        EXPECT_EQ(functions->SearchAndReplace(row.start, static_cast<NodeType>(row.target), "foo", "bar", VTrue),
                  VFalse);
        EXPECT_EQ(record(), row.record);
        EXPECT_EQ(root.xml(), "<r a=\"foo\">foo</r>");
    }
}

TEST_F(NodesmithTest, SearchAndReplaceWithAnEarlierFindLeavesTheRecord) {
    Document document = loadDocument("<r>foo</r>");
    ASSERT_EQ(functions->AddComment(document, Node(), "x"), VFalse);
    const Record before = record();
    EXPECT_EQ(functions->SearchAndReplace(document, NODE_COMMENT, "foo", "bar", VTrue), VTrue);
    EXPECT_EQ(record(), before);
}

TEST_F(NodesmithTest, SearchAndReplaceTrapsAndGoesOnWithTheNextChild) {
    EXPECT_EQ(functions->SearchAndReplace(Node(), NODE_TEXT, "foo", "bar"), VFalse);
    EXPECT_EQ(record(), trapped(nullHandleError(), "CDomFunctions.SearchAndReplace "));

    // A child with more children than a 16-bit count holds fails alone; its sibling is
    // still searched. A replacement after the failure clears the record, one before it not.
    std::string big = "<big>";
    for (int i = 0; i < 32768; ++i) big += "<e/>";
    big += "</big>";
    const Record overflow{6, "Overflow", "CDomFunctions.SearchAndReplace ", 99};
    const struct {
        std::string xml;
        Record record;
    } rows[] = {
        {"<r>" + big + "foo</r>", kCleared},
        {"<r>foo" + big + "</r>", overflow},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.record.description);
        Document document = loadDocument(row.xml);
        EXPECT_EQ(functions->SearchAndReplace(document, NODE_TEXT, "foo", "bar"), VTrue);
        EXPECT_EQ(record(), row.record);
        EXPECT_EQ(document.documentElement().text(), "bar");
    }
}

TEST_F(NodesmithTest, SearchAndReplaceCountsChildrenAgainAfterTheTreeChanged) {
    // A first search over enough elements that the document learns its largest child count;
    // then one element gets more children than a 16-bit count holds, and fails alone.
    std::string xml = "<r>";
    for (int i = 0; i < 2100; ++i) xml += "<e>foo</e>";
    xml += "</r>";
    Document document = loadDocument(xml);
    ASSERT_EQ(functions->SearchAndReplace(document, NODE_TEXT, "foo", "bar"), VTrue);
    Node last = document.documentElement().lastChild();
    for (int i = 0; i < 32768; ++i) last.appendChild(document.createElement("f"));
    EXPECT_EQ(functions->SearchAndReplace(document, NODE_TEXT, "bar", "baz"), VTrue);
    EXPECT_EQ(record(), (Record{6, "Overflow", "CDomFunctions.SearchAndReplace ", 99}));
    EXPECT_EQ(document.documentElement().firstChild().text(), "baz");
    EXPECT_EQ(last.firstChild().nodeValue(), "bar");
}

TEST_F(NodesmithTest, SearchAndReplaceLeavesTheContentOfEntityReferences) {
    // The text below a reference is the entity's and read-only: that call is trapped, the
    // siblings are still searched, and the record tells of the last failure after the last
    // replacement.
    Document document = loadDocument("<!DOCTYPE r [<!ENTITY e 'foo'>]><r><a>&e;</a><b>foo</b><c>&e;</c></r>");
    Node reference = document.documentElement().firstChild().firstChild();
    ASSERT_EQ(reference.nodeType(), xmlservice::node_type::entityReference);
    const component::Error readOnly = raisedBy([&] { reference.firstChild().setText("bar"); });
    EXPECT_EQ(functions->SearchAndReplace(document, NODE_TEXT, "foo", "bar"), VTrue);
    EXPECT_EQ(record(), trapped(readOnly, "CDomFunctions.SearchAndReplace "));
    EXPECT_EQ(document.documentElement().xml(), "<r><a>&e;</a><b>bar</b><c>&e;</c></r>");
    EXPECT_EQ(document.documentElement().text(), "foobarfoo");
}

}  // namespace
}  // namespace nodesmith::testing

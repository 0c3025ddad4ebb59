// Checked node creation: the parent types each method accepts, the checks that come before
// them, what is created, and the trap.
#include <functional>
#include <set>

#include "nodesmith/tests/fixture.h"

namespace nodesmith::testing {
namespace {

namespace nt = xmlservice::node_type;

constexpr const char* kSample =
    "<!DOCTYPE r [<!ENTITY e 'x'>]>"
    "<r a='1'>t<![CDATA[c]]><?p d?><!--c--></r>";

// A parent of the given type, taken from (or made in) a freshly loaded sample document.
Node parentOfType(Document& document, int type) {
    Node root = document.documentElement();
    switch (type) {
    case nt::element: return root;
    case nt::attribute: return root.getAttributeNode("a");
    case nt::text: return root.childNodes().item(0);
    case nt::cdataSection: return root.childNodes().item(1);
    case nt::processingInstruction: return root.childNodes().item(2);
    case nt::comment: return root.childNodes().item(3);
    case nt::document: return document;
    case nt::documentType: return document.doctype();
    case nt::documentFragment: return document.createDocumentFragment();
    case nt::entityReference: return document.createEntityReference("e");
    }
    ADD_FAILURE() << "no sample parent of type " << type;
    return {};
}

using Create = std::function<VBool(_CDomFunctions&, Document&, const Node&)>;

struct Method {
    const char* name;
    Create call;
    std::set<int> parents;  // accepted parent types
    int created;            // node type of the appended node, 0 when it goes elsewhere
};

const Method kMethods[] = {
    {"AddElement",
     [](auto& f, auto& d, auto& p) { return f.AddElement(d, p, "n", "v"); },
     {nt::element, nt::entityReference, nt::document, nt::documentFragment},
     nt::element},
    {"AddCDATA",
     [](auto& f, auto& d, auto& p) { return f.AddCDATA(d, p, "v"); },
     {nt::element, nt::entityReference, nt::documentFragment},
     nt::cdataSection},
    {"AddComment",
     [](auto& f, auto& d, auto& p) { return f.AddComment(d, p, "v"); },
     {nt::element, nt::entityReference, nt::document, nt::documentFragment},
     nt::comment},
    {"AddPI",
     [](auto& f, auto& d, auto& p) { return f.AddPI(d, p, "t", "v"); },
     {nt::element, nt::entityReference, nt::document, nt::documentFragment},
     nt::processingInstruction},
    {"AddTextNode",
     [](auto& f, auto& d, auto& p) { return f.AddTextNode(d, p, "v"); },
     {nt::element, nt::attribute, nt::entityReference, nt::documentFragment},
     nt::text},
    {"AddEntityReference",
     [](auto& f, auto& d, auto& p) { return f.AddEntityReference(d, p, "e"); },
     {nt::element, nt::attribute, nt::entityReference, nt::documentFragment},
     nt::entityReference},
    {"AddDocType", [](auto& f, auto& d, auto& p) { return f.AddDocType(d, p, "v"); }, {nt::document}, 0},
    {"AddEntity", [](auto& f, auto& d, auto& p) { return f.AddEntity(d, p, "v"); }, {nt::documentType}, 0},
};

const int kParentTypes[] = {
    nt::element, nt::attribute, nt::text,         nt::cdataSection,     nt::processingInstruction,
    nt::comment, nt::document,  nt::documentType, nt::documentFragment, nt::entityReference};

TEST_F(NodesmithTest, EachCreationMethodChecksItsParentType) {
    for (const Method& method : kMethods) {
        for (int type : kParentTypes) {
            SCOPED_TRACE(std::string(method.name) + " under type " + std::to_string(type));
            Document document = loadDocument(kSample);
            Node parent = parentOfType(document, type);
            const std::string before = document.xml();
            const VBool result = method.call(*functions, document, parent);
            if (!method.parents.count(type)) {
                EXPECT_EQ(result, VFalse);
                EXPECT_EQ(record(),
                          detected("Invalid parent node type.", std::string("CDomFunctions.") + method.name, 3));
                EXPECT_EQ(document.xml(), before);
            } else if (type == nt::element || type == nt::documentFragment) {
                // Parents that take any such child: the node is appended as their last child.
                EXPECT_EQ(result, VTrue);
                EXPECT_EQ(record(), kCleared);
                EXPECT_EQ(parent.lastChild().nodeType(), method.created);
            } else {
                // Past the parent check; the service may still refuse the child (trapped, 99).
                EXPECT_TRUE(result == VTrue || record().dom == 99) << record();
            }
        }
    }
}

TEST_F(NodesmithTest, AddElementPutsContentInOneTextChild) {
    Document document = loadDocument("<r/>");
    Node root = document.documentElement();
    ASSERT_EQ(functions->AddElement(document, root, "empty", ""), VTrue);
    ASSERT_EQ(functions->AddElement(document, root, "full", "a & b"), VTrue);
    EXPECT_FALSE(root.firstChild().hasChildNodes());
    Node full = root.lastChild();
    ASSERT_EQ(full.childNodes().length(), 1);
    EXPECT_EQ(full.firstChild().nodeType(), nt::text);
    EXPECT_EQ(full.text(), "a & b");
    EXPECT_EQ(record(), kCleared);
}

TEST_F(NodesmithTest, ChecksBeforeTheParentCheck) {
    Document document = loadDocument("<r><c/></r>");
    Node root = document.documentElement();
    const std::string before = document.xml();
    // A bad name, or CDATA content holding its own end, fails with code 5 under any parent,
    // even a null one, which the parent check would raise on.
    EXPECT_EQ(functions->AddElement(document, Node(), "1bad", ""), VFalse);
    EXPECT_EQ(record(), detected("Invalid element type", "CDomFunctions.AddElement", 5));
    EXPECT_EQ(functions->InsertElementBefore(document, root.firstChild(), "has blank", ""), VFalse);
    EXPECT_EQ(record(), detected("Invalid element type", "CDomFunctions.InsertElementBefore", 5));
    EXPECT_EQ(functions->AddCDATA(document, document, "a]]>b"), VFalse);
    EXPECT_EQ(record(), detected("Invalid character string: ']]>' ", "CDomFunctions.AddCDATA", 5));
    EXPECT_EQ(document.xml(), before);
}

TEST_F(NodesmithTest, NullHandlesAreTrappedAsError91) {
    Document document = loadDocument("<r/>");
    const component::Error error91 = nullHandleError();
    ASSERT_EQ(error91.number, 91);
    EXPECT_EQ(functions->AddElement(document, Node(), "a", ""), VFalse);
    EXPECT_EQ(record(), trapped(error91, "CDomFunctions."));
    EXPECT_EQ(functions->AddComment(Document(), document.documentElement(), "c"), VFalse);
    EXPECT_EQ(record(), trapped(error91, "CDomFunctions."));
    EXPECT_EQ(functions->AddAttribute(document, Node(), "a", "1"), VFalse);
    EXPECT_EQ(record(), trapped(error91, "CDomFunctions."));
    // A successful call clears what the failed one left.
    EXPECT_EQ(functions->AddComment(document, document.documentElement(), "c"), VTrue);
    EXPECT_EQ(record(), kCleared);
}

TEST_F(NodesmithTest, DocumentTypesAndEntitiesTheServiceRefusesFailInTheTrap) {
    Document document = loadDocument("<!DOCTYPE r [<!ENTITY e 'x'>]><r/>");
    const std::string before = document.xml();
    const component::Error refused = raisedBy([&] { document.createNode(nt::documentType, "", ""); });
    EXPECT_EQ(functions->AddDocType(document, document, "r"), VFalse);
    EXPECT_EQ(record(), trapped(refused, "CDomFunctions."));
    const component::Error refusedEntity = raisedBy([&] { document.createNode(nt::entity, "n", ""); });
    EXPECT_EQ(functions->AddEntity(document, document.doctype(), "n"), VFalse);
    EXPECT_EQ(record(), trapped(refusedEntity, "CDomFunctions."));
    EXPECT_EQ(document.xml(), before);
}

TEST_F(NodesmithTest, InsertElementBeforePlacesTheElementBeforeItsReference) {
    Document document = loadDocument("<r><a/><b/></r>");
    Node root = document.documentElement();
    ASSERT_EQ(functions->InsertElementBefore(document, root.lastChild(), "mid", "text"), VTrue);
    EXPECT_EQ(root.childNodes().item(1).nodeName(), "mid");
    EXPECT_EQ(root.childNodes().item(1).text(), "text");
    EXPECT_EQ(root.childNodes().item(2).nodeName(), "b");

    // A reference without a parent fails in the trap, whose prefix ends in a blank.
    Node loose = document.createElement("loose");
    EXPECT_EQ(functions->InsertElementBefore(document, loose, "x", ""), VFalse);
    EXPECT_EQ(record(), trapped(nullHandleError(), "CDomFunctions.InsertElementBefore "));
    // A parent of the wrong type: the reference is the text of an attribute.
    Node a = root.firstChild();
    ASSERT_EQ(functions->AddAttribute(document, a, "k", "v"), VTrue);
    EXPECT_EQ(functions->InsertElementBefore(document, a.getAttributeNode("k").firstChild(), "x", ""), VFalse);
    EXPECT_EQ(record(), detected("Invalid parent node type.", "CDomFunctions.InsertElementBefore", 3));
}

TEST_F(NodesmithTest, AddElementXmlCopiesNameFlattenedTextAndAttributesInOrder) {
    Document document = loadDocument("<r/>");
    Node root = document.documentElement();
    ASSERT_EQ(functions->AddElementXML(document, root, "<item z='1' a='2'>one<b>two</b><!--no-->three</item>"), VTrue);
    Node item = root.firstChild();
    EXPECT_EQ(item.nodeName(), "item");
    ASSERT_EQ(item.childNodes().length(), 1);
    EXPECT_EQ(item.firstChild().nodeType(), nt::text);
    EXPECT_EQ(item.text(), "onetwothree");
    ASSERT_EQ(item.attributes().length(), 2);
    EXPECT_EQ(item.attributes().item(0).nodeName(), "z");
    EXPECT_EQ(item.attributes().item(1).nodeName(), "a");
    EXPECT_EQ(item.getAttribute("a"), "2");
    EXPECT_EQ(record(), kCleared);
}

TEST_F(NodesmithTest, AddElementXmlReportsTheParseReason) {
    const struct {
        const char* fragment;
        std::int32_t dom;
    } rows[] = {
        {"<1item/>", 5},  // a name that starts with a digit
        {"<item>", 99},
        {"", 99},
        {"<a/><b/>", 99},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fragment);
        Document document = loadDocument("<r/>");
        Document probe = Document::create();
        probe.setAsync(false);
        ASSERT_FALSE(probe.loadXML(row.fragment));
        EXPECT_EQ(functions->AddElementXML(document, document.documentElement(), row.fragment), VFalse);
        EXPECT_EQ(record(), detected("Invalid element XML: " + probe.parseError().reason, "CDomFunctions.AddElementXML",
                                     row.dom));
        EXPECT_FALSE(document.documentElement().hasChildNodes());
    }
}

TEST_F(NodesmithTest, AddElementXmlUnderAWrongParentRecords99) {
    Document document = loadDocument("<r>t</r>");
    EXPECT_EQ(functions->AddElementXML(document, document.documentElement().firstChild(), "<a/>"), VFalse);
    EXPECT_EQ(record(), detected("Invalid parent node type.", "CDomFunctions.AddElementXML", 99));
}

TEST_F(NodesmithTest, AddAttributeNeverOverwrites) {
    for (VBool replace : {VFalse, VTrue}) {
        SCOPED_TRACE(replace);
        Document document = loadDocument("<r a='old'/>");
        Node root = document.documentElement();
        ASSERT_EQ(functions->AddComment(document, Node(), "x"), VFalse);  // leave something in the record
        EXPECT_EQ(functions->AddAttribute(document, root, "a", "new", replace), VFalse);
        EXPECT_EQ(record(), kCleared);
        EXPECT_EQ(root.getAttribute("a"), "old");
        EXPECT_EQ(functions->AddAttribute(document, root, "b", "new", replace), VTrue);
        EXPECT_EQ(root.getAttribute("b"), "new");
    }
}

TEST_F(NodesmithTest, AddAttributeOnANodeWithoutAttributesIsTrapped) {
    Document document = loadDocument("<r>t</r>");
    Node text = document.documentElement().firstChild();
    EXPECT_EQ(functions->AddAttribute(document, text, "a", "1"), VFalse);
    EXPECT_EQ(record().dom, 99);
    EXPECT_NE(record().number, -1);
    EXPECT_EQ(record().source.rfind("CDomFunctions.", 0), 0u);
}

}  // namespace
}  // namespace nodesmith::testing

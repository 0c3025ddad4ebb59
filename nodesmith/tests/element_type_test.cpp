// Element-type replacement: renaming by building a new element and swapping it in.
#include "nodesmith/tests/fixture.h"

namespace nodesmith::testing {
namespace {

const Record kTypeNotFound = detected("Type not found", "CDomFunctions.SearchAndReplaceElementType", 8);

TEST_F(NodesmithTest, RenamesEveryMatchWithItsContentAndAttributes) {
    const struct {
        const char* xml;
        const char* oldType;
        VBool result;
        Record record;
        const char* after;
    } rows[] = {
        {"<r><old a=\"1\" b=\"2\">t<k/></old><mid/><old c=\"3\"/></r>", "old", VTrue, kCleared,
         "<r><new a=\"1\" b=\"2\">t<k/></new><mid/><new c=\"3\"/></r>"},
        // The root itself: nested matches are renamed in the old subtree, out of the document,
        // so the copies in the document keep the old name.
        {"<old><old>x</old></old>", "old", VTrue, kCleared, "<new><old>x</old></new>"},
        // The local name is compared; the new element takes exactly the new name.
        {"<r xmlns:p=\"urn:p\"><p:old/></r>", "old", VTrue, kCleared, "<r xmlns:p=\"urn:p\"><new/></r>"},
        // Exact, case-sensitive comparison.
        {"<r><Old/></r>", "old", VFalse, kTypeNotFound, "<r><Old/></r>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.xml);
        Document document = loadDocument(row.xml);
        EXPECT_EQ(functions->SearchAndReplaceElementType(document, document.documentElement(), row.oldType, "new"),
                  row.result);
        EXPECT_EQ(record(), row.record);
        EXPECT_EQ(document.documentElement().xml(), row.after);
    }
}

TEST_F(NodesmithTest, NamespaceDeclarationsAreCopiedLikeAttributes) {
    Document document = loadDocument("<r><p:old xmlns:p=\"urn:p\" p:a=\"1\"><p:c/></p:old></r>");
    EXPECT_EQ(functions->SearchAndReplaceElementType(document, document, "old", "new"), VTrue);
    Node renamed = document.documentElement().firstChild();
    EXPECT_EQ(renamed.nodeName(), "new");
    EXPECT_EQ(renamed.getAttribute("xmlns:p"), "urn:p");
    EXPECT_EQ(renamed.getAttribute("p:a"), "1");
    EXPECT_EQ(renamed.firstChild().nodeName(), "p:c");
}

TEST_F(NodesmithTest, AnInvalidNewTypeFailsAtTheFirstMatch) {
    Document document = loadDocument("<r><a/><old/><old/></r>");
    const component::Error refused = raisedBy([&] { document.createElement("1new"); });
    EXPECT_EQ(functions->SearchAndReplaceElementType(document, document.documentElement(), "old", "1new"), VFalse);
    // The failing call traps and returns False; its parent goes on with the next child, which
    // fails the same way.
    EXPECT_EQ(record(), trapped(refused, "CDomFunctions.SearchAndReplaceElementType"));
    EXPECT_EQ(document.documentElement().xml(), "<r><a/><old/><old/></r>");
}

TEST_F(NodesmithTest, TheRecordOfANodeWithoutChildrenIsLeftAsItWas) {
    Document document = loadDocument("<r>text<e/></r>");
    ASSERT_EQ(functions->AddComment(document, Node(), "x"), VFalse);
    const Record before = record();
    for (Node node : {document.documentElement().firstChild(), document.documentElement().lastChild()}) {
        SCOPED_TRACE(node.nodeName());
        EXPECT_EQ(functions->SearchAndReplaceElementType(document, node, "old", "new"), VFalse);
        EXPECT_EQ(record(), before);
    }
    // A given False records at once; a given True is the answer when nothing matches.
    EXPECT_EQ(
        functions->SearchAndReplaceElementType(document, document.documentElement().firstChild(), "old", "new", VFalse),
        VFalse);
    EXPECT_EQ(record(), kTypeNotFound);
    EXPECT_EQ(functions->SearchAndReplaceElementType(document, document, "old", "new", VTrue), VTrue);
}

TEST_F(NodesmithTest, ElementTypeReplacementTrapsNullHandles) {
    EXPECT_EQ(functions->SearchAndReplaceElementType(Document(), Node(), "old", "new"), VFalse);
    EXPECT_EQ(record(), trapped(nullHandleError(), "CDomFunctions.SearchAndReplaceElementType"));
}

}  // namespace
}  // namespace nodesmith::testing

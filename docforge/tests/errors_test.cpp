// Which failures end the conversion, which leave the document assigned, and which a pass
// skips: Word errors injected into the model.
#include <gtest/gtest.h>

#include "docforge/batch.h"
#include "docforge/report.h"
#include "docforge/tests/helpers.h"
#include "platform/wordproc/testkit/faults.h"

namespace docforge::testing {
namespace {

using namespace wordproc;
using component::VFalse;
using component::VTrue;

struct Fixture {
    Application app = Application::create();
    Document doc;
    std::shared_ptr<_Convert> convert = newConvert();

    explicit Fixture(DocumentBuilder& b) : doc(b.build(app, kWindow)) {}
    component::VBool assignAndConvert() {
        if (convert->AssignDocument(app, kWindow) != VTrue) return VFalse;
        return convert->ConvertToXML();
    }
    std::string text() const { return doc.Content().Text(); }
};

TEST(ErrorRules, FailedPreparationKeepsTheAssignment) {
    struct Case {
        const char* member;
        const char* afterFailure;  // text the failed conversion leaves
    };
    const Case cases[] = {
        {"Find.Execute", "a\x01 b\fc\r"},      // MarkGraphics: nothing changed yet
        {"Borders.Item", "aGRAFIX b\f\rc\r"},  // RemoveParagraphBorders: after the picture and the break
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.member);
        DocumentBuilder b;
        b.paragraph().text("a").picture().text(" b").pageBreak().text("c");
        Fixture f(b);
        testkit::failAfter(f.app, row.member, 0);
        EXPECT_EQ(f.assignAndConvert(), VFalse);
        EXPECT_EQ(f.text(), row.afterFailure);
        testkit::clearFailures(f.app);
        EXPECT_EQ(f.convert->ConvertToXML(), VTrue);  // still assigned: runs again
        EXPECT_EQ(f.text().rfind(kHead, 0), 0u);
        EXPECT_NE(f.text().find("aGRAFIX b<PAGEBREAK/>"), std::string::npos);
    }
}

TEST(ErrorRules, UnhandledErrorsEndTheConversionAndRelease) {
    struct Case {
        const char* member;
        long calls;
        const char* contains;  // a change made before the failure stays
    };
    const Case cases[] = {
        {"Selection.GoTo", 0, "GRAFIX"},          // SeparateSectionBreaks
        {"Selection.Cut", 0, "&amp;"},            // TagBoldRuns before its first style addition
        {"Font.Italic", 0, "<b>bold</b>"},        // TagItalicRuns
        {"Selection.InsertBefore", 0, "<Mark>"},  // WriteEnvelope, after the bookmarks
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.member);
        DocumentBuilder b;
        b.paragraph().picture().text(" & ").text("bold", {.bold = true}).text(" ").text("it", {.italic = true});
        b.sectionBreak();
        b.paragraph().bookmarkStart("Mark").text("end").bookmarkEnd("Mark");
        Fixture f(b);
        testkit::failAfter(f.app, row.member, row.calls);
        EXPECT_EQ(f.assignAndConvert(), VFalse);
        testkit::clearFailures(f.app);
        const std::string left = f.text();
        EXPECT_NE(left.find(row.contains), std::string::npos) << left;
        EXPECT_EQ(f.convert->ConvertToXML(), VFalse);  // released
        EXPECT_EQ(f.text(), left);
    }
}

TEST(ErrorRules, BoldPassSkipsFailingStepsOnceItHasAddedItsStyle) {
    DocumentBuilder b;
    b.paragraph().text("a ").text("x", {.bold = true}).text(" b ").text("y", {.bold = true});
    Fixture f(b);
    testkit::failAfter(f.app, "Selection.TypeText", 1);  // the first "</b>"
    EXPECT_EQ(f.assignAndConvert(), VTrue);
    EXPECT_EQ(f.text(), std::string(kHead) + "a <b>x b <b>y</b></b>" + kTail);
}

TEST(ErrorRules, BoldPassEndsWhenASearchFailsWhileSkipping) {
    DocumentBuilder b;
    b.paragraph().text("a ").text("x", {.bold = true}).text(" b ").text("y", {.bold = true});
    Fixture f(b);
    // Searches before the bold pass: pictures 1, page breaks 1, empty paragraphs 2, escapes 3;
    // the bold pass's first finds x, its second fails.
    testkit::failAfter(f.app, "Find.Execute", 8);
    EXPECT_EQ(f.assignAndConvert(), VTrue);
    EXPECT_EQ(f.text(), std::string(kHead) + "a <b>x</b> b y<br/>" + kTail);
    EXPECT_EQ(f.doc.Range(f.text().find("y<br/>"), f.text().find("y<br/>") + 1).Font().Bold(), wdTrue);
}

TEST(ErrorRules, BoldPassEndsAtARunThatKeptItsBold) {
    DocumentBuilder b;
    b.paragraph().text("a ").text("x", {.bold = true}).text(" b ").text("y", {.bold = true}).text(".");
    Fixture f(b);
    // The search criterion and the first toggle succeed; the second toggle fails and is
    // skipped, so y stays bold and the search comes back to it.
    testkit::failAfter(f.app, "Font.Bold", 2, true);
    EXPECT_EQ(f.assignAndConvert(), VTrue);
    EXPECT_EQ(f.text(), std::string(kHead) + "a <b>x</b> b <b>y</b>.<br/>" + kTail);
}

// A conversion past the document's limit fails and says so, whether an edit of a pass or the
// nesting of many overlapping elements would pass it; within the limit it converts.
TEST(ErrorRules, AConversionPastTheDocumentsLimitFailsNamingIt) {
    auto overlapping = [](int count) {
        DocumentBuilder b;
        b.paragraph().text("start ");
        for (int i = 0; i < count; ++i) b.bookmarkStart("m" + std::to_string(i)).text("x");
        for (int i = 0; i < count; ++i) b.text("y").bookmarkEnd("m" + std::to_string(i));
        return b;
    };
    struct Case {
        int bookmarks;
        long room;  // characters the limit leaves beyond the text
        bool converts;
    };
    for (const Case& row : {Case{300, 1'000'000, true}, Case{300, 20'000, false}, Case{2, 10, false}}) {
        SCOPED_TRACE(row.bookmarks);
        DocumentBuilder b = overlapping(row.bookmarks);
        Fixture f(b);
        f.doc.setGrowthLimit(f.doc.Content().End() + row.room);
        EXPECT_EQ(f.assignAndConvert(), row.converts ? VTrue : VFalse);
        EXPECT_EQ(f.doc.GrowthLimitReached(), !row.converts);
        EXPECT_LE(f.doc.Content().End(), f.doc.GrowthLimit());
        if (!row.converts) {
            EXPECT_EQ(conversionFailure("in.docx", f.doc),
                      "cannot convert in.docx: its rendering would be more than " +
                          std::to_string(f.doc.GrowthLimit()) +
                          " characters, the most this document may hold (ten times its package's unpacked size, "
                          "at least 67108864)");
        }
    }
}

TEST(ErrorRules, MoreStylesThanTheCountersHoldAreNamed) {
    DocumentBuilder b;
    for (int s = 0; s < 32766; ++s) b.defineStyle({.name = "S" + std::to_string(s)});
    b.paragraph().text("x");
    Fixture f(b);
    EXPECT_EQ(f.assignAndConvert(), VFalse);
    EXPECT_EQ(conversionFailure("in.docx", f.doc),
              "cannot convert in.docx: it has 32768 styles, more than the 32767 the conversion counts");
}

TEST(ErrorRules, TablePassFailureLeavesTheTableAndTheResult) {
    DocumentBuilder b;
    b.paragraph().text("t");
    b.beginTable().beginRow().cell("x").endRow().endTable();
    b.paragraph().text("u");
    Fixture f(b);
    testkit::failAfter(f.app, "Table.Delete", 0, true);
    LossReport report(f.doc);
    EXPECT_EQ(f.assignAndConvert(), VTrue);
    EXPECT_EQ(f.doc.Tables().Count(), 1);
    EXPECT_EQ(f.text().find("<TABLE"), std::string::npos);
    report.converted(f.doc);  // the report names the table left as text
    EXPECT_EQ(report.text(), "table-not-converted 1 where: paragraph 2 (x): 1 rows, left as text\n");
}

}  // namespace
}  // namespace docforge::testing
